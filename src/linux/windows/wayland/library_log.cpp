#include "linux/windows/wayland/library_log.h"

#include <wayland-client.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace sonarel::wayland {
namespace {

struct Route {
    std::mutex mutex;
    windows::Diagnostic sink;
};

// Never destroyed: a thread may still be using a connection while the
// process exits.
Route& route() {
    static Route* const shared = new Route;
    return *shared;
}

void forward(const char* format, std::va_list args) {
    const std::string message = "libwayland: " + libraryLogMessage(format, args);
    Route& shared = route();
    windows::Diagnostic sink;
    {
        std::lock_guard lock(shared.mutex);
        sink = shared.sink;
    }
    if (sink) sink(message);
}

}  // namespace

std::string libraryLogMessage(const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return format;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void routeLibraryLog(windows::Diagnostic sink) {
    {
        Route& shared = route();
        std::lock_guard lock(shared.mutex);
        shared.sink = std::move(sink);
    }
    wl_log_set_handler_client(&forward);
}

}  // namespace sonarel::wayland

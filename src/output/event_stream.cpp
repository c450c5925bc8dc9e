#include "output/event_stream.h"

#include <cmath>
#include <limits>
#include <string>

#include "text/one_line.h"

namespace sonarel {
namespace {

// The working copy of an oversized event: no windows, and at most the first
// eight clients, each without its executable path.
EventDict trimmed(const EventDict& event) {
    EventDict copy = event;
    copy["windows"] = EventArray{};
    if (auto it = copy.entries.find("clients"); it != copy.entries.end()) {
        if (auto* clients = std::get_if<EventArray>(&it->second.value)) {
            if (clients->size() > 8) clients->resize(8);
            for (EventDict& client : *clients) client["exe"] = "";
        }
    }
    return copy;
}

}  // namespace

EventStream::EventStream(Console& console, Dispatch& dispatch) : console_(console), dispatch_(dispatch) {}

void EventStream::emit(const EventDict& event) {
    std::optional<std::string> bytes = serialize(event);
    if (!bytes) return;
    if (static_cast<std::int64_t>(bytes->size()) > lineBudgetBytes) {
        bytes = serialize(trimmed(event));
        if (!bytes) return;
        diag("snapshot over budget (" + std::to_string(bytes->size()) +
             " bytes after trimming); titles dropped for this sample");
        if (static_cast<std::int64_t>(bytes->size()) > lineBudgetBytes) return;
    }
    // The serializer only writes valid UTF-8, so the line needs no check.
    bytes->push_back('\n');
    const std::string& line = *bytes;
    outputQueue().sync([this, &line] { console_.writeOut(line); });
}

void EventStream::diag(std::string_view message) {
    const std::string text = oneLine(message);
    std::string line;
    line.reserve(diagnosticPrefix.size() + text.size() + 1);
    line.append(diagnosticPrefix).append(text).push_back('\n');
    console_.writeErr(line);
}

std::int64_t EventStream::nowMs() {
    const double ms = console_.wallClockSeconds() * 1000.0;
    // Out-of-range conversions are undefined; a clock that far off saturates.
    constexpr double limit = 9.2233720368547748e18;  // 2^63, the first double out of range
    if (std::isnan(ms)) return 0;
    if (ms >= limit) return std::numeric_limits<std::int64_t>::max();
    if (ms < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

DispatchQueue& EventStream::outputQueue() {
    std::call_once(outputQueueOnce_,
                   [this] { outputQueue_ = dispatch_.createSerialQueue("org.sonarel.helper.out"); });
    return *outputQueue_;
}

}  // namespace sonarel

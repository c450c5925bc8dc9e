#include "linux/windows/compositor_ipc/niri.h"

#include "linux/windows/compositor_ipc/json_fields.h"

namespace sonarel::compositor_ipc {

IpcQuery niriWindowsQuery() {
    return IpcQuery{"\"Windows\"\n",
                    [](std::string_view received, bool ended) {
                        return ended || received.find('\n') != std::string_view::npos;
                    },
                    windowsFromNiriReply};
}

std::optional<std::vector<WindowEntry>> windowsFromNiriReply(std::string_view reply) {
    auto document = parseJson(reply.substr(0, reply.find('\n')));
    if (!document || !document->is_object()) return std::nullopt;
    auto ok = document->find("Ok");
    if (ok == document->end() || !ok->is_object()) return std::nullopt;
    auto list = ok->find("Windows");
    if (list == ok->end() || !list->is_array()) return std::nullopt;
    return entriesFromWindowObjects(*list, "app_id");
}

namespace {

EventLine judgeNiriEvent(std::string_view line) {
    auto document = parseJson(line);
    if (!document || !document->is_object() || document->size() != 1) return EventLine::refused;
    const auto& [key, value] = document->items().begin();
    // The reply to the request comes first: {"Ok":"Handled"}.
    if (key == "Ok") return value == "Handled" ? EventLine::other : EventLine::refused;
    if (key == "Err") return EventLine::refused;
    if (key == "WindowsChanged" || key == "WindowOpenedOrChanged" || key == "WindowClosed")
        return EventLine::windowsChanged;
    return EventLine::other;
}

}  // namespace

EventScan scanNiriEvents(std::string_view received) { return scanLines(received, judgeNiriEvent); }

std::unique_ptr<windows::WindowSource> makeNiriIpcSource(std::string socketPath,
                                                         std::shared_ptr<windows::EventLoop> loop) {
    auto path = [socketPath]() -> std::optional<std::string> { return socketPath; };
    return std::make_unique<IpcSource>("niri IPC", path, niriWindowsQuery(),
                                       EventSubscription{path, "\"EventStream\"\n", scanNiriEvents},
                                       std::move(loop));
}

}  // namespace sonarel::compositor_ipc

#include "linux/windows/compositor_ipc/ipc_window_source.h"

#include <utility>

#include "linux/windows/source_limits.h"

namespace sonarel::compositor_ipc {

IpcWindowSource::IpcWindowSource(std::string name, std::function<std::optional<std::string>()> socketPath,
                                 IpcQuery query)
    : name_(std::move(name)), socketPath_(std::move(socketPath)), query_(std::move(query)) {}

std::optional<std::vector<WindowEntry>> IpcWindowSource::listWindows() {
    auto path = socketPath_();
    if (!path) return std::nullopt;
    bool tooLong = false;
    auto reply = posix::exchangeOnLocalSocket(*path, query_.request, query_.replyComplete,
                                              posix::Deadline::max(), windows::maxIpcReplyBytes, &tooLong);
    if (tooLong) {
        throw windows::OverLimit("reply over " + std::to_string(windows::maxIpcReplyBytes) + " bytes");
    }
    if (!reply) return std::nullopt;
    return query_.parseReply(*reply);
}

bool IpcWindowSource::plainlyAbsent() const {
    const auto path = socketPath_();
    return !path || posix::nothingAt(*path);
}

std::unique_ptr<windows::WindowSource> makeIpcSourceAt(std::string name, std::string socketPath,
                                                       IpcQuery query) {
    return std::make_unique<IpcWindowSource>(
        std::move(name), [path = std::move(socketPath)]() -> std::optional<std::string> { return path; },
        std::move(query));
}

}  // namespace sonarel::compositor_ipc

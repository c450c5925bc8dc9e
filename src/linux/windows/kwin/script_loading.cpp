#include "linux/windows/kwin/script_loading.h"

#include <cstdint>
#include <utility>

namespace sonarel::kwin {

namespace {

constexpr const char* scriptingPath = "/Scripting";
constexpr const char* scriptingInterface = "org.kde.kwin.Scripting";

}  // namespace

dbus::Slot unloadScript(dbus::BusConnection& bus, const std::string& kwin, const std::string& pluginName,
                        std::function<void()> done) {
    auto request = bus.methodCall(kwin.c_str(), scriptingPath, scriptingInterface, "unloadScript");
    if (!request || sd_bus_message_append(request.get(), "s", pluginName.c_str()) < 0) return nullptr;
    return bus.call(std::move(request), [done = std::move(done)](const dbus::Reply&) {
        if (done) done();
    });
}

ScriptLoading::ScriptLoading(dbus::BusConnection& bus, std::string kwin, std::string pluginName,
                             std::string scriptPath, std::function<void(bool running)> done)
    : bus_(bus), kwin_(std::move(kwin)), done_(std::move(done)) {
    // KWin answers in the order asked: the unload is done before the load.
    unload_ = unloadScript(bus_, kwin_, pluginName, nullptr);
    auto request = bus_.methodCall(kwin_.c_str(), scriptingPath, scriptingInterface, "loadScript");
    if (request && sd_bus_message_append(request.get(), "ss", scriptPath.c_str(), pluginName.c_str()) >= 0)
        load_ = bus_.call(std::move(request), [this](const dbus::Reply& reply) { loaded(reply); });
    // Without the call the connection has closed, which its owner hears of.
}

void ScriptLoading::loaded(const dbus::Reply& reply) {
    std::int32_t id = -1;
    if (!reply.ok() || sd_bus_message_read(reply.message, "i", &id) < 0 || id < 0) {
        finish(false);
        return;
    }
    const std::string paths[2] = {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)};
    for (int i = 0; i < 2; ++i) {
        runs_[i] = bus_.call(bus_.methodCall(kwin_.c_str(), paths[i].c_str(), "org.kde.kwin.Script", "run"),
                             [this](const dbus::Reply& reply) { ran(reply); });
        if (!runs_[i]) ++runsFailed_;
    }
    if (runsFailed_ == 2) finish(false);
}

// One generation's path answers, the other has no such object.
void ScriptLoading::ran(const dbus::Reply& reply) {
    if (reply.ok()) {
        finish(true);
    } else if (++runsFailed_ == 2) {
        finish(false);
    }
}

void ScriptLoading::finish(bool running) {
    if (finished_) return;
    finished_ = true;
    // The owner may let this go from `done`: nothing of it is touched after.
    auto done = std::move(done_);
    if (done) done(running);
}

}  // namespace sonarel::kwin

#pragma once

#include <functional>
#include <string>

#include "linux/dbus/bus_connection.h"

namespace sonarel::kwin {

// Loads our script into one KWin (its unique name, so that a KWin started
// meanwhile is not the one asked) and runs it, without waiting: unloads the
// script's name first (KWin keeps a script of an earlier connection of this
// helper's until then), loads the file under that name, and runs it where
// each generation puts a loaded script, KWin 6 at /Scripting/Script<id> and
// 5.27 at /<id>, asking both at once. `done(true)` once it runs,
// `done(false)` when KWin refused or did not answer. Letting it go forgets
// what has not been answered.
class ScriptLoading {
public:
    ScriptLoading(dbus::BusConnection& bus, std::string kwin, std::string pluginName, std::string scriptPath,
                  std::function<void(bool running)> done);
    ScriptLoading(const ScriptLoading&) = delete;
    ScriptLoading& operator=(const ScriptLoading&) = delete;

private:
    void loaded(const dbus::Reply& reply);
    void ran(const dbus::Reply& reply);
    void finish(bool running);

    dbus::BusConnection& bus_;
    const std::string kwin_;
    std::function<void(bool)> done_;
    dbus::Slot unload_;
    dbus::Slot load_;
    dbus::Slot runs_[2];
    int runsFailed_ = 0;
    bool finished_ = false;
};

// Asks `kwin` to unload the script named `pluginName`; `done` runs with
// KWin's answer, or when none came within the connection's call timeout.
dbus::Slot unloadScript(dbus::BusConnection& bus, const std::string& kwin, const std::string& pluginName,
                        std::function<void()> done);

}  // namespace sonarel::kwin

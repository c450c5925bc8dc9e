#pragma once

// A stand-in for KWin on a test's bus, for what a real KWin cannot be made
// to do: push more than a bound allows. It owns org.kde.KWin, loads scripts
// as KWin 6 does (/Scripting, then run at /Scripting/Script<id>) and, when
// one runs, pushes what the test gave it to the connection the script names,
// with the script's secret.

#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "linux/dbus/bus_peer.h"

namespace sonarel::kwin {

class FakeKWin {
public:
    explicit FakeKWin(const std::string& address) : peer_(address) {
        sd_bus_add_object_vtable(peer_.get(), nullptr, "/Scripting", "org.kde.kwin.Scripting",
                                 scriptingVtable, this);
        peer_.takeName("org.kde.KWin");
        peer_.serve([this] { pushIfAsked(); });
    }
    ~FakeKWin() { peer_.stopServing(); }

    const std::string& name() const { return peer_.name(); }

    // What the running script pushes, now and from then on.
    void push(std::string json) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(json);
        pushAsked_ = true;
    }
    // The calls taken so far: "unloadScript <name>", "loadScript <name>", "run".
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The mode of the script file when it was loaded.
    unsigned scriptMode() {
        std::lock_guard lock(mutex_);
        return scriptMode_;
    }

private:
    static int onLoad(sd_bus_message* call, void* self, sd_bus_error*) {
        auto& kwin = *static_cast<FakeKWin*>(self);
        const char *path = nullptr, *plugin = nullptr;
        if (sd_bus_message_read(call, "ss", &path, &plugin) < 0) return -EINVAL;
        std::lock_guard lock(kwin.mutex_);
        kwin.calls_.push_back(std::string("loadScript ") + plugin);
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        kwin.script_ = text.str();
        struct stat status {};
        kwin.scriptMode_ = ::stat(path, &status) == 0 ? status.st_mode & 07777 : 0;
        const int id = ++kwin.loaded_;
        const std::string object = "/Scripting/Script" + std::to_string(id);
        sd_bus_add_object_vtable(sd_bus_message_get_bus(call), nullptr, object.c_str(), "org.kde.kwin.Script",
                                 scriptVtable, self);
        return sd_bus_reply_method_return(call, "i", id);
    }
    static int onUnload(sd_bus_message* call, void* self, sd_bus_error*) {
        auto& kwin = *static_cast<FakeKWin*>(self);
        const char* plugin = nullptr;
        if (sd_bus_message_read(call, "s", &plugin) < 0) return -EINVAL;
        std::lock_guard lock(kwin.mutex_);
        kwin.calls_.push_back(std::string("unloadScript ") + plugin);
        return sd_bus_reply_method_return(call, "b", 1);
    }
    static int onRun(sd_bus_message* call, void* self, sd_bus_error*) {
        auto& kwin = *static_cast<FakeKWin*>(self);
        {
            std::lock_guard lock(kwin.mutex_);
            kwin.calls_.push_back("run");
            kwin.running_ = true;
            kwin.pushAsked_ = true;
        }
        return sd_bus_reply_method_return(call, "");
    }

    // The value of `const <name> = "..."` in the script.
    std::string literal(const std::string& name) {
        std::smatch found;
        const std::regex pattern("const " + name + " = \"([^\"]*)\";");
        return std::regex_search(script_, found, pattern) ? found[1].str() : "";
    }

    void pushIfAsked() {
        std::string helper, path, secret, windows;
        {
            std::lock_guard lock(mutex_);
            if (!running_ || !pushAsked_) return;
            pushAsked_ = false;
            helper = literal("helper");
            path = literal("helperPath");
            secret = literal("secret");
            windows = windows_;
        }
        sd_bus_call_method_async(peer_.get(), nullptr, helper.c_str(), path.c_str(),
                                 "org.sonarel.KWinWindows1", "Push", nullptr, nullptr, "ss", secret.c_str(),
                                 windows.c_str());
    }

    static constexpr sd_bus_vtable scriptingVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("loadScript", "ss", "i", onLoad, 0),
        SD_BUS_METHOD("unloadScript", "s", "b", onUnload, 0),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable scriptVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("run", "", "", onRun, 0),
        SD_BUS_VTABLE_END,
    };

    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::string script_;
    unsigned scriptMode_ = 0;
    std::string windows_ = "[]";
    bool running_ = false;
    bool pushAsked_ = false;
    int loaded_ = 0;
    dbus::PeerConnection peer_;  // last: its thread stops first
};

}  // namespace sonarel::kwin

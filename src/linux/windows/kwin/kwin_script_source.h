#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "linux/dbus/session_bus.h"
#include "linux/windows/plain_source.h"

namespace sonarel::kwin {

// KWin's windows, from our KWin script. Whoever owns org.kde.KWin on the
// session bus is KWin. On the first listing with a KWin, and again for each
// new owner (a restarted KWin), the source exports a method on its own
// connection, loads the script into KWin with that connection's unique name
// and path and a secret of the source's written into it, and runs it; the
// script pushes the whole list on every window added, removed or retitled,
// for as long as the connection is on the bus. A push is accepted only from
// the connection that owns org.kde.KWin at that listing and only with the
// secret: another script in KWin knows neither the secret nor the script's
// name, both 128 random bits per helper. A listing takes in the pushes that
// have arrived and gives the last list; nullopt while there is no KWin or no
// push yet. The script is unloaded by its name before it is loaded and when
// the source leaves. A bus with no KWin on it is not asked again until
// something comes in on the connection, such as the bus's word that the name
// has an owner.
class KWinScriptSource : public windows::PlainSource {
public:
    // `busAddress`: the session bus; `scriptDir`: a folder, private to the
    // user, where the script is written for KWin to read (a file only the
    // folder's owner can read, removed once KWin has run it).
    KWinScriptSource(std::optional<std::string> busAddress, std::string scriptDir);
    ~KWinScriptSource() override;

    std::optional<std::vector<WindowEntry>> listWindows() override;
    std::string_view name() const override { return "KWin script"; }
    std::string missing() const override;
    bool plainlyAbsent() const override;
    // Waits at most about two bus calls: for a listing under way, then for
    // KWin to unload the script. No listing after it sets anything up.
    void leave() override;

    // Called by sd-bus for each push; public for the C callback only.
    int receive(sd_bus_message* push);

private:
    bool connect();
    bool loadScript();
    void unloadScript();
    bool runScript(int id);
    void forgetScript();
    void takePushes(bool waitForFirst);

    mutable std::mutex mutex_;
    std::atomic<bool> left_{false};
    std::optional<std::string> busAddress_;
    std::string scriptDir_;
    std::string pluginName_;  // empty when the kernel gave no random bits
    std::string secret_;
    dbus::Bus bus_;
    dbus::Slot object_;
    dbus::OwnerWatch kwinOwner_;
    std::optional<std::string> kwin_;         // owner of org.kde.KWin at this listing
    std::optional<std::string> scriptOwner_;  // the KWin running our script
    std::string scriptPath_;
    std::optional<std::string> lastPush_;
    std::optional<std::vector<WindowEntry>> windows_;
    bool scriptRefused_ = false;
};

}  // namespace sonarel::kwin

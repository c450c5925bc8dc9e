#include "linux/windows/kwin/kwin_script_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "linux/windows/kwin/kwin_windows.h"
#include "linux/windows/kwin/push_secret.h"
#include "linux/windows/kwin/script_text.h"

namespace sonarel::kwin {

namespace {

constexpr const char* kwinName = "org.kde.KWin";
constexpr const char* objectPath = "/org/sonarel/KWinWindows";

// How long the listing that loads the script waits for its first push.
constexpr std::chrono::milliseconds firstPushWait{200};

int onPush(sd_bus_message* message, void* userdata, sd_bus_error*) {
    return static_cast<KWinScriptSource*>(userdata)->receive(message);
}

const sd_bus_vtable pushVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Push", "ss", "", onPush, 0),
    SD_BUS_VTABLE_END,
};

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

// Writes `text` to a new file in `folder` that only the folder's owner can
// read: KWin runs as that user, also where a helper run by root loaded the
// script. Its path, or "" on failure.
std::string writeScriptFile(const std::string& folder, const std::string& text) {
    std::string path = folder + "/sonarel-kwin-XXXXXX.js";
    // Created new (O_EXCL), never through a link, with mode 0600.
    int fd = mkostemps(path.data(), 3, O_CLOEXEC);
    if (fd < 0) return "";
    struct stat owner {};
    bool written = stat(folder.c_str(), &owner) == 0 &&
                   (owner.st_uid == geteuid() || fchown(fd, owner.st_uid, static_cast<gid_t>(-1)) == 0);
    std::size_t done = 0;
    while (written && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            written = false;
        else
            done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!written) {
        unlink(path.c_str());
        return "";
    }
    return path;
}

// Tries the lock until `wait` has passed. Polled: it is asked once, as the
// process ends, and a timed lock is not seen by the thread sanitizer.
bool lockWithin(std::mutex& mutex, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::optional<dbus::Message> callKWin(sd_bus* bus, const char* path, const char* interface,
                                      const char* method, dbus::CallError& error,
                                      const std::function<int(sd_bus_message*)>& append = nullptr) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kwinName, path, interface, method) < 0) return std::nullopt;
    dbus::Message request(raw);
    if (append && append(raw) < 0) return std::nullopt;
    return dbus::call(bus, raw, error);
}

}  // namespace

KWinScriptSource::KWinScriptSource(std::optional<std::string> busAddress, std::string scriptDir)
    : busAddress_(std::move(busAddress)),
      scriptDir_(std::move(scriptDir)),
      kwinOwner_(kwinName) {
    auto name = randomToken();
    auto secret = randomToken();
    if (name && secret) {
        pluginName_ = std::string("sonarel-windows-").append(*name);
        secret_ = *secret;
    }
}

KWinScriptSource::~KWinScriptSource() { leave(); }

void KWinScriptSource::leave() {
    left_ = true;
    // A listing holds the lock for its calls, each bounded by callTimeout;
    // one still under way after that is stuck on a KWin that would not
    // unload the script either.
    if (!lockWithin(mutex_, dbus::callTimeout)) return;
    std::lock_guard lock(mutex_, std::adopt_lock);
    if (scriptOwner_ && dbus::isOpen(bus_.get())) unloadScript();
    forgetScript();
}

std::optional<std::vector<WindowEntry>> KWinScriptSource::listWindows() {
    std::lock_guard lock(mutex_);
    if (left_) return std::nullopt;
    if (!dbus::isOpen(bus_.get()) && !connect()) return std::nullopt;
    kwin_ = kwinOwner_.owner(bus_.get());
    if (!kwin_) {
        forgetScript();
        // Pushes from others are refused, so that the connection is read
        // to the end.
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        if (!dbus::isOpen(bus_.get())) {
            object_.reset();
            bus_.reset();
        }
        return std::nullopt;
    }
    bool loaded = false;
    if (kwin_ != scriptOwner_) {
        forgetScript();
        if (!loadScript()) {
            scriptRefused_ = true;
            return std::nullopt;
        }
        scriptOwner_ = kwin_;
        loaded = true;
    }
    takePushes(loaded);
    return windows_;
}

bool KWinScriptSource::plainlyAbsent() const {
    std::lock_guard lock(mutex_);
    // Without a connection the script is already forgotten, as a failed
    // connect would leave it.
    if (!bus_)
        return !scriptOwner_ && scriptPath_.empty() && !scriptRefused_ && dbus::plainlyNoBusAt(busAddress_);
    // No KWin at the last listing (the script is forgotten then), and the
    // bus has sent nothing since, not even the signal it sends when KWin
    // takes the name.
    return kwinOwner_.stillWithoutOwner(bus_.get());
}

std::string KWinScriptSource::missing() const {
    std::lock_guard lock(mutex_);
    if (scriptRefused_) return "KWin did not run the helper's KWin script";
    return "";
}

int KWinScriptSource::receive(sd_bus_message* push) {
    const char* sender = sd_bus_message_get_sender(push);
    // Anyone on the bus can call the method; only KWin's pushes are windows,
    // and of those only our script's.
    if (!sender || !kwin_ || *kwin_ != sender || scriptOwner_ != kwin_) {
        return sd_bus_reply_method_errorf(push, SD_BUS_ERROR_ACCESS_DENIED, "only %s may push windows",
                                          kwinName);
    }
    const char* secret = nullptr;
    const char* json = nullptr;
    int result = sd_bus_message_read(push, "ss", &secret, &json);
    if (result < 0) return result;
    if (secret_.empty() || !sameSecret(secret, secret_)) {
        return sd_bus_reply_method_errorf(push, SD_BUS_ERROR_ACCESS_DENIED,
                                          "only the helper's own script may push windows");
    }
    lastPush_ = json;
    return sd_bus_reply_method_return(push, "");
}

bool KWinScriptSource::connect() {
    object_.reset();
    bus_.reset();
    forgetScript();
    if (!busAddress_) return false;
    bus_ = dbus::connect(*busAddress_);
    if (!bus_) return false;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus_.get(), &slot, objectPath, pushInterface, pushVtable, this) < 0) {
        bus_.reset();
        return false;
    }
    object_.reset(slot);
    kwinOwner_.watch(bus_.get());
    return true;
}

bool KWinScriptSource::loadScript() {
    if (pluginName_.empty()) return false;
    const char* uniqueName = nullptr;
    if (sd_bus_get_unique_name(bus_.get(), &uniqueName) < 0 || !uniqueName) return false;
    scriptPath_ = writeScriptFile(scriptDir_, kwinScript(uniqueName, objectPath, secret_));
    if (scriptPath_.empty()) return false;
    // A script of ours from an earlier start of KWin's.
    unloadScript();
    dbus::CallError error;
    auto reply =
        callKWin(bus_.get(), "/Scripting", "org.kde.kwin.Scripting", "loadScript", error,
                 [&](sd_bus_message* request) {
                     return sd_bus_message_append(request, "ss", scriptPath_.c_str(), pluginName_.c_str());
                 });
    std::int32_t id = -1;
    if (!reply || sd_bus_message_read(reply->get(), "i", &id) < 0 || id < 0) return false;
    if (runScript(id)) return true;
    unloadScript();
    return false;
}

// KWin 6 puts a loaded script at /Scripting/Script<id>, KWin 5 at /<id>.
bool KWinScriptSource::runScript(int id) {
    for (const std::string& path : {std::string("/Scripting/Script").append(std::to_string(id)), std::string("/").append(std::to_string(id))}) {
        dbus::CallError error;
        if (callKWin(bus_.get(), path.c_str(), "org.kde.kwin.Script", "run", error)) return true;
        if (error.name != SD_BUS_ERROR_UNKNOWN_OBJECT && error.name != SD_BUS_ERROR_UNKNOWN_METHOD &&
            error.name != SD_BUS_ERROR_UNKNOWN_INTERFACE) {
            return false;
        }
    }
    return false;
}

void KWinScriptSource::unloadScript() {
    dbus::CallError error;
    callKWin(
        bus_.get(), "/Scripting", "org.kde.kwin.Scripting", "unloadScript", error,
        [&](sd_bus_message* request) { return sd_bus_message_append(request, "s", pluginName_.c_str()); });
}

void KWinScriptSource::forgetScript() {
    scriptOwner_.reset();
    windows_.reset();
    lastPush_.reset();
    scriptRefused_ = false;
    if (!scriptPath_.empty()) unlink(scriptPath_.c_str());
    scriptPath_.clear();
}

void KWinScriptSource::takePushes(bool waitForFirst) {
    const std::uint64_t deadline =
        monotonicMicroseconds() +
        std::chrono::duration_cast<std::chrono::microseconds>(firstPushWait).count();
    for (;;) {
        int processed = sd_bus_process(bus_.get(), nullptr);
        if (processed > 0) continue;
        if (processed < 0 || !waitForFirst || lastPush_) break;
        std::uint64_t now = monotonicMicroseconds();
        if (now >= deadline || sd_bus_wait(bus_.get(), deadline - now) < 0) break;
    }
    if (!lastPush_) return;
    if (auto windows = windowsFromKWinPush(*lastPush_)) windows_ = std::move(windows);
    lastPush_.reset();
    // KWin has read the script once it runs.
    if (!scriptPath_.empty()) unlink(scriptPath_.c_str());
    scriptPath_.clear();
}

}  // namespace sonarel::kwin

#include "linux/windows/kwin/kwin_script_source.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <utility>

#include "linux/dbus/bus_address.h"
#include "linux/dbus/bus_connection.h"
#include "linux/dbus/name_owner_watch.h"
#include "linux/windows/kwin/kwin_windows.h"
#include "linux/windows/kwin/push_secret.h"
#include "linux/windows/kwin/script_file.h"
#include "linux/windows/kwin/script_loading.h"
#include "linux/windows/kwin/script_text.h"
#include "linux/windows/live_copy.h"
#include "linux/windows/source_limits.h"

namespace sonarel::kwin {

namespace {

using windows::Clock;

constexpr const char* kwinName = "org.kde.KWin";
constexpr const char* objectPath = "/org/sonarel/KWinWindows";
constexpr const char* scriptRefused = "KWin did not run the helper's KWin script";

int onPush(sd_bus_message* push, void* live, sd_bus_error*);

// Callable by anyone on the bus: receive() checks the caller itself.
const sd_bus_vtable pushVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Push", "ss", "", onPush, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// What the source keeps on the loop's thread, and the copy it shares with
// listings.
struct KWinScriptSource::Live {
    Live(windows::EventLoop& loop, std::optional<std::string> busAddress, std::string scriptDir)
        : loop(loop), busAddress(std::move(busAddress)), scriptDir(std::move(scriptDir)) {
        auto name = randomToken();
        auto token = randomToken();
        if (name && token) {
            pluginName = std::string("sonarel-windows-").append(*name);
            secret = *token;
        }
    }

    windows::EventLoop& loop;
    const std::optional<std::string> busAddress;
    const std::string scriptDir;
    std::string pluginName;  // empty when the kernel gave no random bits
    std::string secret;
    windows::LiveCopy copy;

    // Set on the loop, read by listings.
    std::atomic<bool> retryDue{true};  // something failed: a listing has it tried again
    std::atomic<bool> connected{false};
    std::atomic<bool> scriptRunning{false};
    std::atomic<bool> pinging{false};

    // Only on the loop's thread.
    bool left = false;
    std::shared_ptr<dbus::BusConnection> connection;
    dbus::Slot object;
    std::unique_ptr<dbus::NameOwnerWatch> owner;
    std::optional<std::string> kwin;         // who owns org.kde.KWin, as the bus last said
    std::optional<std::string> scriptOwner;  // the KWin our script is loaded into, or being loaded
    std::unique_ptr<ScriptLoading> loading;
    std::string scriptPath;  // until the script has pushed
    dbus::Slot ping;
    dbus::Slot unload;
    bool refused = false;         // KWin did not run the script
    std::string brokenBound;      // the bound the last push or message broke
    Clock::time_point retryAt{};  // after a failure, nothing is tried again before then

    void connect();
    void onReady();
    void watchOwner();
    void onOwner(const std::optional<std::string>& now);
    void load();
    void loaded(bool running);
    void refuse();
    int receive(sd_bus_message* push);
    void take(const char* json);
    void askOnce();
    void keepUp(bool check);
    void sendPing();
    void onClosed(dbus::BusConnection::Ending ending, const std::string& why);
    void forgetScript();
    void leave(std::function<void()> done);
    void close();
    void noteRetry() {
        connected = connection != nullptr;
        retryDue = !connection || refused || !brokenBound.empty();
    }
};

namespace {

int onPush(sd_bus_message* push, void* live, sd_bus_error*) {
    return static_cast<KWinScriptSource::Live*>(live)->receive(push);
}

}  // namespace

void KWinScriptSource::Live::connect() {
    if (left || connection) return;
    if (!busAddress) {
        copy.gone();
        return;
    }
    if (Clock::now() < retryAt) {
        if (!brokenBound.empty()) {
            copy.brokeBound(brokenBound);
        } else {
            copy.gone();
        }
        return;
    }
    brokenBound.clear();
    dbus::BusConnection::Events events;
    events.ready = [this] { onReady(); };
    events.closed = [this](dbus::BusConnection::Ending ending, const std::string& why) {
        onClosed(ending, why);
    };
    connection = dbus::BusConnection::open(loop, *busAddress, std::move(events));
    // No bus: tried again at the next listing.
    if (!connection) copy.gone();
    noteRetry();
}

void KWinScriptSource::Live::onReady() {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(connection->bus(), &slot, objectPath, pushInterface, pushVtable, this) < 0) {
        connection->close();
        onClosed(dbus::BusConnection::Ending::lost, "");
        return;
    }
    object.reset(slot);
    watchOwner();
}

// Also for a one-shot listing: a KWin that takes its name while the bus
// answers that it has none is then heard of at once.
void KWinScriptSource::Live::watchOwner() {
    owner = std::make_unique<dbus::NameOwnerWatch>(
        *connection, kwinName, [this](const std::optional<std::string>& now) { onOwner(now); });
}

void KWinScriptSource::Live::onOwner(const std::optional<std::string>& now) {
    const bool sameKWin = now && now == scriptOwner;
    kwin = now;
    if (sameKWin) return;
    forgetScript();
    refused = false;
    if (!kwin) {
        copy.gone();
        return;
    }
    load();
}

void KWinScriptSource::Live::load() {
    if (left || !connection || !kwin) return;
    forgetScript();
    refused = false;
    if (!pluginName.empty())
        scriptPath = writeScriptFile(scriptDir, kwinScript(connection->uniqueName(), objectPath, secret));
    if (scriptPath.empty()) {
        refuse();
        return;
    }
    // Its pushes count from now: the script may push before KWin says it runs.
    scriptOwner = kwin;
    loading = std::make_unique<ScriptLoading>(*connection, *kwin, pluginName, scriptPath,
                                              [this](bool running) { loaded(running); });
}

void KWinScriptSource::Live::loaded(bool running) {
    loading.reset();
    if (!running) {
        refuse();
        return;
    }
    scriptRunning = true;
}

// Tried again at the next listing: a KWin that has just taken its name may
// not have its scripting object yet.
void KWinScriptSource::Live::refuse() {
    // A script loaded but not run stays in KWin until unloaded.
    if (scriptOwner && connection) unload = unloadScript(*connection, *scriptOwner, pluginName, nullptr);
    forgetScript();
    refused = true;
    copy.gone(scriptRefused);
    noteRetry();
}

int KWinScriptSource::Live::receive(sd_bus_message* push) {
    const char* sender = sd_bus_message_get_sender(push);
    // Anyone on the bus can call the method; only KWin's pushes are windows,
    // and of those only our script's.
    if (!sender || !kwin || *kwin != sender || scriptOwner != kwin) {
        return sd_bus_reply_method_errorf(push, SD_BUS_ERROR_ACCESS_DENIED, "only %s may push windows",
                                          kwinName);
    }
    const char* given = nullptr;
    const char* json = nullptr;
    const int read = sd_bus_message_read(push, "ss", &given, &json);
    if (read < 0) return read;
    if (secret.empty() || !given || !sameSecret(given, secret)) {
        return sd_bus_reply_method_errorf(push, SD_BUS_ERROR_ACCESS_DENIED,
                                          "only the helper's own script may push windows");
    }
    const int replied = sd_bus_reply_method_return(push, "");
    take(json);
    return replied;
}

void KWinScriptSource::Live::take(const char* json) {
    // KWin has read the script once it runs.
    if (!scriptPath.empty()) unlink(scriptPath.c_str());
    scriptPath.clear();
    // Over a limit: nothing is taken until the script is loaded again.
    if (!brokenBound.empty() || !json) return;
    try {
        if (auto windows = windowsFromKWinPush(json)) copy.listed(std::move(*windows));
    } catch (const windows::OverLimit& over) {
        brokenBound = over.what();
        retryAt = Clock::now() + windows::overLimitRetryDelay;
        copy.brokeBound(brokenBound);
        noteRetry();
    }
}

void KWinScriptSource::Live::askOnce() {
    if (left) {
        copy.gone();
        return;
    }
    if (!connection) {
        connect();  // the rest once the bus has registered it
        return;
    }
    // What comes of those settles the question.
    if (!connection->ready() || !owner || !owner->answered() || loading) return;
    if (scriptRunning) {
        // KWin answers in order: its pushes sent before are in by then.
        sendPing();
    } else if (!kwin) {
        copy.gone();
    } else if (brokenBound.empty() || Clock::now() >= retryAt) {
        brokenBound.clear();
        load();
    } else {
        copy.brokeBound(brokenBound);
    }
}

void KWinScriptSource::Live::keepUp(bool check) {
    if (left) return;
    if (!connection) {
        connect();
        return;
    }
    if (!connection->ready()) return;
    if (refused || (!brokenBound.empty() && Clock::now() >= retryAt)) {
        refused = false;
        brokenBound.clear();
        noteRetry();
        if (kwin) load();
        return;
    }
    if (check) sendPing();
}

void KWinScriptSource::Live::sendPing() {
    if (!kwin || ping) return;
    pinging = true;
    ping = connection->ping(*kwin, [this](bool answered) {
        ping.reset();
        pinging = false;
        // Unanswered, the question stays out and the next listing asks again.
        if (answered) copy.answered();
    });
    if (!ping) pinging = false;
}

void KWinScriptSource::Live::onClosed(dbus::BusConnection::Ending ending, const std::string& why) {
    // The script finds our name gone at its next push and stops itself.
    forgetScript();
    owner.reset();
    object.reset();
    unload.reset();
    connection.reset();
    kwin.reset();
    refused = false;
    if (ending == dbus::BusConnection::Ending::overBound) {
        brokenBound = why;
        retryAt = Clock::now() + windows::overLimitRetryDelay;
        copy.brokeBound(brokenBound);
    } else {
        retryAt = Clock::now() + windows::reconnectDelay;
        copy.gone();
    }
    noteRetry();
}

void KWinScriptSource::Live::forgetScript() {
    loading.reset();
    ping.reset();
    pinging = false;
    scriptOwner.reset();
    scriptRunning = false;
    if (!scriptPath.empty()) unlink(scriptPath.c_str());
    scriptPath.clear();
}

void KWinScriptSource::Live::leave(std::function<void()> done) {
    left = true;
    // Loaded, or being loaded: KWin unloads it after loading it.
    const auto loadedInto = scriptOwner;
    forgetScript();
    if (!loadedInto || !connection || !connection->ready()) {
        done();
        return;
    }
    unload = unloadScript(*connection, *loadedInto, pluginName, done);
    if (!unload) done();
}

void KWinScriptSource::Live::close() {
    forgetScript();
    owner.reset();
    object.reset();
    unload.reset();
    if (connection) connection->close();
    connection.reset();
}

KWinScriptSource::KWinScriptSource(std::optional<std::string> busAddress, std::string scriptDir,
                                   std::shared_ptr<windows::EventLoop> loop)
    : loop_(std::move(loop)),
      live_(std::make_shared<Live>(*loop_, std::move(busAddress), std::move(scriptDir))) {}

KWinScriptSource::~KWinScriptSource() {
    loop_->post([live = live_] { live->close(); });
}

void KWinScriptSource::askForList() {
    live_->copy.expectAnswer();
    loop_->post([live = live_] { live->askOnce(); });
}

void KWinScriptSource::followDesktop() {
    if (following_) return;
    following_ = true;
    loop_->post([live = live_] {
        if (live->brokenBound.empty()) live->retryAt = {};
        live->connect();
    });
}

windows::Reading KWinScriptSource::read(windows::Clock::time_point deadline) {
    if (following_) {
        auto& copy = live_->copy;
        // A frozen KWin is noticed by a ping that goes unanswered; one lost to
        // its timeout is sent again.
        const bool check = live_->scriptRunning && (copy.checkDue(windows::answerCheckAge) ||
                                                    (copy.questionOut() && !live_->pinging));
        // A bus with nothing at its socket is not tried: an idle helper
        // without a session bus wakes nothing.
        const bool retry = live_->retryDue && (live_->connected || !dbus::plainlyNoBusAt(live_->busAddress));
        if (check || retry) loop_->post([live = live_, check] { live->keepUp(check); });
    }
    return live_->copy.read(deadline);
}

void KWinScriptSource::leaveDesktop() {
    loop_->postAndWait([live = live_](std::function<void()> done) { live->leave(std::move(done)); },
                       windows::sourceDeadline);
}

}  // namespace sonarel::kwin

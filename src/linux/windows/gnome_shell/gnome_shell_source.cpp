#include "linux/windows/gnome_shell/gnome_shell_source.h"

#include <atomic>
#include <string_view>
#include <utility>

#include "linux/dbus/bus_address.h"
#include "linux/dbus/bus_connection.h"
#include "linux/dbus/name_owner_watch.h"
#include "linux/windows/gnome_shell/shell_windows.h"
#include "linux/windows/live_copy.h"
#include "linux/windows/source_limits.h"

namespace sonarel::gnome_shell {

namespace {

using windows::Clock;

constexpr const char* readmeSection = "(README: \"Windows on GNOME and KDE Plasma\")";

// Why a shell that is there gives no windows.
enum class Absence { none, notEnabled, refused, noAnswer };

Absence absenceOf(const std::string& error) {
    if (error == SD_BUS_ERROR_UNKNOWN_OBJECT || error == SD_BUS_ERROR_UNKNOWN_METHOD ||
        error == SD_BUS_ERROR_UNKNOWN_INTERFACE) {
        return Absence::notEnabled;
    }
    if (error == SD_BUS_ERROR_ACCESS_DENIED) return Absence::refused;
    return Absence::noAnswer;
}

std::string missingText(Absence absence) {
    switch (absence) {
        case Absence::notEnabled:
            return std::string("GNOME Shell runs without the Sonarel extension ") + extensionUuid + " " +
                   readmeSection;
        case Absence::refused:
            return std::string("GNOME Shell's Sonarel extension ") + extensionUuid +
                   " refuses this helper: it answers only the helper installed with it " + readmeSection;
        case Absence::none:
        case Absence::noAnswer:
            break;
    }
    return "";
}

// The extension's signals from the shell at `owner`: its pushes (Windows),
// and its word to everyone that it was enabled or disabled (Enabled).
std::string extensionSignals(const std::string& owner) {
    return "type='signal',sender='" + owner + "',path='" + extensionPath + "',interface='" +
           extensionInterface + "'";
}

}  // namespace

// What the source keeps on the loop's thread, and the copy it shares with
// listings.
struct GnomeShellSource::Live {
    Live(windows::EventLoop& loop, std::optional<std::string> address)
        : loop(loop), address(std::move(address)) {}

    windows::EventLoop& loop;
    const std::optional<std::string> address;

    windows::LiveCopy copy;
    // Set on the loop, read by listings: the extension pushes to us; there
    // is a connection to the bus; org.gnome.Shell has an owner.
    std::atomic<bool> subscribed{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> shellThere{false};

    // Only on the loop's thread.
    std::shared_ptr<dbus::BusConnection> bus;
    bool listDue = false;  // a one-shot List waits for the connection
    bool following = false;
    bool leaving = false;
    // The owner of org.gnome.Shell, once the bus has said ("" for none).
    std::optional<std::string> shell;
    std::unique_ptr<dbus::NameOwnerWatch> ownerWatch;
    dbus::Slot signalMatch;
    dbus::Slot listCall, subscribeCall, pingCall, unsubscribeCall;
    bool pingLost = false;               // the last check went unanswered
    bool subscribeAtListings = true;     // a refusal waits for the shell's word instead
    Clock::time_point connectAfter{};    // no new connection before then
    Clock::time_point subscribeAfter{};  // no new Subscribe from a listing before then
    Clock::time_point overLimitUntil{};  // over a limit: pushes ignored, nothing asked before then
    std::string brokenBound;

    void connect();
    void onReady();
    void askForList();
    void onList(const dbus::Reply& reply);
    void followOwner();
    void ownerIs(std::string owner);
    void subscribe();
    void onSubscribed(const std::string& owner, const dbus::Reply& reply);
    void onSignal(sd_bus_message* signal);
    void onPush(sd_bus_message* push);
    void onEnabled(bool enabled);
    void takeList(const char* json, bool pushed);
    void check();
    void keepUp(bool checkDue);
    void unsubscribe(std::function<void()> done);
    void lost(dbus::BusConnection::Ending ending, const std::string& why);
    void forgetShell();
    void drop();
};

void GnomeShellSource::Live::connect() {
    connectAfter = Clock::now() + windows::reconnectDelay;
    if (address) {
        dbus::BusConnection::Events events;
        events.ready = [this] { onReady(); };
        events.closed = [this](dbus::BusConnection::Ending ending, const std::string& why) {
            lost(ending, why);
        };
        bus = dbus::BusConnection::open(loop, *address, std::move(events));
    }
    connected = bus != nullptr;
    if (!bus) {
        listDue = false;
        copy.gone();
    }
}

void GnomeShellSource::Live::onReady() {
    if (listDue) askForList();
    if (following) followOwner();
}

void GnomeShellSource::Live::askForList() {
    if (!bus) {
        listDue = true;
        connect();
        return;
    }
    if (!bus->ready()) {
        listDue = true;
        return;
    }
    listDue = false;
    if (!brokenBound.empty() && Clock::now() < overLimitUntil) {
        copy.brokeBound(brokenBound);
        return;
    }
    // Sent to the name, not its owner: the bus says at once when no one owns it.
    listCall = bus->call(bus->methodCall(shellName, extensionPath, extensionInterface, "List"),
                         [this](const dbus::Reply& reply) { onList(reply); });
    if (!listCall) copy.gone();
}

void GnomeShellSource::Live::onList(const dbus::Reply& reply) {
    listCall.reset();
    if (!reply.ok()) {
        copy.gone(missingText(absenceOf(reply.errorName)));
        return;
    }
    const char* json = nullptr;
    if (sd_bus_message_read(reply.message, "s", &json) < 0 || !json) {
        copy.gone();
        return;
    }
    takeList(json, false);
}

void GnomeShellSource::Live::takeList(const char* json, bool pushed) {
    try {
        if (auto windows = windowsFromShellReply(json)) {
            copy.listed(std::move(*windows));
        } else {
            copy.gone();
        }
    } catch (const windows::OverLimit& over) {
        brokenBound = over.what();
        overLimitUntil = Clock::now() + windows::overLimitRetryDelay;
        subscribeAfter = overLimitUntil;
        copy.brokeBound(brokenBound);
        if (pushed) unsubscribe({});
    }
}

void GnomeShellSource::Live::followOwner() {
    ownerWatch = std::make_unique<dbus::NameOwnerWatch>(
        *bus, shellName, [this](const std::optional<std::string>& owner) { ownerIs(owner.value_or("")); });
}

void GnomeShellSource::Live::ownerIs(std::string owner) {
    if (shell == owner) return;
    forgetShell();
    shell = std::move(owner);
    shellThere = !shell->empty();
    if (shell->empty()) {
        copy.gone();
        return;
    }
    // Asked for before Subscribe: an extension enabled after its answer says so.
    signalMatch =
        bus->addMatch(extensionSignals(*shell), [this](sd_bus_message* signal) { onSignal(signal); });
    subscribeAtListings = true;
    subscribeAfter = {};
    subscribe();
}

void GnomeShellSource::Live::forgetShell() {
    for (auto* slot : {&signalMatch, &subscribeCall, &pingCall, &unsubscribeCall}) slot->reset();
    subscribed = false;
    pingLost = false;
    shell.reset();
    shellThere = false;
}

void GnomeShellSource::Live::subscribe() {
    if (!following || leaving || !bus || !shell || shell->empty() || subscribeCall) return;
    const auto now = Clock::now();
    if (now < overLimitUntil) return;
    subscribeAfter = now + windows::reconnectDelay;
    subscribeCall =
        bus->call(bus->methodCall(shell->c_str(), extensionPath, extensionInterface, "Subscribe"),
                  [this, owner = *shell](const dbus::Reply& reply) { onSubscribed(owner, reply); });
}

void GnomeShellSource::Live::onSubscribed(const std::string& owner, const dbus::Reply& reply) {
    subscribeCall.reset();
    if (shell != owner) return;
    if (reply.ok()) {
        // The whole list follows as the first push.
        subscribed = true;
        brokenBound.clear();
        return;
    }
    subscribed = false;
    const Absence absence = absenceOf(reply.errorName);
    // A refusal stands until the shell or the extension changes; a shell
    // without the extension yet, or one that did not answer, is asked again.
    subscribeAtListings = absence != Absence::refused;
    copy.gone(missingText(absence));
}

void GnomeShellSource::Live::onSignal(sd_bus_message* signal) {
    // Only the shell's own connection, as the bus stamps it, is heard.
    const char* sender = sd_bus_message_get_sender(signal);
    if (!sender || shell != sender || leaving) return;
    const char* member = sd_bus_message_get_member(signal);
    int enabled = 0;
    if (member && std::string_view(member) == "Windows") {
        onPush(signal);
    } else if (member && std::string_view(member) == "Enabled" &&
               sd_bus_message_read(signal, "b", &enabled) >= 0) {
        onEnabled(enabled != 0);
    }
}

void GnomeShellSource::Live::onEnabled(bool enabled) {
    subscribed = false;
    subscribeCall.reset();
    if (!enabled) {
        copy.gone(missingText(Absence::notEnabled));
        return;
    }
    subscribeAtListings = true;
    subscribe();
}

void GnomeShellSource::Live::onPush(sd_bus_message* push) {
    if (Clock::now() < overLimitUntil) return;
    const char* json = nullptr;
    if (sd_bus_message_read(push, "s", &json) < 0 || !json) return;
    pingLost = false;
    takeList(json, true);
}

void GnomeShellSource::Live::check() {
    pingLost = false;
    if (!bus || !shell || shell->empty() || pingCall) return;
    pingCall = bus->ping(*shell, [this, owner = *shell](bool answered) {
        pingCall.reset();
        if (shell != owner) return;
        if (answered) {
            copy.answered();
        } else {
            // Still frozen, or going: asked again at the next listing, or
            // settled by the bus's word that the shell has gone.
            pingLost = true;
        }
    });
}

void GnomeShellSource::Live::keepUp(bool checkDue) {
    const auto now = Clock::now();
    if (!following || leaving) return;
    if (!bus) {
        if (now >= connectAfter) connect();
        return;
    }
    if (!subscribed && subscribeAtListings && now >= subscribeAfter) subscribe();
    if (checkDue || (pingLost && copy.questionOut())) check();
}

void GnomeShellSource::Live::unsubscribe(std::function<void()> done) {
    const bool wasSubscribed = subscribed || subscribeCall;
    subscribed = false;
    subscribeCall.reset();
    if (!wasSubscribed || !bus || !shell || shell->empty()) {
        if (done) done();
        return;
    }
    unsubscribeCall = bus->call(
        bus->methodCall(shell->c_str(), extensionPath, extensionInterface, "Unsubscribe"),
        [this, done](const dbus::Reply&) {
            unsubscribeCall.reset();
            if (done) done();
        },
        windows::sourceDeadline);
    if (!unsubscribeCall && done) done();
}

void GnomeShellSource::Live::lost(dbus::BusConnection::Ending ending, const std::string& why) {
    const bool overBound = ending == dbus::BusConnection::Ending::overBound;
    drop();
    if (overBound) {
        brokenBound = why;
        overLimitUntil = Clock::now() + windows::overLimitRetryDelay;
        connectAfter = overLimitUntil;
        copy.brokeBound(why);
        return;
    }
    connectAfter = Clock::now() + windows::reconnectDelay;
    copy.gone();
}

void GnomeShellSource::Live::drop() {
    forgetShell();
    ownerWatch.reset();
    listCall.reset();
    listDue = false;
    if (bus) bus->close();
    bus.reset();
    connected = false;
}

GnomeShellSource::GnomeShellSource(std::optional<std::string> busAddress,
                                   std::shared_ptr<windows::EventLoop> loop)
    : loop_(std::move(loop)), live_(std::make_shared<Live>(*loop_, std::move(busAddress))) {}

GnomeShellSource::~GnomeShellSource() {
    loop_->post([live = live_] { live->drop(); });
}

void GnomeShellSource::askForList() {
    live_->copy.expectAnswer();
    loop_->post([live = live_] { live->askForList(); });
}

void GnomeShellSource::followDesktop() {
    if (following_) return;
    following_ = true;
    // The first listing waits, as a one-shot one does, for the shell's first
    // push or the bus's word that there is no shell.
    live_->copy.expectAnswer();
    loop_->post([live = live_] {
        live->following = true;
        if (!live->bus) {
            live->connect();
        } else if (live->bus->ready()) {
            live->followOwner();
        }
    });
}

windows::Reading GnomeShellSource::read(windows::Clock::time_point deadline) {
    if (following_) {
        // Subscribed and answering, there is nothing to do on the loop: a
        // listing wakes it only to ask whether the shell still answers. Nor
        // is there without a shell (the bus says when one comes) or without
        // anything at the bus's socket.
        const bool subscribed = live_->subscribed;
        const bool check = subscribed && live_->copy.checkDue(windows::answerCheckAge);
        const bool retry = !subscribed && (live_->connected ? live_->shellThere.load()
                                                           : !dbus::plainlyNoBusAt(live_->address));
        if (check || retry || live_->copy.questionOut())
            loop_->post([live = live_, check] { live->keepUp(check); });
    }
    return live_->copy.read(deadline);
}

void GnomeShellSource::leaveDesktop() {
    loop_->postAndWait(
        [live = live_](std::function<void()> done) {
            live->leaving = true;
            live->unsubscribe(std::move(done));
        },
        windows::sourceDeadline);
}

}  // namespace sonarel::gnome_shell

#include "linux/windows/compositor_ipc/ipc_source.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "linux/windows/live_copy.h"
#include "linux/windows/source_limits.h"

namespace sonarel::compositor_ipc {

namespace {

using windows::Clock;

bool sendAll(int fd, std::string_view bytes) {
    // A fresh local socket takes a request of a few bytes whole.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(bytes.size());
}

enum class Drained { open, ended, failed, tooLong };

// Appends what `fd` holds now to `into`, up to `maxBytes` in all.
Drained drain(int fd, std::string& into, std::size_t maxBytes) {
    char chunk[16384];
    for (;;) {
        const ssize_t count = ::recv(fd, chunk, sizeof(chunk), 0);
        if (count > 0) {
            if (into.size() + static_cast<std::size_t>(count) > maxBytes) return Drained::tooLong;
            into.append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return Drained::ended;
        } else if (errno == EINTR) {
            continue;
        } else {
            return errno == EAGAIN ? Drained::open : Drained::failed;
        }
    }
}

std::string replyOver() { return "reply over " + std::to_string(windows::maxIpcReplyBytes) + " bytes"; }

}  // namespace

EventScan scanLines(std::string_view received, EventLine (*judge)(std::string_view line)) {
    EventScan scan;
    for (auto end = received.find('\n'); end != std::string_view::npos;
         end = received.find('\n', scan.consumed)) {
        const EventLine line = judge(received.substr(scan.consumed, end - scan.consumed));
        scan.consumed = end + 1;
        if (line == EventLine::windowsChanged) scan.windowsChanged = true;
        if (line == EventLine::refused) {
            scan.refused = true;
            break;
        }
    }
    return scan;
}

// What the source keeps on the loop's thread, and the copy it shares with
// listings.
struct IpcSource::Live {
    Live(windows::EventLoop& loop, std::function<std::optional<std::string>()> socketPath, IpcQuery query,
         EventSubscription events)
        : loop(loop), socketPath(std::move(socketPath)), query(std::move(query)), events(std::move(events)) {}

    windows::EventLoop& loop;
    const std::function<std::optional<std::string>()> socketPath;
    const IpcQuery query;
    const EventSubscription events;

    windows::LiveCopy copy;
    // Set on the loop, read by listings: the window events are coming in.
    std::atomic<bool> subscribed{false};

    // Only on the loop's thread.
    bool following = false;
    posix::OwnedFd eventFd;
    std::string eventBytes;
    posix::OwnedFd listFd;
    std::string listBytes;
    bool listAgain = false;              // an event came while a list was on its way
    Clock::time_point subscribeAfter{};  // no new subscription before then
    std::string brokenBound;             // over a limit: the bound, and nothing asked before overLimitUntil
    Clock::time_point overLimitUntil{};

    void keepUp(bool check);
    void subscribe();
    void onEvents();
    void askForList(bool again);
    void onList();
    void finishList(std::optional<std::vector<WindowEntry>> list, std::string bound);
    void dropConnections();
};

void IpcSource::Live::keepUp(bool check) {
    const auto now = Clock::now();
    if (following && !eventFd && now >= subscribeAfter && now >= overLimitUntil) {
        subscribe();
        if (eventFd) return;  // the subscription asks for the list itself
    }
    if (check) askForList(false);
}

void IpcSource::Live::subscribe() {
    subscribeAfter = Clock::now() + windows::reconnectDelay;
    auto path = events.socketPath();
    if (!path) return;
    // Connected without waiting: a compositor whose backlog is full is
    // asked for its list, as a one-shot listing does, until a later try.
    eventFd = posix::connectLocalSocket(*path, Clock::now());
    if (!eventFd) return;
    if ((!events.request.empty() && !sendAll(eventFd.get(), events.request)) ||
        !loop.watch(eventFd.get(), [this] { onEvents(); })) {
        eventFd = {};
        return;
    }
    subscribed = true;
    askForList(true);
}

void IpcSource::Live::onEvents() {
    const Drained drained = drain(eventFd.get(), eventBytes, windows::maxIpcReplyBytes);
    EventScan scan;
    try {
        scan = events.scan(eventBytes);
    } catch (const windows::OverLimit&) {
        scan.refused = true;
    }
    eventBytes.erase(0, scan.consumed);
    if (drained == Drained::tooLong || scan.refused || drained != Drained::open) {
        // The list stands; listings ask for it themselves until a new
        // subscription is taken.
        if (eventFd) loop.unwatch(eventFd.get());
        eventFd = {};
        eventBytes.clear();
        subscribed = false;
        // A compositor that closed the subscription may have gone: asked at
        // once, a gone one's windows do not stand until the next check.
        if (drained == Drained::ended || drained == Drained::failed) askForList(true);
        return;
    }
    if (scan.windowsChanged) askForList(true);
}

void IpcSource::Live::askForList(bool again) {
    if (listFd) {
        listAgain = listAgain || again;
        return;
    }
    if (!brokenBound.empty()) {
        // Over a limit: nothing is asked before the retry delay has passed.
        if (Clock::now() < overLimitUntil) {
            copy.brokeBound(brokenBound);
            return;
        }
        brokenBound.clear();
    }
    listAgain = false;
    auto path = socketPath();
    if (path) listFd = posix::connectLocalSocket(*path, Clock::now());
    if (!listFd || !sendAll(listFd.get(), query.request) || !loop.watch(listFd.get(), [this] { onList(); })) {
        listFd = {};
        finishList(std::nullopt, {});
        return;
    }
    listBytes.clear();
}

void IpcSource::Live::onList() {
    const Drained drained = drain(listFd.get(), listBytes, windows::maxIpcReplyBytes);
    if (drained == Drained::tooLong) {
        finishList(std::nullopt, replyOver());
        return;
    }
    const bool ended = drained != Drained::open;
    if (!query.replyComplete(listBytes, ended)) {
        if (ended) finishList(std::nullopt, {});
        return;
    }
    try {
        finishList(query.parseReply(listBytes), {});
    } catch (const windows::OverLimit& over) {
        finishList(std::nullopt, over.what());
    }
}

void IpcSource::Live::finishList(std::optional<std::vector<WindowEntry>> list, std::string bound) {
    if (listFd) loop.unwatch(listFd.get());
    listFd = {};
    listBytes.clear();
    if (list) {
        copy.listed(std::move(*list));
        if (listAgain) askForList(true);
        return;
    }
    listAgain = false;
    dropConnections();
    if (!bound.empty()) {
        brokenBound = bound;
        overLimitUntil = Clock::now() + windows::overLimitRetryDelay;
        copy.brokeBound(std::move(bound));
        return;
    }
    // No list and no bound broken: the compositor went away or answered
    // something else.
    copy.gone();
}

void IpcSource::Live::dropConnections() {
    for (auto* fd : {&eventFd, &listFd}) {
        if (*fd) loop.unwatch(fd->get());
        *fd = {};
    }
    eventBytes.clear();
    listBytes.clear();
    subscribed = false;
}

IpcSource::IpcSource(std::string name, std::function<std::optional<std::string>()> socketPath, IpcQuery query,
                     EventSubscription events, std::shared_ptr<windows::EventLoop> loop)
    : name_(std::move(name)),
      loop_(std::move(loop)),
      live_(std::make_shared<Live>(*loop_, std::move(socketPath), std::move(query), std::move(events))) {}

IpcSource::~IpcSource() {
    loop_->post([live = live_] { live->dropConnections(); });
}

void IpcSource::askForList() {
    live_->copy.expectAnswer();
    loop_->post([live = live_] { live->askForList(false); });
}

void IpcSource::followDesktop() {
    if (following_) return;
    following_ = true;
    loop_->post([live = live_] {
        live->following = true;
        live->subscribeAfter = {};
        live->keepUp(false);
    });
}

windows::Reading IpcSource::read(windows::Clock::time_point deadline) {
    if (following_) {
        auto& copy = live_->copy;
        bool check = false;
        if (!live_->subscribed) {
            // Without the compositor's events, the list is asked for now, as a
            // one-shot listing does, unless an earlier question is still out.
            if (!copy.questionOut()) {
                copy.expectAnswer();
                check = true;
            }
        } else {
            check = copy.checkDue(windows::answerCheckAge);
        }
        // Subscribed and not due a check, the loop has nothing to do.
        if (check || !live_->subscribed) loop_->post([live = live_, check] { live->keepUp(check); });
    }
    return live_->copy.read(deadline);
}

}  // namespace sonarel::compositor_ipc

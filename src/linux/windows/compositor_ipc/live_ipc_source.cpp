#include "linux/windows/compositor_ipc/live_ipc_source.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>

#include "linux/windows/source_limits.h"

namespace sonarel::compositor_ipc {

namespace {

using Clock = std::chrono::steady_clock;

// A compositor not heard from for this long is asked again, on the loop,
// when a listing comes: its answer, or its silence, shows whether it is
// still there. Under the default polling interval, so a call's reports keep
// the check going while an idle helper asks nothing.
constexpr std::chrono::milliseconds answerCheckAge{250};

// How soon a subscription that failed or was lost is tried again.
constexpr std::chrono::seconds resubscribeDelay{2};

bool sendAll(int fd, std::string_view bytes) {
    // A fresh local socket takes a request of a few bytes whole.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(bytes.size());
}

enum class Drained { open, ended, failed };

// Appends what `fd` holds now to `into`, up to `maxBytes` in all.
Drained drain(int fd, std::string& into, std::size_t maxBytes, bool& tooLong) {
    char chunk[16384];
    for (;;) {
        const ssize_t count = ::recv(fd, chunk, sizeof(chunk), 0);
        if (count > 0) {
            if (into.size() + static_cast<std::size_t>(count) > maxBytes) {
                tooLong = true;
                return Drained::failed;
            }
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

// The state on the loop's thread, and the copy it shares with listings.
struct LiveIpcSource::Live {
    Live(windows::EventLoop& loop, std::function<std::optional<std::string>()> socketPath, IpcQuery query,
         EventSubscription events)
        : loop(loop), socketPath(std::move(socketPath)), query(std::move(query)), events(std::move(events)) {}

    windows::EventLoop& loop;
    const std::function<std::optional<std::string>()> socketPath;
    const IpcQuery query;
    const EventSubscription events;

    // Shared with listings.
    mutable std::mutex mutex;
    bool live = false;  // subscribed, and the copy below is the compositor's list
    std::optional<std::vector<WindowEntry>> windows;
    std::optional<std::string> overLimit;      // a list refused for a bound, not yet told to a listing
    std::optional<Clock::time_point> askedAt;  // a list asked for and not answered yet
    Clock::time_point answeredAt{};            // the last time the compositor answered
    Clock::time_point subscribeAfter{};        // not tried again before then

    // Only on the loop's thread.
    posix::OwnedFd eventFd;
    std::string eventBytes;
    posix::OwnedFd listFd;
    std::string listBytes;
    bool listAgain = false;  // an event came while a list was on its way

    void subscribe();
    void onEvents();
    void askForList();
    void onList();
    void finishList(std::optional<std::vector<WindowEntry>> list, std::optional<std::string> overLimit);
    void unsubscribe();
};

void LiveIpcSource::Live::subscribe() {
    {
        std::lock_guard lock(mutex);
        if (eventFd || Clock::now() < subscribeAfter) return;
        subscribeAfter = Clock::now() + resubscribeDelay;
    }
    auto path = events.socketPath();
    if (!path) return;
    // Connected without waiting: a compositor whose backlog is full is
    // listed as before, by asking it, until a later try.
    eventFd = posix::connectLocalSocket(*path, Clock::now());
    if (!eventFd) return;
    if ((!events.request.empty() && !sendAll(eventFd.get(), events.request)) ||
        !loop.watch(eventFd.get(), [this] { onEvents(); })) {
        eventFd = {};
        return;
    }
    askForList();
}

void LiveIpcSource::Live::onEvents() {
    bool tooLong = false;
    const Drained drained = drain(eventFd.get(), eventBytes, windows::maxIpcReplyBytes, tooLong);
    EventScan scan;
    try {
        scan = events.scan(eventBytes);
    } catch (const windows::OverLimit&) {
        scan.refused = true;
    }
    eventBytes.erase(0, scan.consumed);
    if (scan.refused || drained != Drained::open) {
        unsubscribe();
        return;
    }
    if (scan.windowsChanged) askForList();
}

void LiveIpcSource::Live::askForList() {
    if (listFd) {
        listAgain = true;
        return;
    }
    listAgain = false;
    auto path = socketPath();
    if (path) listFd = posix::connectLocalSocket(*path, Clock::now());
    if (!listFd || !sendAll(listFd.get(), query.request) || !loop.watch(listFd.get(), [this] { onList(); })) {
        listFd = {};
        finishList(std::nullopt, std::nullopt);
        return;
    }
    listBytes.clear();
    std::lock_guard lock(mutex);
    askedAt = Clock::now();
}

void LiveIpcSource::Live::onList() {
    bool tooLong = false;
    const Drained drained = drain(listFd.get(), listBytes, windows::maxIpcReplyBytes, tooLong);
    if (tooLong) {
        finishList(std::nullopt, "reply over " + std::to_string(windows::maxIpcReplyBytes) + " bytes");
        return;
    }
    const bool ended = drained != Drained::open;
    if (!query.replyComplete(listBytes, ended)) {
        if (ended) finishList(std::nullopt, std::nullopt);
        return;
    }
    try {
        finishList(query.parseReply(listBytes), std::nullopt);
    } catch (const windows::OverLimit& over) {
        finishList(std::nullopt, over.what());
    }
}

void LiveIpcSource::Live::finishList(std::optional<std::vector<WindowEntry>> list,
                                     std::optional<std::string> refusedFor) {
    if (listFd) loop.unwatch(listFd.get());
    listFd = {};
    listBytes.clear();
    const bool failed = !list && !refusedFor;
    {
        std::lock_guard lock(mutex);
        askedAt.reset();
        if (list || refusedFor) answeredAt = Clock::now();
        if (refusedFor) overLimit = std::move(refusedFor);
        if (list) {
            windows = std::move(list);
            live = static_cast<bool>(eventFd);
        }
    }
    // No list and no bound broken: the compositor went away or answered
    // something else. Listings ask it themselves again.
    if (failed) {
        unsubscribe();
        return;
    }
    if (listAgain) askForList();
}

void LiveIpcSource::Live::unsubscribe() {
    for (auto* fd : {&eventFd, &listFd}) {
        if (*fd) loop.unwatch(fd->get());
        *fd = {};
    }
    eventBytes.clear();
    listBytes.clear();
    listAgain = false;
    std::lock_guard lock(mutex);
    live = false;
    windows.reset();
    askedAt.reset();
}

LiveIpcSource::LiveIpcSource(std::string name, std::function<std::optional<std::string>()> socketPath,
                             IpcQuery query, EventSubscription events,
                             std::shared_ptr<windows::EventLoop> loop)
    : IpcWindowSource(std::move(name), socketPath, query),
      loop_(std::move(loop)),
      live_(std::make_shared<Live>(*loop_, std::move(socketPath), std::move(query), std::move(events))) {}

LiveIpcSource::~LiveIpcSource() {
    if (following_) loop_->post([live = live_] { live->unsubscribe(); });
}

void LiveIpcSource::followChanges() {
    if (following_.exchange(true)) return;
    loop_->post([live = live_] { live->subscribe(); });
}

std::optional<std::vector<WindowEntry>> LiveIpcSource::listWindows() {
    if (following_) {
        std::unique_lock lock(live_->mutex);
        if (live_->overLimit) {
            windows::OverLimit over(*live_->overLimit);
            live_->overLimit.reset();
            throw over;
        }
        if (live_->live) {
            auto copy = live_->windows;
            const bool check = !live_->askedAt && Clock::now() - live_->answeredAt >= answerCheckAge;
            if (check) live_->askedAt = Clock::now();
            lock.unlock();
            if (check) loop_->post([live = live_] { live->askForList(); });
            return copy;
        }
        const bool retry = Clock::now() >= live_->subscribeAfter;
        lock.unlock();
        if (retry) loop_->post([live = live_] { live->subscribe(); });
    }
    return IpcWindowSource::listWindows();
}

bool LiveIpcSource::plainlyAbsent() const {
    {
        std::lock_guard lock(live_->mutex);
        if (live_->live) return false;
    }
    return IpcWindowSource::plainlyAbsent();
}

std::string LiveIpcSource::notAnswering() const {
    std::lock_guard lock(live_->mutex);
    if (!live_->live || !live_->askedAt || Clock::now() - *live_->askedAt <= windows::sourceDeadline)
        return {};
    return "no answer within " + std::to_string(windows::sourceDeadline.count()) + " ms";
}

}  // namespace sonarel::compositor_ipc

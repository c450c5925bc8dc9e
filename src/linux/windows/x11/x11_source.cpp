#include "linux/windows/x11/x11_source.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <utility>

#include "linux/windows/live_copy.h"
#include "linux/windows/source_limits.h"
#include "linux/windows/x11/desktop_reader.h"
#include "posix/deadline_worker.h"

namespace sonarel::x11 {
namespace {

using windows::Clock;

// No DISPLAY names a server: xcb would fail at once. A named display is never
// judged from here, as the server may listen on an abstract socket or over
// the network.
bool noDisplay() {
    const char* display = std::getenv("DISPLAY");  // NOLINT(concurrency-mt-unsafe): the helper never sets it
    return display == nullptr || *display == '\0';
}

}  // namespace

// What the source keeps on the loop's thread, and the copy it shares with
// listings.
struct X11Source::Live : std::enable_shared_from_this<X11Source::Live> {
    Live(const std::shared_ptr<windows::EventLoop>& loop, std::string procRoot)
        : loop(*loop), weakLoop(loop), procRoot(std::move(procRoot)) {}

    windows::EventLoop& loop;
    const std::weak_ptr<windows::EventLoop> weakLoop;  // for the connecting thread
    const std::string procRoot;
    windows::LiveCopy copy;
    posix::DeadlineWorker connector;
    // Set on the loop, read by listings: the copy may lag the server (events
    // came in since the last sync, or there is no connection to keep it).
    std::atomic<bool> unpublished{true};

    // Only on the loop's thread.
    bool stopped = false;  // the source is gone: a connection made since is dropped
    bool following = false;
    std::unique_ptr<DesktopReader> reader;
    bool connecting = false;
    bool listingOut = false;                   // a whole list is on its way
    std::uint64_t syncs = 0;                   // sent so far
    std::optional<std::uint64_t> syncBarrier;  // a listing's sync is answered, its aftermath not yet
    std::string brokenBound;                   // over a limit: the bound, and nothing asked before retryAt
    Clock::time_point retryAt{};

    void list();
    void sync();
    void connect();
    void adopt(std::unique_ptr<X11Connection> connection);
    void begin();
    void onReadable();
    void settle();
    void overLimit(const std::string& bound);
    void drop();
};

void X11Source::Live::list() {
    if (connecting) return;  // the list follows the connection
    if (!brokenBound.empty()) {
        if (Clock::now() < retryAt) {
            copy.brokeBound(brokenBound);
            return;
        }
        brokenBound.clear();
    }
    if (!reader) {
        connect();
        return;
    }
    if (listingOut) return;  // an earlier list is still on its way
    begin();
}

void X11Source::Live::sync() {
    if (!reader) {
        list();
        return;
    }
    unpublished = false;
    // Only the latest sync settles a listing: an earlier one answered late
    // would settle the question of a later one before its answer.
    reader->sync([this, sync = ++syncs](std::uint64_t barrier) {
        if (sync == syncs) syncBarrier = barrier;
    });
}

void X11Source::Live::connect() {
    connecting = true;
    // A server that accepted the connection but does not answer its setup
    // holds this thread, not the loop; no second connect starts meanwhile.
    const auto outcome = connector.run(
        [self = weak_from_this(), weakLoop = weakLoop] {
            auto connection = std::make_shared<std::unique_ptr<X11Connection>>(X11Connection::connect());
            if (*connection && !(*connection)->initialise()) connection->reset();
            if (auto loop = weakLoop.lock()) {
                loop->post([self, connection] {
                    if (auto live = self.lock()) live->adopt(std::move(*connection));
                });
            }
        },
        std::nullopt);
    if (outcome == posix::DeadlineWorker::Outcome::busy) {
        // The last connect has handed its connection over but not returned
        // yet: the next listing tries again.
        connecting = false;
        copy.gone();
    }
}

void X11Source::Live::adopt(std::unique_ptr<X11Connection> connection) {
    connecting = false;
    if (stopped) return;
    if (!connection) {
        copy.gone();
        return;
    }
    auto next = std::make_unique<DesktopReader>(std::move(connection), procRoot);
    if (!loop.watch(next->socket(), [this] { onReadable(); })) {
        copy.gone();
        return;
    }
    reader = std::move(next);
    begin();
}

void X11Source::Live::begin() {
    listingOut = true;
    syncBarrier.reset();
    try {
        reader->begin(following);
    } catch (const windows::OverLimit& over) {
        overLimit(over.what());
        return;
    }
    settle();
}

void X11Source::Live::onReadable() {
    if (!reader) return;
    try {
        if (!reader->pump()) {
            // A connection that broke on the way gave partial answers: none of them count.
            drop();
            copy.gone();
            return;
        }
    } catch (const windows::OverLimit& over) {
        overLimit(over.what());
        return;
    }
    if (reader->takeEvented()) unpublished = true;
    settle();
}

void X11Source::Live::settle() {
    if (listingOut) {
        if (!reader->idle() || !reader->ready()) return;
        listingOut = false;
        reader->takeChanged();
        copy.listed(reader->entries());
        return;
    }
    // While following, the copy changes only when a listing's sync has taken
    // in everything before it: until then, a listing waits for that.
    if (!syncBarrier || !reader->settled(*syncBarrier)) return;
    syncBarrier.reset();
    if (reader->ready() && reader->takeChanged()) {
        copy.listed(reader->entries());
    } else {
        copy.answered();
    }
}

void X11Source::Live::overLimit(const std::string& bound) {
    // The connection is dropped without a word to the copy: it stays over the
    // limit until asked again, after overLimitRetryDelay.
    drop();
    brokenBound = bound;
    retryAt = Clock::now() + windows::overLimitRetryDelay;
    copy.brokeBound(bound);
}

void X11Source::Live::drop() {
    unpublished = true;
    if (reader) loop.unwatch(reader->socket());
    reader.reset();
    listingOut = false;
    syncBarrier.reset();
}

X11Source::X11Source(std::shared_ptr<windows::EventLoop> loop, std::string procRoot)
    : loop_(std::move(loop)),
      live_(std::make_shared<Live>(loop_, std::move(procRoot))),
      noDisplay_(noDisplay()) {
    // Without a display nothing is ever asked, and the loop is never woken for it.
    if (noDisplay_) live_->copy.gone();
}

X11Source::~X11Source() {
    loop_->post([live = live_] {
        live->stopped = true;
        live->drop();
    });
}

void X11Source::askForList() {
    if (noDisplay_) return;
    live_->copy.expectAnswer();
    loop_->post([live = live_] { live->list(); });
}

void X11Source::followDesktop() {
    if (following_ || noDisplay_) return;
    following_ = true;
    loop_->post([live = live_] {
        live->following = true;
        // The whole list again, this time with the events that keep it.
        if (live->reader && !live->connecting) live->begin();
    });
}

windows::Reading X11Source::read(Clock::time_point deadline) {
    auto& copy = live_->copy;
    if (following_) {
        // One round trip at most, and none while an earlier one is unanswered
        // (the server is known not to answer). A server that sent nothing
        // since the last one is asked only while reports follow a call, so
        // an idle helper's heartbeats wake nothing.
        const bool ask =
            !copy.questionOut() && (live_->unpublished || copy.checkDue(windows::answerCheckAge));
        if (ask) {
            copy.expectAnswer();
            loop_->post([live = live_] { live->sync(); });
        }
        deadline = ask ? std::min(deadline, Clock::now() + windows::listingSyncWait) : Clock::now();
    }
    windows::Reading reading = copy.read(deadline);
    // Without an answer its last windows may be stale; a frozen server's
    // windows are left out until it answers.
    if (!reading.notAnswering.empty()) reading.windows.reset();
    return reading;
}

}  // namespace sonarel::x11

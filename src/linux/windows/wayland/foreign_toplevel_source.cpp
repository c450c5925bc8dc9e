#include "linux/windows/wayland/foreign_toplevel_source.h"

#include <wayland-client.h>

#include <atomic>
#include <set>
#include <utility>

#include "linux/procfs/command_name.h"
#include "linux/procfs/process_ids.h"
#include "linux/procfs/process_table.h"
#include "linux/windows/live_copy.h"
#include "linux/windows/source_limits.h"
#include "linux/windows/toplevel_entry.h"
#include "linux/windows/wayland/foreign_toplevels.h"
#include "linux/windows/wayland/owner_cache.h"
#include "linux/windows/wayland/owner_inference.h"
#include "linux/windows/wayland/wayland_display.h"
#include "posix/local_socket.h"

namespace sonarel::wayland {

namespace {

using windows::Clock;

OwnerScan scanOf(std::string procRoot) {
    auto table = std::make_shared<procfs::ProcProcessTable>(procRoot);
    return [procRoot = std::move(procRoot), table](const std::set<std::string>& appIds,
                                                   Clock::time_point deadline) {
        InferredOwners found;
        found.owners = inferOwners(
            appIds, procfs::listProcessIds(procRoot), *table,
            [&procRoot](pid_t pid) { return procfs::readCommandName(procRoot, pid); }, deadline,
            &found.contenders);
        return found;
    };
}

// Owners' exits, watched on the loop.
ExitWatch exitsOn(windows::EventLoop& loop) {
    return {
        [&loop](int fd, std::function<void()> onReadable) { return loop.watch(fd, std::move(onReadable)); },
        [&loop](int fd) { loop.unwatch(fd); }};
}

}  // namespace

// What the source keeps on the loop's thread, and the copy it shares with
// listings.
struct ForeignToplevelSource::Live {
    Live(windows::EventLoop& loop, std::function<std::optional<std::string>()> socketPath,
         std::string procRoot)
        : loop(loop), socketPath(std::move(socketPath)), owners(scanOf(std::move(procRoot)), exitsOn(loop)) {
        owners.onOwnerEnded([this] { ownerEnded(); });
    }
    // Without the loop, which may be gone: the connection alone is closed.
    ~Live() { release(); }

    windows::EventLoop& loop;
    const std::function<std::optional<std::string>()> socketPath;
    windows::LiveCopy copy;
    // Set on the loop, read by listings: the copy holds the list of a kept
    // connection, and its changes come in as they happen.
    std::atomic<bool> listing{false};

    // Only on the loop's thread.
    enum class SyncFor { registry, toplevels };
    OwnerCache owners;
    bool following = false;
    std::unique_ptr<WaylandDisplay> display;
    std::unique_ptr<ForeignToplevels> toplevels;  // destroyed before the display
    wl_callback* sync = nullptr;                  // the sync out, if any
    SyncFor syncFor = SyncFor::registry;
    bool syncAnswered = false;  // in the events being dispatched
    bool listed = false;        // this connection's toplevels were taken once
    bool writing = false;       // requests wait for the socket to take them
    Clock::time_point noListUntil{};
    std::string brokenBound;  // over a limit: the bound, and no connection before overLimitUntil
    Clock::time_point overLimitUntil{};

    void ask();
    bool connect();
    void sendSync(SyncFor purpose);
    bool flush();
    void onReady();
    void afterEvents();
    void publish();
    void ownerEnded();
    void noList();
    void overLimit(std::string bound);
    void fail();
    void drop();
    void release();

    static void syncDone(void* data, wl_callback* callback, std::uint32_t);
};

void ForeignToplevelSource::Live::syncDone(void* data, wl_callback* callback, std::uint32_t) {
    auto& live = *static_cast<Live*>(data);
    wl_callback_destroy(callback);
    live.sync = nullptr;
    live.syncAnswered = true;
}

// Whatever a listing needs next: a connection, a first list, or a sync that
// shows the compositor still answers.
void ForeignToplevelSource::Live::ask() {
    const auto now = Clock::now();
    if (!brokenBound.empty()) {
        if (now < overLimitUntil) {
            copy.brokeBound(brokenBound);
            return;
        }
        brokenBound.clear();
    }
    if (!display) {
        if (now < noListUntil || !connect()) copy.gone();
        return;
    }
    if (!sync) sendSync(SyncFor::toplevels);
    if (!flush()) fail();
}

bool ForeignToplevelSource::Live::connect() {
    const auto path = socketPath();
    if (!path) return false;
    display = WaylandDisplay::connect(*path);
    if (!display) return false;
    if (!loop.watch(display->fd(), [this] { onReady(); })) {
        display.reset();
        return false;
    }
    toplevels = std::make_unique<ForeignToplevels>(display->get());
    sendSync(SyncFor::registry);
    if (flush()) return true;
    drop();
    return false;
}

void ForeignToplevelSource::Live::sendSync(SyncFor purpose) {
    static const wl_callback_listener listener = {syncDone};
    sync = wl_display_sync(display->get());
    if (sync) wl_callback_add_listener(sync, &listener, this);
    syncFor = purpose;
}

// Sends what the socket takes now, and has the loop wake when it takes
// more, so a compositor slow to read never holds the loop.
bool ForeignToplevelSource::Live::flush() {
    const auto flushed = display->flush();
    if (flushed == WaylandDisplay::Flushed::failed) return false;
    const bool blocked = flushed == WaylandDisplay::Flushed::blocked;
    if (blocked != writing) {
        writing = blocked;
        loop.changeEvents(display->fd(),
                          windows::EventLoop::readable | (blocked ? windows::EventLoop::writable : 0));
    }
    return true;
}

void ForeignToplevelSource::Live::onReady() {
    if (writing && !flush()) {
        fail();
        return;
    }
    if (!display->readAndDispatch(owners.watchedOwners())) {
        if (auto bound = display->overLimit()) {
            overLimit(*bound);
        } else {
            fail();
        }
        return;
    }
    afterEvents();
}

void ForeignToplevelSource::Live::afterEvents() {
    if (toplevels->overflowed()) {
        overLimit("more than " + std::to_string(windows::maxToplevels) + " toplevels");
        return;
    }
    const bool answered = std::exchange(syncAnswered, false);
    if (answered && syncFor == SyncFor::registry) {
        if (!toplevels->listening()) {
            noList();
            return;
        }
        // The toplevels the compositor announces on binding, each with its
        // done, all come before the answer to this.
        sendSync(SyncFor::toplevels);
    } else if (answered) {
        listed = true;
    }
    // The compositor ended the list.
    if (listed && !toplevels->listening()) {
        noList();
        return;
    }
    const auto changes = toplevels->takeChanges();
    for (const std::string& appId : changes.appIds) owners.forget(appId);
    if (listed && (answered || (following && changes.any))) publish();
    if (!flush()) fail();
}

void ForeignToplevelSource::Live::publish() {
    const std::vector<Toplevel> list = toplevels->toplevels();
    std::set<std::string> appIds;
    for (const Toplevel& toplevel : list) {
        if (toplevel.appId && !toplevel.appId->empty()) appIds.insert(*toplevel.appId);
    }
    const std::map<std::string, pid_t> ownerOf = owners.ownersOf(appIds);
    std::vector<WindowEntry> entries;
    entries.reserve(list.size());
    for (const Toplevel& toplevel : list) {
        auto owner = toplevel.appId ? ownerOf.find(*toplevel.appId) : ownerOf.end();
        std::optional<std::int64_t> pid;
        if (owner != ownerOf.end()) pid = owner->second;
        entries.push_back(windows::toplevelEntry(toplevel.title, pid, toplevel.appId));
    }
    copy.listed(std::move(entries));
    listing = true;
}

// An owner's application id was forgotten as it ended: while following, the
// copy names whoever owns it now.
void ForeignToplevelSource::Live::ownerEnded() {
    if (following && listed) publish();
}

void ForeignToplevelSource::Live::noList() {
    drop();
    noListUntil = Clock::now() + windows::noToplevelListRetryDelay;
    copy.gone();
}

void ForeignToplevelSource::Live::overLimit(std::string bound) {
    drop();
    brokenBound = bound;
    overLimitUntil = Clock::now() + windows::overLimitRetryDelay;
    copy.brokeBound(std::move(bound));
}

void ForeignToplevelSource::Live::fail() {
    drop();
    copy.gone();
}

void ForeignToplevelSource::Live::drop() {
    if (display) loop.unwatch(display->fd());
    owners.clear();
    release();
}

void ForeignToplevelSource::Live::release() {
    if (sync) wl_callback_destroy(sync);
    sync = nullptr;
    syncAnswered = false;
    toplevels.reset();
    display.reset();
    listed = false;
    writing = false;
    listing = false;
}

ForeignToplevelSource::ForeignToplevelSource(std::function<std::optional<std::string>()> socketPath,
                                             std::shared_ptr<windows::EventLoop> loop, std::string procRoot)
    : loop_(std::move(loop)),
      live_(std::make_shared<Live>(*loop_, std::move(socketPath), std::move(procRoot))) {}

ForeignToplevelSource::~ForeignToplevelSource() {
    loop_->post([live = live_] { live->drop(); });
}

void ForeignToplevelSource::askForList() {
    live_->copy.expectAnswer();
    loop_->post([live = live_] { live->ask(); });
}

void ForeignToplevelSource::followDesktop() {
    if (following_) return;
    following_ = true;
    loop_->post([live = live_] {
        live->following = true;
        live->ask();
    });
}

windows::Reading ForeignToplevelSource::read(windows::Clock::time_point deadline) {
    if (following_) {
        auto& copy = live_->copy;
        bool ask = false;
        if (!live_->listing) {
            // Without a kept list, the list is asked for now, as a one-shot
            // listing does, unless an earlier question is still out or there
            // is plainly no compositor to ask.
            const auto path = live_->socketPath();
            if (!copy.questionOut() && path && !posix::nothingAt(*path)) {
                copy.expectAnswer();
                ask = true;
            }
        } else {
            ask = copy.checkDue(windows::answerCheckAge);
        }
        if (ask) loop_->post([live = live_] { live->ask(); });
    }
    return live_->copy.read(deadline);
}

}  // namespace sonarel::wayland

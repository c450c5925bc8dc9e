#include "support/virtual_dispatch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "support/console_model.h"

namespace sonarel::testing {
namespace {

// `base` + `offset`; nullopt at or past the end of the clock, a moment that
// never comes (as on the real steady clock).
std::optional<std::int64_t> saturatingAdd(std::int64_t base, std::int64_t offset) {
    if (offset < 0) offset = 0;
    if (offset >= std::numeric_limits<std::int64_t>::max() - base) return std::nullopt;
    return base + offset;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "VirtualDispatch: %s\n", message.c_str());
    std::abort();
}

}  // namespace

struct VirtualDispatch::Queue : DispatchQueue {
    Queue(VirtualDispatch* owner, std::string label, bool serial)
        : owner(owner), name(std::move(label)), serial(serial) {}

    const std::string& label() const override { return name; }
    void async(std::function<void()> work) override {
        if (owner != nullptr) owner->enqueue(*this, std::move(work));
    }
    void sync(std::function<void()> work) override {
        if (owner == nullptr) fail("sync on queue " + name + " after its dispatch was destroyed");
        owner->syncOn(*this, std::move(work));
    }

    VirtualDispatch* owner;
    const std::string name;
    const bool serial;
    int running = 0;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> items;
};

struct VirtualDispatch::Timer : DispatchTimer, std::enable_shared_from_this<Timer> {
    Timer(VirtualDispatch* owner, std::shared_ptr<Queue> queue) : owner(owner), queue(std::move(queue)) {}

    void schedule(std::chrono::milliseconds after, std::chrono::milliseconds every,
                  std::chrono::milliseconds) override {
        if (cancelled || owner == nullptr) return;
        deadline = saturatingAdd(owner->now_, after.count());
        interval = every.count() > 0 ? every.count() : 0;
        scheduled = true;
        ++generation;
        if (resumed) owner->arm(shared_from_this());
    }
    void setEventHandler(std::function<void()> work) override {
        if (!cancelled) handler = std::make_shared<const std::function<void()>>(std::move(work));
    }
    void resume() override {
        if (resumed || cancelled || owner == nullptr) return;
        resumed = true;
        if (scheduled) owner->arm(shared_from_this());
    }
    void cancel() override {
        cancelled = true;
        handler.reset();
        if (owner != nullptr && armedAt) owner->timers_.erase(*armedAt);
        armedAt.reset();
    }

    void fire(std::uint64_t firedGeneration) {
        if (cancelled || firedGeneration != generation) return;
        const auto current = handler;
        if (current && *current) (*current)();
    }

    VirtualDispatch* owner;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<const std::function<void()>> handler;
    std::optional<std::int64_t> deadline;
    std::int64_t interval = 0;
    bool scheduled = false;
    bool resumed = false;
    bool cancelled = false;
    std::uint64_t generation = 0;
    std::optional<std::pair<std::int64_t, std::uint64_t>> armedAt;
};

VirtualDispatch::VirtualDispatch(ConsoleModel* console)
    : console_(console), global_(std::make_shared<Queue>(this, "global", false)) {}

VirtualDispatch::~VirtualDispatch() {
    // Handles may outlive the dispatch: they go inert. Work and timers that
    // never ran are released here.
    auto timers = std::move(timers_);
    timers_.clear();
    for (auto& [key, timer] : timers) timer->owner = nullptr;
    std::vector<std::shared_ptr<Queue>> queues = std::move(queues_);
    queues_.clear();
    queues.push_back(global_);
    std::vector<std::function<void()>> dropped;
    for (auto& queue : queues) {
        queue->owner = nullptr;
        for (auto& item : queue->items) dropped.push_back(std::move(item.second));
        queue->items.clear();
    }
}

std::shared_ptr<DispatchQueue> VirtualDispatch::createSerialQueue(std::string label) {
    // Like a real queue, one whose handles are gone still runs what it holds.
    std::erase_if(queues_, [](const auto& queue) {
        return queue.use_count() == 1 && queue->items.empty() && queue->running == 0;
    });
    auto queue = std::make_shared<Queue>(this, std::move(label), true);
    queues_.push_back(queue);
    return queue;
}

std::shared_ptr<DispatchQueue> VirtualDispatch::globalQueue() { return global_; }

std::shared_ptr<DispatchTimer> VirtualDispatch::createTimer(std::shared_ptr<DispatchQueue> queue) {
    auto own = std::dynamic_pointer_cast<Queue>(queue);
    if (!own || own->owner != this) fail("timer on a queue of another dispatch");
    return std::make_shared<Timer>(this, std::move(own));
}

void VirtualDispatch::main() { throw MainLoopEntered(); }

void VirtualDispatch::enqueue(Queue& queue, std::function<void()> work) {
    queue.items.emplace_back(nextItem_++, std::move(work));
}

// Runs one item with the queue marked busy, so a sync from inside is caught.
void VirtualDispatch::runCounted(Queue& queue, const std::function<void()>& work) {
    ++queue.running;
    struct Done {
        Queue& queue;
        ~Done() { --queue.running; }
    } done{queue};
    work();
}

void VirtualDispatch::syncOn(Queue& queue, std::function<void()> work) {
    if (queue.serial && queue.running > 0) fail("sync on serial queue " + queue.name + " from itself");
    const std::uint64_t order = nextItem_++;
    while (!queue.items.empty() && queue.items.front().first < order) runItem(queue);
    runCounted(queue, work);
}

void VirtualDispatch::runItem(Queue& queue) {
    std::function<void()> work = std::move(queue.items.front().second);
    queue.items.pop_front();
    runCounted(queue, work);
}

std::size_t VirtualDispatch::runUntilIdle() {
    std::size_t ran = 0;
    for (;;) {
        Queue* oldest = nullptr;
        auto consider = [&](Queue& queue) {
            if (queue.items.empty() || (queue.serial && queue.running > 0)) return;
            if (oldest == nullptr || queue.items.front().first < oldest->items.front().first) oldest = &queue;
        };
        consider(*global_);
        // Running an item may create queues, so the list is walked afresh.
        for (const auto& queue : queues_) consider(*queue);
        if (oldest == nullptr) return ran;
        runItem(*oldest);
        ++ran;
    }
}

void VirtualDispatch::advanceBy(std::chrono::milliseconds span) {
    const std::int64_t target =
        saturatingAdd(now_, span.count()).value_or(std::numeric_limits<std::int64_t>::max());
    for (;;) {
        runUntilIdle();
        if (timers_.empty() || timers_.begin()->first.first > target) break;
        auto node = timers_.extract(timers_.begin());
        const std::shared_ptr<Timer> timer = std::move(node.mapped());
        timer->armedAt.reset();
        moveClockTo(node.key().first);
        if (timer->interval > 0) {
            timer->deadline = saturatingAdd(now_, timer->interval);
            arm(timer);
        }
        enqueue(*timer->queue, [timer, generation = timer->generation] { timer->fire(generation); });
    }
    moveClockTo(target);
    runUntilIdle();
}

std::size_t VirtualDispatch::pendingWork() const {
    std::size_t count = global_->items.size();
    for (const auto& queue : queues_) count += queue->items.size();
    return count;
}

std::size_t VirtualDispatch::armedTimers() const { return timers_.size(); }

void VirtualDispatch::arm(const std::shared_ptr<Timer>& timer) {
    if (timer->armedAt) timers_.erase(*timer->armedAt);
    timer->armedAt.reset();
    if (!timer->deadline) return;  // too far away to ever come
    const std::pair<std::int64_t, std::uint64_t> key{*timer->deadline, nextArm_++};
    timers_.emplace(key, timer);
    timer->armedAt = key;
}

void VirtualDispatch::moveClockTo(std::int64_t ms) {
    if (ms <= now_) return;
    const std::int64_t delta = ms - now_;
    now_ = ms;
    if (console_ == nullptr) return;
    // Kept on whole milliseconds plus a half, so that reading it back as
    // milliseconds never lands one below through rounding.
    const double wallMs = std::floor(console_->wallClockSeconds() * 1000.0) + static_cast<double>(delta);
    console_->setWallClockSeconds((wallMs + 0.5) / 1000.0);
}

}  // namespace sonarel::testing

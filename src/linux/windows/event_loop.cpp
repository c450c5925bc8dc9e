#include "linux/windows/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <system_error>

#include "posix/thread_name.h"

namespace sonarel::windows {

EventLoop::~EventLoop() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof(one));
    thread_.join();
}

void EventLoop::startOnce() {
    if (thread_.joinable()) return;
    epoll_ = posix::OwnedFd(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_) throw std::system_error(errno, std::generic_category(), "epoll_create1");
    wake_ = posix::OwnedFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0)
        throw std::system_error(errno, std::generic_category(), "epoll_ctl(ADD eventfd)");
    thread_ = std::thread([this] { run(); });
}

void EventLoop::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        startOnce();
        jobs_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof(one));
}

static_assert(EventLoop::readable == (EPOLLIN | EPOLLRDHUP) && EventLoop::writable == EPOLLOUT);

void EventLoop::postAndWait(std::function<void(std::function<void()> done)> job,
                            std::chrono::milliseconds wait) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    post([job = std::move(job), state] {
        job([state] {
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->changed.notify_all();
        });
    });
    std::unique_lock lock(state->mutex);
    state->changed.wait_for(lock, wait, [&] { return state->done; });
}

bool EventLoop::watch(int fd, std::function<void()> onReady, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) return false;
    watched_[fd] = std::make_shared<std::function<void()>>(std::move(onReady));
    return true;
}

bool EventLoop::changeEvents(int fd, std::uint32_t events) {
    if (!watched_.contains(fd)) return false;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &event) == 0;
}

void EventLoop::unwatch(int fd) {
    if (watched_.erase(fd) == 0) return;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
}

EventLoop::TimerId EventLoop::after(std::chrono::milliseconds delay, std::function<void()> job) {
    const TimerId id = nextTimer_++;
    timers_.emplace(Clock::now() + delay, std::pair{id, std::move(job)});
    return id;
}

void EventLoop::cancel(TimerId timer) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == timer) {
            timers_.erase(it);
            return;
        }
    }
}

int EventLoop::msUntilNextTimer() {
    if (timers_.empty()) return -1;  // nothing due: sleep until a descriptor or post() wakes us
    const auto wait = timers_.begin()->first - Clock::now();
    if (wait <= Clock::duration::zero()) return 0;
    // Rounded up, so that a timer is never run a little early and waited for twice.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void EventLoop::runDueTimers() {
    const auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        auto job = std::move(timers_.begin()->second.second);
        timers_.erase(timers_.begin());
        job();
    }
}

// The wake-up is taken before stopping_ is read: a stop's wake-up taken
// here together with a job's is never missed.
bool EventLoop::runPostedJobs() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(wake_.get(), &count, sizeof(count));
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    return true;
}

void EventLoop::run() {
    posix::nameThisThread("sonarel-windows");
    constexpr int batch = 16;
    epoll_event events[batch];
    for (;;) {
        const int ready = ::epoll_wait(epoll_.get(), events, batch, msUntilNextTimer());
        if (ready < 0 && errno != EINTR) return;  // the epoll descriptor itself failed
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_.get()) {
                if (!runPostedJobs()) return;
                continue;
            }
            // A callback may unwatch its own or another descriptor: the
            // callback is kept alive for its call, and one gone is skipped.
            auto found = watched_.find(fd);
            if (found == watched_.end()) continue;
            auto callback = found->second;
            (*callback)();
        }
        runDueTimers();
    }
}

}  // namespace sonarel::windows

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "posix/owned_fd.h"

namespace sonarel::windows {

// The one thread on which the live window sources follow their desktops:
// it waits in epoll for their descriptors and timers and runs their
// callbacks. Started with the first job handed to it, so a process with no
// live source has no such thread; between events it sleeps without a
// timeout, so an idle desktop costs no wakeups.
//
// post() may be called from any thread. Everything else is called on the
// loop's own thread (from a posted job or a callback), which is the only
// thread that touches the sources' descriptors.
class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = std::uint64_t;

    EventLoop() = default;
    // Stops the thread after the callback under way; jobs not yet run are dropped.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs `job` on the loop's thread, soon, in the order posted.
    void post(std::function<void()> job);

    // Posts `job` and waits, at most `wait`, until it calls the `done` it is
    // given (on the loop, at once or from a later callback). For the end of
    // the process, from another thread: a stuck desktop costs only `wait`.
    void postAndWait(std::function<void(std::function<void()> done)> job, std::chrono::milliseconds wait);

    // Calls `onReady` whenever `fd` is ready for `events` (epoll flags; by
    // default readable or hung up), or has failed, until unwatch(fd). False
    // when epoll refuses the descriptor.
    bool watch(int fd, std::function<void()> onReady, std::uint32_t events = readable);
    // What a watched descriptor is waited for from now on, e.g. readable
    // | writable while a connection has output queued.
    bool changeEvents(int fd, std::uint32_t events);
    void unwatch(int fd);

    static constexpr std::uint32_t readable = 0x001 | 0x2000;  // EPOLLIN | EPOLLRDHUP
    static constexpr std::uint32_t writable = 0x004;           // EPOLLOUT

    // Runs `job` once, `delay` from now, unless cancelled first.
    TimerId after(std::chrono::milliseconds delay, std::function<void()> job);
    void cancel(TimerId timer);

private:
    void startOnce();  // with mutex_ held
    void run();
    int msUntilNextTimer();
    void runDueTimers();
    // Runs the jobs posted so far; false once the loop is stopping.
    bool runPostedJobs();

    std::mutex mutex_;  // guards jobs_, stopping_ and the start
    std::vector<std::function<void()>> jobs_;
    bool stopping_ = false;
    posix::OwnedFd epoll_;
    posix::OwnedFd wake_;  // an eventfd: post() and the destructor wake the thread with it
    std::thread thread_;

    // Only on the loop's thread.
    std::map<int, std::shared_ptr<std::function<void()>>> watched_;
    std::multimap<Clock::time_point, std::pair<TimerId, std::function<void()>>> timers_;
    TimerId nextTimer_ = 1;
};

}  // namespace sonarel::windows

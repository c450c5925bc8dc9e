#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "posix/local_socket.h"

namespace sonarel::posix {

// Runs one job at a time on a thread of its own, started with the first job,
// for a library call that has no timeout of its own: the caller waits for the
// job at most until a deadline and then goes its way, while the job finishes
// whenever it can. A job that never returns costs its caller that one
// deadline; later runs are refused at once until it has returned.
class DeadlineWorker {
public:
    enum class Outcome {
        done,     // the job ran and returned before the deadline
        missed,   // the deadline passed first; the job goes on alone
        started,  // not waited for; the job runs in the background
        busy,     // an earlier job has not returned yet: this one did not run
    };

    DeadlineWorker();
    // Does not wait for a job under way: its thread ends once the job returns.
    ~DeadlineWorker();
    DeadlineWorker(const DeadlineWorker&) = delete;
    DeadlineWorker& operator=(const DeadlineWorker&) = delete;

    // Runs `job` on the worker's thread and waits until it returns or
    // `deadline` passes; without a deadline, returns `started` at once.
    Outcome run(std::function<void()> job, std::optional<Deadline> deadline);

    // Waits until the job under way, if any, returns or `deadline` passes:
    // `done` when no job is under way by then, else `missed`.
    Outcome wait(Deadline deadline);

    // A job is under way.
    bool busy() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace sonarel::posix

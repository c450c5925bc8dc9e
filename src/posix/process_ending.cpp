#include "posix/process_ending.h"

#include <unistd.h>

namespace sonarel::posix {

void ProcessEnding::runBeforeEnd(std::function<void()> cleanup) {
    std::lock_guard lock(mutex_);
    cleanup_ = std::move(cleanup);
}

bool ProcessEnding::begin() {
    std::function<void()> cleanup;
    {
        std::lock_guard lock(mutex_);
        if (begun_) return ender_ == std::this_thread::get_id();
        begun_ = true;
        ender_ = std::this_thread::get_id();
        cleanup = cleanup_;
    }
    if (cleanup) cleanup();
    return true;
}

void ProcessEnding::enter() {
    if (begin()) return;
    for (;;) ::pause();
}

}  // namespace sonarel::posix

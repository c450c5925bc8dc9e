#include "output/diagnostic_gate.h"

namespace sonarel {

DiagnosticGate::DiagnosticGate(Sink write) : write_(std::move(write)) {}

DiagnosticGate::Sink DiagnosticGate::topic() {
    std::lock_guard lock(mutex_);
    const std::size_t topic = topics_++;
    return [this, topic](std::string_view message) { take(topic, message); };
}

DiagnosticGate::Sink DiagnosticGate::notes() {
    return [this](std::string_view message) { take(std::nullopt, message); };
}

void DiagnosticGate::take(std::optional<std::size_t> topic, std::string_view message) {
    std::unique_lock lock(mutex_);
    switch (state_) {
        case State::holding:
            if (topic) {
                std::erase_if(held_, [topic](const auto& entry) { return entry.first == topic; });
            } else if (heldNotes_ == heldNotesLimit) {
                return;
            } else {
                ++heldNotes_;
            }
            held_.emplace_back(topic, message);
            return;
        case State::dropping:
            return;
        case State::passing:
            break;
    }
    lock.unlock();
    write_(message);
}

void DiagnosticGate::open(RunMode mode) {
    std::lock_guard lock(mutex_);
    if (state_ != State::holding) return;
    // Written with the lock held: a message that arrives meanwhile waits,
    // and so comes after the ones it may supersede.
    if (mode == RunMode::monitoring) {
        for (const auto& [topic, message] : held_) write_(message);
    }
    held_.clear();
    held_.shrink_to_fit();
    heldNotes_ = 0;
    state_ = mode == RunMode::monitoring ? State::passing : State::dropping;
}

}  // namespace sonarel

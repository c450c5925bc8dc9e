#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace sonarel {

// Stands between the backings and the diagnostic writer, so that the
// banner is the first diagnostic after those of the command line, and a
// one-shot run writes nothing else.
//
// Until `open`, messages are held. A topic keeps only its latest, since a
// backing's later message (a source answered, the server is back)
// describes its state anew; a notes sink keeps each of its messages (up to
// heldNotesLimit), since each tells of something else. `open` with monitoring writes the held messages
// in the order they came and lets later ones straight through; `open` with
// one-shot drops them, and every later one. Only the first `open` counts.
// Callable from any thread.
class DiagnosticGate {
public:
    using Sink = std::function<void(std::string_view message)>;

    explicit DiagnosticGate(Sink write);

    DiagnosticGate(const DiagnosticGate&) = delete;
    DiagnosticGate& operator=(const DiagnosticGate&) = delete;

    // A sink for the messages of one topic (one backing's state). The gate
    // must outlive it.
    Sink topic();
    // A sink whose messages each stand on their own (one recording each, say).
    Sink notes();

    void open(RunMode mode);

private:
    enum class State { holding, passing, dropping };

    static constexpr std::size_t heldNotesLimit = 64;

    void take(std::optional<std::size_t> topic, std::string_view message);

    Sink write_;
    std::mutex mutex_;
    State state_ = State::holding;
    std::size_t topics_ = 0;
    // Oldest first: at most one per topic, and notes (no topic).
    std::vector<std::pair<std::optional<std::size_t>, std::string>> held_;
    std::size_t heldNotes_ = 0;
};

}  // namespace sonarel

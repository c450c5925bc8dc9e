#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "output/event.h"
#include "output/json_writer.h"
#include "platform/console.h"
#include "platform/dispatch.h"

namespace sonarel {

// Largest serialized event, in bytes without the line feed, written untrimmed.
constexpr std::int64_t lineBudgetBytes = 196608;

// The helper's output: events on standard output, one JSON object per line,
// and diagnostic lines on standard error.
class EventStream {
public:
    EventStream(Console& console, Dispatch& dispatch);

    // Serializes the event, trims it when over budget, and returns once the
    // line has been written and flushed, or the event dropped.
    void emit(const EventDict& event);

    // Writes "[Sonarel] " + message + "\n" to standard error, on this thread,
    // in one write. The message is shown as one line: its control characters
    // and ill-formed bytes are escaped (see oneLine), so outside text in it
    // (an argument, a server's name) can neither end the line early nor pass
    // as another program's line.
    void diag(std::string_view message);

    // Wall-clock milliseconds since 1970-01-01 UTC.
    std::int64_t nowMs();

private:
    DispatchQueue& outputQueue();

    Console& console_;
    Dispatch& dispatch_;
    std::once_flag outputQueueOnce_;
    std::shared_ptr<DispatchQueue> outputQueue_;
};

}  // namespace sonarel

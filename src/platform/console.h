#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonarel {

// What every line on standard error begins with.
inline constexpr std::string_view diagnosticPrefix = "[Sonarel] ";

// The process's own terminal-side facts: its argument vector, its two output
// streams and the wall clock.
class Console {
public:
    virtual ~Console() = default;

    // The argument vector, element 0 (the program path) included. Every
    // argument is valid UTF-8: invalid bytes have become U+FFFD.
    virtual std::vector<std::string> arguments() = 0;

    // Writes the bytes whole (looping over partial writes) and flushes.
    // A vanished reader of standard output ends the process as the
    // broken-pipe signal's default action does, whether or not that signal
    // is ignored; other failures lose the line and are said on standard
    // error. Failures of standard error are ignored.
    virtual void writeOut(std::string_view bytes) = 0;
    virtual void writeErr(std::string_view bytes) = 0;

    // Wall-clock time in seconds since 1970-01-01 00:00:00 UTC, with fraction.
    virtual double wallClockSeconds() = 0;
};

}  // namespace sonarel

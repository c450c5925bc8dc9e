#pragma once

#include <optional>
#include <string>
#include <vector>

#include "linux/windows/window_source.h"

namespace sonarel::windows {

// How diagnostics name a source and what its outage costs.
struct HealthWording {
    std::string subject;  // e.g. "X display :0", "sway IPC"
    // What is lost while the source gives no list, e.g. "no window titles
    // until it answers"; while a frozen desktop's last list stands, that is
    // said instead.
    std::string withoutList = "its windows are left out until it answers";
};

// Turns what one source reads into the windows a listing takes, holding
// every source to maxWindowsPerSource, and says once per change how the
// source stands: "<subject> unreachable (<why>); <cost>" when a source that
// had answered stops answering, "<subject> over a limit (<why>); asked again
// in 10 s", and "<subject> back" when it answers after either was said. The
// first answer, or the first failure, is taken silently: the greeting and
// the "windows:" diagnostic already say what answers at start.
class SourceHealth {
public:
    SourceHealth(HealthWording wording, Diagnostic diagnostic);

    std::optional<std::vector<WindowEntry>> windowsOf(Reading reading);

private:
    enum class Standing { unknown, answering, unreachable, overLimit };

    void unreachable(const std::string& why, const std::string& cost);
    void overLimit(const std::string& why);
    void answering();
    void say(const std::string& message);

    HealthWording wording_;
    Diagnostic diagnostic_;
    Standing standing_ = Standing::unknown;
    bool saidDown_ = false;  // "unreachable" or "over a limit" was said since the last answer
};

}  // namespace sonarel::windows

#include "linux/windows/source_health.h"

#include <chrono>
#include <utility>

#include "linux/windows/source_limits.h"

namespace sonarel::windows {

namespace {

constexpr const char* lastListStands = "its last windows stand until it answers";

}  // namespace

SourceHealth::SourceHealth(HealthWording wording, Diagnostic diagnostic)
    : wording_(std::move(wording)), diagnostic_(std::move(diagnostic)) {}

std::optional<std::vector<WindowEntry>> SourceHealth::windowsOf(Reading reading) {
    if (reading.windows && reading.windows->size() > maxWindowsPerSource) {
        reading.windows.reset();
        reading.overLimit = "more than " + std::to_string(maxWindowsPerSource) + " windows";
    }
    if (!reading.overLimit.empty()) {
        overLimit(reading.overLimit);
        return std::nullopt;
    }
    if (!reading.windows) {
        unreachable(reading.notAnswering.empty() ? "connection refused or lost" : reading.notAnswering,
                    wording_.withoutList);
        return std::nullopt;
    }
    if (reading.notAnswering.empty()) {
        answering();
    } else {
        unreachable(reading.notAnswering, lastListStands);
    }
    return std::move(reading.windows);
}

void SourceHealth::unreachable(const std::string& why, const std::string& cost) {
    if (standing_ == Standing::answering) {
        say(wording_.subject + " unreachable (" + why + "); " + cost);
        saidDown_ = true;
    }
    // A source over a limit that then gives nothing is still over it, until it answers.
    if (standing_ != Standing::overLimit) standing_ = Standing::unreachable;
}

void SourceHealth::overLimit(const std::string& why) {
    if (standing_ != Standing::overLimit) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(overLimitRetryDelay).count();
        say(wording_.subject + " over a limit (" + why + "); asked again in " + std::to_string(seconds) +
            " s");
        saidDown_ = true;
    }
    standing_ = Standing::overLimit;
}

void SourceHealth::answering() {
    if (saidDown_) say(wording_.subject + " back");
    saidDown_ = false;
    standing_ = Standing::answering;
}

void SourceHealth::say(const std::string& message) {
    if (diagnostic_) diagnostic_(message);
}

}  // namespace sonarel::windows

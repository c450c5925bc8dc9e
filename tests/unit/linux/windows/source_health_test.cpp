/*
 * Feeds runs of readings to a SourceHealth and checks two results: which readings give the
 * listings a list, and which messages are said. The small builders below make the four kinds of
 * reading: a list, a list from a desktop that stopped answering, nothing, and a limit exceeded.
 * The order within a run matters, because what is said about a reading depends on those before it.
 */
#include "linux/windows/source_health.h"

#include <gtest/gtest.h>

#include "linux/windows/source_limits.h"
#include "support/window_list_model.h"

namespace sonarel::windows {
namespace {

Reading listing(std::size_t windows) {
    Reading reading;
    // Makes the list present before it is filled, so that listing(0) would be an answer without
    // windows and not a missing one.
    reading.windows.emplace();
    for (std::size_t i = 0; i < windows; ++i)
        reading.windows->push_back(testing::WindowListModel::window(1, "W"));
    return reading;
}

Reading frozen(std::size_t windows) {
    Reading reading = listing(windows);
    // The list stays in place beside the reason, which is what lets the last windows stand.
    reading.notAnswering = "no answer within 250 ms";
    return reading;
}

Reading nothing() { return Reading{}; }

Reading over(std::string bound) {
    Reading reading;
    reading.overLimit = std::move(bound);
    return reading;
}

// Each case is a run of readings, what the listings took from them, and what
// was said on the way.
TEST(SourceHealth, SaysOncePerChangeHowASourceStands) {
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        std::vector<bool> gotList;
        std::vector<std::string> said;
    };
    const std::string subject = "sway IPC";
    // Silence at the start is not reported, but a limit exceeded at the start is. While over a
    // limit, an empty reading in between neither changes the message nor lets the same limit be
    // said again. The bound itself is allowed: 1025 windows give no list, 1024 do.
    const Case cases[] = {
        {"a first failure is taken silently", {nothing(), nothing(), listing(1)}, {false, false, true}, {}},
        {"lost after answering, then back",
         {listing(1), nothing(), nothing(), listing(1)},
         {true, false, false, true},
         {"sway IPC unreachable (connection refused or lost); its windows are left out until it answers",
          "sway IPC back"}},
        {"a frozen desktop's last list stands",
         {listing(2), frozen(2), frozen(2), listing(2)},
         {true, true, true, true},
         {"sway IPC unreachable (no answer within 250 ms); its last windows stand until it answers",
          "sway IPC back"}},
        {"over a limit once, however long, and back",
         {listing(1), over("reply over 1048576 bytes"), nothing(), over("reply over 1048576 bytes"),
          listing(1)},
         {true, false, false, false, true},
         {"sway IPC over a limit (reply over 1048576 bytes); asked again in 10 s", "sway IPC back"}},
        {"too many windows is over a limit",
         {listing(maxWindowsPerSource + 1), listing(maxWindowsPerSource)},
         {false, true},
         {"sway IPC over a limit (more than 1024 windows); asked again in 10 s", "sway IPC back"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> said;
        // Built anew per case, as the health carries its state from one reading to the next.
        SourceHealth health({subject}, [&](std::string_view message) { said.emplace_back(message); });
        std::vector<bool> got;
        for (const Reading& reading : c.readings) got.push_back(health.windowsOf(reading).has_value());
        EXPECT_EQ(got, c.gotList);
        EXPECT_EQ(said, c.said);
    }
}

}  // namespace
}  // namespace sonarel::windows

/*
 * Checks how a LiveCopy answers reads while its desktop reports, stays silent, goes away or
 * exceeds a limit. The first two tests move a virtual clock by hand, so ages and deadlines are
 * exact; the other two use the real clock, because a read may block there. expectAnswer puts a
 * question out, and listed, answered, gone or brokeBound then settles it, which decides whether a
 * later read has to wait.
 */
#include "linux/windows/live_copy.h"

#include <gtest/gtest.h>

#include <thread>

#include "linux/windows/source_limits.h"
#include "support/window_list_model.h"

namespace sonarel::windows {
namespace {

using namespace std::chrono_literals;

// A copy on a clock the test moves by hand.
struct CopyOnVirtualTime {
    Clock::time_point now = Clock::time_point{} + 1h;
    // The clock lambda holds this, so a CopyOnVirtualTime must stay where it was built.
    LiveCopy copy{[this] { return now; }};

    // A listing that waits for nothing.
    Reading listing() { return copy.read(Clock::now()); }
};

TEST(LiveCopy, AQuietDesktopIsAskedWhetherItAnswersOnlyWhileListingsFollowACall) {
    struct Case {
        const char* name;
        std::chrono::milliseconds sinceHeard;
        std::chrono::milliseconds sinceListing;  // 0: no listing yet
        bool due;
    };
    const Case cases[] = {
        {"heard from lately", answerCheckAge / 2, 500ms, false},
        {"quiet, reports every 500 ms", answerCheckAge, 500ms, true},
        {"quiet, an idle helper's heartbeat", 10s, 10s, false},
        {"quiet, no listing yet", 10s, 0ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyOnVirtualTime t;
        t.copy.listed({});
        if (c.sinceListing > 0ms) {
            // Places the listing between the last report and now: with 10 s and 10 s the clock
            // first moves by 0, so the listing comes at the very moment of the report.
            t.now += c.sinceHeard - c.sinceListing;
            t.listing();
            t.now += c.sinceListing;
        } else {
            t.now += c.sinceHeard;
        }
        EXPECT_EQ(t.copy.checkDue(answerCheckAge), c.due);
        // A true checkDue puts the question out itself, which is why the next call gives false
        // although the clock has not moved.
        EXPECT_EQ(t.copy.questionOut(), c.due);
        EXPECT_FALSE(t.copy.checkDue(answerCheckAge)) << "one question at a time";
    }
}

TEST(LiveCopy, AQuestionLeftUnansweredMakesTheDesktopNotAnsweringWhileItsListStands) {
    CopyOnVirtualTime t;
    t.copy.listed({testing::WindowListModel::window(7, "Call")});
    t.copy.expectAnswer();
    // The limit is exact: 1 ms before sourceDeadline the desktop still counts as answering, at
    // sourceDeadline it no longer does.
    t.now += sourceDeadline - 1ms;
    EXPECT_EQ(t.listing().notAnswering, "");
    t.now += 1ms;
    const Reading frozen = t.listing();
    EXPECT_EQ(frozen.notAnswering, "no answer within 250 ms");
    ASSERT_TRUE(frozen.windows);
    EXPECT_EQ(frozen.windows->size(), 1u);
    t.copy.answered();
    EXPECT_EQ(t.listing().notAnswering, "");
}

TEST(LiveCopy, AReadWaitsForTheAnswerItExpectsUntilItsDeadlineOnly) {
    LiveCopy copy;
    copy.expectAnswer();
    std::thread loop([&] {
        std::this_thread::sleep_for(20ms);
        copy.listed({testing::WindowListModel::window(7, "Call")});
    });
    // The 20 s are an upper limit; listed, called on the other thread, has to end the wait.
    const Reading answered = copy.read(Clock::now() + 20s);
    loop.join();
    ASSERT_TRUE(answered.windows);
    EXPECT_EQ(answered.windows->size(), 1u);

    copy.expectAnswer();
    const auto start = Clock::now();
    copy.read(start + 30ms);
    EXPECT_GE(Clock::now() - start, 30ms);
    // The wait is over: a later read waits only for a question expected anew.
    const auto again = Clock::now();
    copy.read(again + 20s);
    EXPECT_LT(Clock::now() - again, 10s);
}

TEST(LiveCopy, GoneAndOverALimitGiveNoListAndSettleTheQuestion) {
    LiveCopy copy;
    copy.listed({testing::WindowListModel::window(7, "Call")});
    copy.expectAnswer();
    copy.gone("the desktop runs without our extension");
    Reading gone = copy.read(Clock::now() + 20s);
    EXPECT_FALSE(gone.windows);
    EXPECT_EQ(gone.missing, "the desktop runs without our extension");
    EXPECT_FALSE(copy.questionOut());

    copy.expectAnswer();
    copy.brokeBound("reply over 1048576 bytes");
    Reading over = copy.read(Clock::now() + 20s);
    EXPECT_FALSE(over.windows);
    EXPECT_EQ(over.overLimit, "reply over 1048576 bytes");
    // The reason given by gone must not outlive the newer one, so a reading does not report both.
    EXPECT_EQ(over.missing, "");
}

}  // namespace
}  // namespace sonarel::windows

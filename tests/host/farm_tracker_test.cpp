// The farm's follower: retries, giving up, and the progress line.
#include "host/farm/farm_tracker.h"

#include <gtest/gtest.h>

namespace vellara::host {
namespace {

TEST(FarmTracker, AFailedSegmentRunsAgainUpToTheRetries) {
    struct Case { int32_t retries; int failures; bool givesUp; };
    constexpr Case kCases[] = {{0, 1, true}, {1, 1, false}, {1, 2, true}, {3, 3, false}, {3, 4, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.retries << " retries, " << c.failures << " failures");
        FarmTracker t(3, c.retries);
        for (int32_t k = 0; k < 3; ++k) t.started(k, 0);
        t.finished(0, true, 1);
        bool gaveUp = false;
        for (int f = 0; f < c.failures && !gaveUp; ++f) {
            const bool again = t.finished(1, false, 2 + f);
            gaveUp = !again;
            if (again) {
                EXPECT_EQ(t.state(1), SegmentState::Waiting);
                t.started(1, 2 + f);
            }
        }
        EXPECT_EQ(gaveUp, c.givesUp);
        EXPECT_EQ(t.failedForGood(), c.givesUp ? 1 : -1);
        if (!c.givesUp) t.finished(1, true, 10);
        t.finished(2, true, 10);
        EXPECT_EQ(t.allDone(), !c.givesUp);
    }
}

TEST(FarmTracker, AnAttemptNeverSeenRunningStillCounts) {
    // A scheduler may run and end a segment between two looks at its queue.
    FarmTracker t(1, 1);
    EXPECT_TRUE(t.finished(0, false, 1));
    EXPECT_FALSE(t.finished(0, false, 2));
    EXPECT_EQ(t.failedForGood(), 0);
}

TEST(FarmTracker, ProgressCountsStatesAndTheTimeLeft) {
    FarmTracker t(8, 1);
    EXPECT_EQ(formatFarmProgress(t.progress(0)), "segments: 0 done, 0 failed, 0 running, 8 waiting");
    for (int32_t k = 0; k < 4; ++k) t.started(k, 100);
    t.finished(0, true, 110);
    t.finished(1, true, 120);
    t.finished(2, false, 120);  // runs again: waiting
    // Two of eight done in 20 s: six more at that rate take 60 s.
    const FarmProgress p = t.progress(120);
    EXPECT_EQ(p.done, 2);
    EXPECT_EQ(p.running, 1);
    EXPECT_EQ(p.waiting, 5);
    EXPECT_DOUBLE_EQ(p.secondsLeft, 60);
    EXPECT_EQ(formatFarmProgress(p), "segments: 2 done, 0 failed, 1 running, 5 waiting (1 run again); about 1 min 0 s left");
    FarmProgress soon = p;
    soon.retried = 0;
    soon.secondsLeft = 4.4;
    EXPECT_EQ(formatFarmProgress(soon), "segments: 2 done, 0 failed, 1 running, 5 waiting; about 4 s left");
    // Nothing is left once every segment is done.
    FarmTracker one(1, 0);
    one.started(0, 0);
    one.finished(0, true, 5);
    EXPECT_EQ(one.progress(5).secondsLeft, -1);
}

}  // namespace
}  // namespace vellara::host

// Which input frame every output frame shows.
#include "host/frame_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellara::host {
namespace {

TEST(FramePlan, NearestFrame) {
    struct Case { double seconds, rate; int64_t frame; };
    constexpr Case kCases[] = {
        {0.0, 30, 0},           {-1.0, 30, 0},        {0.5 / 30, 30, 0},   // half a frame stays
        {0.51 / 30, 30, 1},     {1.0, 30, 30},        {1.0 + 0.4 / 30, 30, 30},
        {1.0 + 0.6 / 30, 30, 31}, {2.002, 30000.0 / 1001, 60}, {0.32, 25, 8}, {0.3, 25, 7},
        {1.0, 0, 0},            {NAN, 30, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(nearestFrameIndex(c.seconds, c.rate), c.frame);
    }
}

TEST(FramePlan, GetFrameAtIsAskedForTheFrameBefore) {
    // getFrameAt shows the frame after the one nearest the time it is given, so frame 0 is
    // kept from the open instead.
    EXPECT_DOUBLE_EQ(getFrameAtTimeFor(30, 30.0), 29.0 / 30.0);
    EXPECT_DOUBLE_EQ(getFrameAtTimeFor(1, 25.0), 0.0);
    EXPECT_EQ(firstFrameRead(0), FirstFrame::AsOpened);
    EXPECT_EQ(firstFrameRead(1), FirstFrame::FrameAt);
    EXPECT_EQ(firstFrameRead(15), FirstFrame::FrameAt);
}

TEST(FramePlan, Advance) {
    struct Case { int64_t shown, target; bool inStep; int64_t skipped; bool upload, seek; double at; };
    constexpr Case kCases[] = {
        {4, 5, true, 0, true, false, 0},  {4, 6, true, 1, true, false, 0},
        {4, 4, true, 0, false, false, 0}, {4, 3, true, 0, false, false, 0},
        {0, 5, true, 4, true, false, 0},
        // After the open's frame 0 the reader is past frame 1: the next frame needs a seek.
        {0, 1, false, 0, true, true, 0.0}, {0, 2, false, 0, true, true, 1.0 / 30},
        {0, 0, false, 0, false, false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.shown << " -> " << c.target);
        Advance a = advanceBetween(c.shown, c.target, 30.0, c.inStep);
        EXPECT_EQ(a.skipped, c.skipped);
        EXPECT_EQ(a.upload, c.upload);
        EXPECT_EQ(a.seek, c.seek);
        EXPECT_DOUBLE_EQ(a.seekTime, c.at);
    }
}

TEST(FramePlan, EqualRatesStepInLockWithoutDropOrRepeat) {
    struct Case { const char* name; double start; double shift1; bool half; int64_t first0, first1; };
    const Case kCases[] = {
        {"plain", 0.0, 0.0, false, 0, 0},
        {"start", 1.0, 0.0, false, 30, 30},
        {"shift", 0.0, 0.25, false, 0, 7},  // 7.5 frames: exactly half keeps the earlier
        {"start+shift", 0.5, 0.1, false, 15, 18},
        {"half rate", 0.0, 0.2, true, 0, 6},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FramePlan plan({{30, 10, c.start}, {30, 10, c.start + c.shift1}}, c.half);
        const int64_t step = c.half ? 2 : 1;
        EXPECT_EQ(plan.step(), step);
        EXPECT_DOUBLE_EQ(plan.outputRate(), 30.0 / step);
        EXPECT_FALSE(plan.ratesDiffer());
        EXPECT_EQ(plan.frameFor(0, 0), c.first0);
        EXPECT_EQ(plan.frameFor(1, 0), c.first1);
        for (int64_t j = 1; j < 50; ++j)
            for (int32_t i = 0; i < 2; ++i)
                ASSERT_EQ(plan.frameFor(i, j) - plan.frameFor(i, j - 1), step) << i << " " << j;
    }
}

TEST(FramePlan, ShiftOfExactlyHalfAFrameKeepsTheEarlierFrame) {
    FramePlan plan({{30, 10, 0}, {30, 10, 0.5 / 30}}, false);
    EXPECT_EQ(plan.frameFor(1, 0), 0);
}

TEST(FramePlan, OtherRatesFollowInputZerosTimeLine) {
    // Input 1 at 25 frames a second under an output at 30: each output frame shows its
    // frame nearest that time, so some frames repeat and none is skipped.
    FramePlan plan({{30, 4, 0}, {25, 4, 0.2}}, false);
    EXPECT_TRUE(plan.ratesDiffer());
    EXPECT_EQ(plan.frameFor(1, 0), 5);
    for (int64_t j = 0; j < 100; ++j) {
        const double t = 0.2 + j / 30.0;
        const int64_t f = plan.frameFor(1, j);
        EXPECT_LE(std::abs(f / 25.0 - t), 0.5 / 25 + 1e-9) << j;
        if (j > 0) {
            const int64_t d = f - plan.frameFor(1, j - 1);
            EXPECT_TRUE(d == 0 || d == 1) << j;
        }
    }
    // A faster input skips frames: 60 under 30 advances two at a time.
    FramePlan fast({{30, 4, 0}, {60, 4, 0}}, false);
    for (int64_t j = 1; j < 20; ++j) EXPECT_EQ(fast.frameFor(1, j) - fast.frameFor(1, j - 1), 2);
}

TEST(FramePlan, OutputEndsWhenTheFirstInputRunsOut) {
    struct Case { const char* name; double d0, d1, start, shift1; bool half; int64_t frames; };
    const Case kCases[] = {
        {"2 s at 30", 2, 2, 0, 0, false, 60},
        {"shorter second input", 2, 1.5, 0, 0, false, 45},
        {"start 1 s", 2, 2, 1, 0, false, 30},
        {"shifted input", 2, 2, 0, 0.5, false, 45},
        {"half rate", 2, 2, 0, 0, true, 30},
        {"half rate odd", 2, 1.9, 0, 0, true, 29},  // frames 0..56: 0, 2, .., 56
        {"start past the end", 2, 2, 3, 0, false, 0},
        {"unknown duration", 2, 0, 0, 0, false, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FramePlan plan({{30, c.d0, c.start}, {30, c.d1, c.start + c.shift1}}, c.half);
        EXPECT_EQ(plan.expectedOutputFrames(), c.frames);
    }
    FramePlan mixed({{30, 2, 0}, {25, 1, 0}}, false);
    // Input 1's last frame (24, at 0.96 s) is the nearest one up to 0.98 s: output frame 29.
    EXPECT_EQ(mixed.expectedOutputFrames(), 30);
}

TEST(FramePlan, ASegmentStartsWhereTheWholePlanIsAtItsFirstFrame) {
    // Equal rates, half rate with a shifted input, and a slower input that repeats frames:
    // frame j of a plan started at `first` is frame first + j of the whole plan.
    struct Case { const char* name; std::vector<InputTiming> inputs; bool half; };
    const Case kCases[] = {
        {"equal rates", {{30, 4, 0.2}, {30, 4, 0.35}}, false},
        {"half rate", {{30, 4, 0}, {30, 4, 0.25}}, true},
        {"slower input", {{30, 4, 0}, {24, 4, 0.1}, {60, 4, 0}}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const FramePlan whole(c.inputs, c.half);
        const int64_t total = whole.expectedOutputFrames();
        ASSERT_GT(total, 20);
        for (int64_t first : {int64_t{0}, int64_t{1}, int64_t{17}, total - 1}) {
            FramePlan segment(c.inputs, c.half);
            segment.startAt(first);
            EXPECT_EQ(segment.expectedOutputFrames(), total - first) << first;
            for (int32_t i = 0; i < segment.inputCount(); ++i)
                for (int64_t j = 0; first + j < total; ++j)
                    ASSERT_EQ(segment.frameFor(i, j), whole.frameFor(i, first + j)) << first << " " << i << " " << j;
        }
        FramePlan beyond(c.inputs, c.half);
        beyond.startAt(total + 5);
        EXPECT_EQ(beyond.expectedOutputFrames(), 0);
    }
}

}  // namespace
}  // namespace vellara::host

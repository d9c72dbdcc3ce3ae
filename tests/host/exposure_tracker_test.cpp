// The exposure follower: estimates followed with a bounded change from frame to frame, the
// modes that never move, and the sets read before the first frame.
#include "host/exposure_tracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellara::host {
namespace {

TEST(ExposureTracker, FollowsARampWithBoundedSteps) {
    // Camera 1's estimate ramps from 1.0 to 0.75 over 90 frames (its exposure rising), then
    // holds; estimates arrive only when the tracker asks.
    ExposureTracker t(ExposureMode::Auto, 2);
    t.start({1, 1, 1, 1, 1, 1});
    std::vector<float> previous;
    double worstLag = 0;
    for (int64_t f = 0; f < 150; ++f) {
        const float truth = float(1.0 - 0.25 * std::min<int64_t>(f, 90) / 90.0);
        if (t.wantsEstimate(f)) t.setTarget({1, 1, 1, truth, truth, truth});
        const std::vector<float> g = t.next();
        if (!previous.empty()) {
            for (size_t i = 0; i < g.size(); ++i)
                ASSERT_LE(std::fabs(g[i] - previous[i]), kMaxStep * previous[i] + 1e-7) << "frame " << f;
        }
        worstLag = std::max(worstLag, double(std::fabs(g[3] - truth) / truth));
        previous = g;
    }
    EXPECT_LT(worstLag, 0.025);                     // followed within 2.5% while it ramps
    EXPECT_NEAR(previous[3], 0.75f, 0.75f * 0.002f);  // and settled after
    EXPECT_FLOAT_EQ(previous[0], 1.0f);
    EXPECT_FLOAT_EQ(t.lowest(3), previous[3]);
    EXPECT_FLOAT_EQ(t.highest(3), 1.0f);
}

TEST(ExposureTracker, AJumpInTheEstimateIsSpreadOverFrames) {
    ExposureTracker t(ExposureMode::Auto, 1);
    t.start({1, 1, 1});
    t.next();
    t.setTarget({1.5f, 1.5f, 1.5f});
    float g = 1;
    int frames = 0;
    while (g < 1.499f && frames < 1000) {
        const float before = g;
        g = t.next()[0];
        ASSERT_LE(g - before, kMaxStep * before + 1e-7);
        ++frames;
    }
    EXPECT_GT(frames, 60);  // log(1.5) / log(1.005) frames at the least
    EXPECT_LT(frames, 200);
}

TEST(ExposureTracker, FixedAndOffNeverMove) {
    ExposureTracker fixed(ExposureMode::Fixed, 1), off(ExposureMode::Off, 1);
    fixed.start({1.2f, 1.1f, 0.9f});
    off.start({1.2f, 1.1f, 0.9f});
    for (int64_t f = 0; f < 20; ++f) {
        EXPECT_FALSE(fixed.wantsEstimate(f));
        EXPECT_FALSE(off.wantsEstimate(f));
        fixed.setTarget({2, 2, 2});
        EXPECT_EQ(fixed.next(), (std::vector<float>{1.2f, 1.1f, 0.9f}));
        EXPECT_EQ(off.next(), (std::vector<float>{1, 1, 1}));
    }
    EXPECT_EQ(off.summary(), "exposure off");
    EXPECT_EQ(fixed.summary(), "exposure fixed, gains R/G/B: 0: 1.200/1.100/0.900");
}

TEST(ExposureTracker, SummaryOfAutoGivesTheRangeOverTheClip) {
    ExposureTracker t(ExposureMode::Auto, 2);
    t.start({1, 1, 1, 1, 1, 1});
    t.next();
    t.setTarget({1, 1, 1, 1.1f, 1, 1});
    for (int i = 0; i < 100; ++i) t.next();
    EXPECT_EQ(t.summary(), "exposure auto, gains R/G/B: 0: 1.000/1.000/1.000 (1.000-1.000 over the clip)"
                           " 1: 1.100/1.000/1.000 (1.000-1.100 over the clip)");
}

TEST(ExposureTracker, SetsBeforeTheFirstFrameSpreadOverTheClip) {
    const std::vector<double> t = spreadTimes(16.0);
    ASSERT_EQ(t.size(), size_t(kSpreadFrames));
    EXPECT_DOUBLE_EQ(t.front(), 0.0);
    EXPECT_DOUBLE_EQ(t.back(), 14.0);
    EXPECT_EQ(spreadTimes(0.0), std::vector<double>{0.0});
    EXPECT_EQ(spreadTimes(NAN), std::vector<double>{0.0});
}

}  // namespace
}  // namespace vellara::host

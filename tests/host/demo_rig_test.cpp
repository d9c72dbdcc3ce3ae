// The demo rig's numbers and its offset report.
#include "host/demo_rig.h"

#include <gtest/gtest.h>

namespace vellara::host {
namespace {

// The latest start, 5413, gets 0 and the others their distance to it: 5413 - 4000 = 1413 and 5413
// - 4700 = 713.
TEST(DemoRig, PlantedShiftsAreMeasuredFromTheLatestStart) {
    EXPECT_EQ(plantedShiftSamples({4000, 5413, 4700}), (std::vector<int64_t>{1413, 0, 713}));
    EXPECT_EQ(plantedShiftSamples({4000}), (std::vector<int64_t>{0}));
    EXPECT_TRUE(plantedShiftSamples({}).empty());
}

TEST(DemoRig, PanelsCountInWorldFrames) {
    struct Case { int64_t start; double rate; int64_t frame; };
    // Starts are samples at 8000 Hz, and the frame is rounded to the nearest: 1413 / 8000 x 30 =
    // 5.3 gives 5, while 2213 / 8000 x 25 = 6.9 gives 7.
    constexpr Case kCases[] = {{0, 30, 0}, {8000, 30, 30}, {4000, 30, 15}, {1413, 30, 5}, {2213, 25, 7}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(worldFrameIndex(c.start, c.rate), c.frame);
    }
}

TEST(DemoRig, OffsetReport) {
    EXPECT_EQ(offsetReportLine(2, 1413, 1413 / 8000.0f),
              "camera 2: planted 0.176625 s (1413 samples), found 0.176625 s (1413 samples): exact");
    EXPECT_EQ(offsetReportLine(0, 800, 803 / 8000.0f),
              "camera 0: planted 0.100000 s (800 samples), found 0.100375 s (803 samples): off by 3 samples");
    // Only the closing difference takes the singular; the count in brackets stays "1 samples".
    EXPECT_EQ(offsetReportLine(1, 0, 1 / 8000.0f),
              "camera 1: planted 0.000000 s (0 samples), found 0.000125 s (1 samples): off by 1 sample");
}

TEST(DemoRig, OutputIsATwoToOnePanoramaOfTheCameraHeight) {
    struct Case { int32_t camera; FrameSize out; };
    // An odd height of 641 drops to 640, and 4000 is held at 4096 x 2048. Each result must also be
    // a size that outputSizeProblem accepts for H.264.
    constexpr Case kCases[] = {{480, {960, 480}}, {641, {1280, 640}}, {4000, {4096, 2048}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.camera);
        EXPECT_EQ(demoOutputSize(c.camera), c.out);
        EXPECT_FALSE(outputSizeProblem(Layout::Mono, Codec::H264, c.out).has_value());
    }
}

}  // namespace
}  // namespace vellara::host

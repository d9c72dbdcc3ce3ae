// The demo rig's planted offsets stay findable and distinct.
#include "host/demo_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vellara::host {
namespace {

TEST(DemoRig, PlantedOffsetsAreDistinctWholeSamplesWithinTheSearchRange) {
    for (int32_t cameras : {3, 4, 6, 8, 12}) {
        for (double seconds : {2.0, 2.5, 4.0, 10.0, 60.0}) {
            SCOPED_TRACE(testing::Message() << cameras << " cameras, " << seconds << " s");
            const auto starts = demoStartTimes(cameras, seconds);
            ASSERT_EQ(starts.size(), static_cast<size_t>(cameras));
            const auto shifts = shiftsForStartTimes(starts);
            const int32_t common = commonWholeSeconds(starts, seconds);
            ASSERT_GE(common, 1);
            std::set<long> samples;
            int zeros = 0;
            for (double s : shifts) {
                const double n = s * kDemoOffsetRate;
                EXPECT_NEAR(n, std::round(n), 1e-6);  // whole samples at 8000 Hz
                EXPECT_GE(s, 0.0);
                EXPECT_LT(s, 0.4 * common);
                samples.insert(std::lround(n));
                zeros += s == 0.0;
            }
            EXPECT_EQ(samples.size(), static_cast<size_t>(cameras));  // all different
            EXPECT_EQ(zeros, 1);  // exactly one camera started last
        }
    }
    EXPECT_EQ(demoStartTimes(1, 4.0), std::vector<double>{0.0});
}

TEST(DemoRig, ShiftsAndCommonSound) {
    const std::vector<double> starts{0.5, 0.0, 0.25};
    EXPECT_EQ(shiftsForStartTimes(starts), (std::vector<double>{0.0, 0.5, 0.25}));
    EXPECT_EQ(commonWholeSeconds(starts, 4.0), 3);
    EXPECT_EQ(commonWholeSeconds(starts, 3.4), 2);
}

TEST(DemoRig, OutputIsATwoToOnePanoramaOfTheCameraHeight) {
    struct Case { int32_t camera; FrameSize out; };
    constexpr Case kCases[] = {{480, {960, 480}}, {641, {1280, 640}}, {4000, {4096, 2048}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.camera);
        EXPECT_EQ(demoOutputSize(c.camera), c.out);
        EXPECT_FALSE(outputSizeProblem(Layout::Mono, Codec::H264, c.out).has_value());
    }
}

}  // namespace
}  // namespace vellara::host

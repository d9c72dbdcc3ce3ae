// Exposure through a clip as the program runs it: a synthetic rig whose camera 1 brightens
// over the clip, estimated by the library and followed by the session, frame by frame.
#include "host/publish_session.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synth/scene.h"
#include "tests/exposure/gain_rig.h"

namespace vellara::host {
namespace {

using vellara::testing::ChannelGains;

TEST(ExposureSession, ACameraWhoseGainRampsIsFollowedWithBoundedSteps) {
    synth::FisheyeRig rig;
    rig.size = 256;
    rig.supersample = 1;
    const std::string project = vellara::testing::writeRigProject(rig);
    std::vector<int32_t> order(6);
    ASSERT_GE(eng_load(project.c_str(), 6, order.data()), 0);

    // Camera 1's light: 1.0 for 5 frames, up to 1.3 over the next 60, then held for 45.
    auto planted = [](int64_t k) { return 1.0 + 0.3 * std::clamp<int64_t>(k - 5, 0, 60) / 60.0; };
    const synth::Scene scene(rig.scene);
    const synth::RgbImage camera1 = synth::renderFisheye(scene, synth::rigCamera(rig, 1), 1);
    vellara::testing::GainRigPictures pics = vellara::testing::renderGainRig(rig, {});

    ExposureSession session(ExposureMode::Auto, 6, true);
    std::vector<float> previous;
    double worstFollow = 0;
    for (int64_t k = 0; k < 110; ++k) {
        const double p = planted(k);
        synth::rgbToPlanes(vellara::testing::withGains(camera1, ChannelGains{p, p, p}),
                           pics.yuv[1].planes());
        session.beforeFrame(k, pics.pictures.data());
        const std::vector<float>& g = session.applied();
        ASSERT_EQ(g.size(), 18u);
        if (!previous.empty()) {
            for (size_t i = 0; i < g.size(); ++i)
                ASSERT_LE(std::fabs(g[i] - previous[i]), kMaxStep * previous[i] + 1e-6) << "frame " << k;
        }
        previous = g;
        // Matched: camera 1's corrected light against its neighbour camera 0's.
        const double follow = std::fabs(g[3 + 1] * p / g[1] - 1.0);
        worstFollow = std::max(worstFollow, follow);
    }
    EXPECT_LT(worstFollow, 0.025);  // followed within 2.5% while it ramps (1.5% here)
    EXPECT_NEAR(previous[4] * planted(109) / previous[1], 1.0, 0.005);  // and matched once it holds
    EXPECT_NE(session.summary().find("over the clip"), std::string::npos);
    eng_clean();
}

TEST(ExposureSession, OffAndTheGlRendererLeaveEveryGainAtOne) {
    ExposureSession off(ExposureMode::Off, 2, true), gl(ExposureMode::Auto, 2, false);
    EXPECT_EQ(off.summary(), "exposure off");
    EXPECT_EQ(gl.summary(), "exposure off: the GL renderer applies no gains");
    EXPECT_TRUE(meanGains({}).empty());
    const std::vector<float> mean = meanGains({{1.0f, 4.0f}, {4.0f, 1.0f}});
    EXPECT_FLOAT_EQ(mean[0], 2.0f);
    EXPECT_FLOAT_EQ(mean[1], 2.0f);
}

}  // namespace
}  // namespace vellara::host

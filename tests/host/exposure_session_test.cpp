// Exposure through a clip as the program runs it: a synthetic rig whose camera 1 brightens
// over the clip, estimated by the library and followed by the session, frame by frame.
#include "host/publish_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

// A rig written as videos, its inputs open in frame reader slots and its project loaded.
class SessionOnVideos : public ::testing::Test {
protected:
    void open(const vellara::testing::PlantedGains& gains) {
        rig_.size = 192;
        rig_.supersample = 1;
        rig_.seconds = 1.0;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string dir = ::testing::TempDir() + "vellara_session_" + info->name();
        ASSERT_EQ(vellara::testing::writeGainRigFiles(rig_, dir, gains, files_), "");
        ASSERT_EQ(startDecoder(), 0);
        initFrameReaders(rig_.cameras);
        for (int i = 0; i < rig_.cameras; ++i) {
            const std::u16string path(files_.videos[size_t(i)].begin(), files_.videos[size_t(i)].end());
            ASSERT_EQ(openFrameReader(path.c_str(), i), 0);
        }
        std::vector<int32_t> order(size_t(rig_.cameras));
        ASSERT_GE(eng_load(files_.project.c_str(), rig_.cameras, order.data()), 0);
        timings_.assign(size_t(rig_.cameras), InputTiming{30.0, rig_.seconds, 0.0});
    }
    void TearDown() override {
        deleteFrameReaders();
        eng_clean();
        closeDecoder();
    }
    // Each slot's next picture: the session must have put every slot back at its start.
    std::vector<VellaraPicture> firstPictures() {
        std::vector<VellaraPicture> pictures(size_t(rig_.cameras));
        for (int i = 0; i < rig_.cameras; ++i) {
            EXPECT_EQ(readPicture(i, &pictures[size_t(i)]), 1);
            EXPECT_DOUBLE_EQ(pictures[size_t(i)].time, 0.0);
        }
        return pictures;
    }
    static void release(std::vector<VellaraPicture>& pictures) {
        for (VellaraPicture& p : pictures) releasePicture(&p);
    }
    synth::FisheyeRig rig_;
    synth::RigFiles files_;
    std::vector<InputTiming> timings_;
};

// Camera 2 brightens over the clip (1.0 to 1.4); the others are tinted and stay as they are.
ChannelGains plantedGain(int camera, int64_t frame) {
    switch (camera) {
    case 1: return {1.2, 1.0, 0.85};
    case 2: {
        const double p = 1.0 + 0.4 * double(frame) / 29.0;
        return {p, p, p};
    }
    case 4: return {0.9, 1.05, 1.15};
    default: return {1, 1, 1};
    }
}

// Camera i's light through its applied gains against camera 0's, in channel c at frame k.
double matched(const std::vector<float>& g, int i, int c, int64_t frame) {
    const ChannelGains p = plantedGain(i, frame), p0 = plantedGain(0, frame);
    const double pc = c == 0 ? p.r : c == 1 ? p.g : p.b, p0c = c == 0 ? p0.r : c == 1 ? p0.g : p0.b;
    return g[size_t(i) * 3 + size_t(c)] * pc / (g[size_t(c)] * p0c);
}

TEST_F(SessionOnVideos, AutoStartsFromTheFirstFramesOwnLight) {
    open(plantedGain);
    ExposureSession session(ExposureMode::Auto, rig_.cameras, true);
    session.prepare(timings_);
    std::vector<VellaraPicture> first = firstPictures();
    session.beforeFrame(0, first.data());
    release(first);
    for (int i : {1, 2, 4})
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(matched(session.applied(), i, c, 0), 1.0, 0.02) << i << " " << c;
}

TEST_F(SessionOnVideos, FixedKeepsTheMeanOfSetsSpreadOverTheClip) {
    open(plantedGain);
    ExposureSession session(ExposureMode::Fixed, rig_.cameras, true);
    session.prepare(timings_);
    std::vector<VellaraPicture> first = firstPictures();
    session.beforeFrame(0, first.data());
    release(first);
    const std::vector<float>& g = session.applied();
    for (int i : {1, 4})
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(matched(g, i, c, 0), 1.0, 0.02) << i << " " << c;
    // Camera 2 is matched to its light in the middle of the clip (the geometric mean of sets
    // at 0, 1/8, ... 7/8 of it), not to the first frame's.
    double meanLog = 0;
    for (int k = 0; k < kSpreadFrames; ++k) meanLog += std::log(1.0 + 0.4 * std::round(29.0 * k / 8.0) / 29.0);
    const double middle = std::exp(meanLog / kSpreadFrames);
    EXPECT_NEAR(g[2 * 3] * middle / g[0], 1.0, 0.02);
    EXPECT_GT(std::fabs(matched(g, 2, 0, 0) - 1.0), 0.1);
}

TEST_F(SessionOnVideos, SetsPastTheEndAreLeftOut) {
    // A clip said to last 4 s over inputs of 1 s: only the sets in the first quarter exist.
    open([](int camera, int64_t) { return camera == 3 ? ChannelGains{1.3, 1.3, 1.3} : ChannelGains{}; });
    for (InputTiming& t : timings_) t.duration = 4.0;
    ExposureSession session(ExposureMode::Fixed, rig_.cameras, true);
    session.prepare(timings_);
    std::vector<VellaraPicture> first = firstPictures();  // every slot at its start again
    session.beforeFrame(0, first.data());
    release(first);
    const std::vector<float>& g = session.applied();
    EXPECT_NEAR(g[3 * 3] * 1.3 / g[0], 1.0, 0.02);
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

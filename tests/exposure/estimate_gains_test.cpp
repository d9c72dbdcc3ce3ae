// eng_estimateGains through the C interface, on a synthetic rig whose cameras see the scene
// through planted gains.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/VellaraEngine.h"
#include "tests/exposure/gain_rig.h"
#include "tests/support/gl_fixture.h"

namespace vellara::testing {
namespace {

// Plants known channel gains in rendered camera pictures, has eng_estimateGains recover them, and
// checks both the gains and the number of camera pairs they came from. A test renders its pictures
// with renderGainRig, may spoil one camera, and passes them to estimate, which has to load the rig
// before the engine can estimate. Since the engine holds the loaded rig globally, TearDown clears
// it so that no test inherits another's. Results are judged through matchedRatio, because matching
// settles the cameras against each other and not the overall level.
class EstimateGains : public GlTest {
protected:
    void TearDown() override { eng_clean(); }

    // Loads the rig and estimates its gains from one set of pictures.
    std::vector<float> estimate(const synth::FisheyeRig& rig, const GainRigPictures& pics,
                                int32_t& pairs) {
        const std::string project = writeRigProject(rig);
        std::vector<int32_t> order(size_t(rig.cameras));
        // A non-void function cannot use ASSERT, so a failed load is recorded here and the test
        // carries on.
        EXPECT_GE(eng_load(project.c_str(), rig.cameras, order.data()), 0);
        // Starts at -1, which no expected gain comes near, so an entry the engine leaves unwritten
        // fails the checks.
        std::vector<float> gains(size_t(rig.cameras) * 3, -1.0f);
        pairs = eng_estimateGains(pics.pictures.data(), 1, gains.data(), int32_t(gains.size()));
        return gains;
    }
};

synth::FisheyeRig smallRig() {
    synth::FisheyeRig rig;
    rig.size = 320;
    rig.supersample = 1;
    return rig;
}

// Uses the order of the gains array, three values per camera: red, green, blue.
double channel(const ChannelGains& g, int c) { return c == 0 ? g.r : c == 1 ? g.g : g.b; }

// The matched light of camera i against camera ref: gain times planted gain, which matching
// makes equal for every camera.
double matchedRatio(const std::vector<float>& g, const std::vector<ChannelGains>& planted, int i,
                    int ref, int c) {
    // A factor common to all cameras cancels out. With planted red gains of 1.25 for i and 1 for
    // ref, estimates of 0.8k and k give (0.8k x 1.25) / (k x 1) = 1 for whatever k the estimator
    // settles on.
    return (g[size_t(i) * 3 + size_t(c)] * channel(planted[size_t(i)], c)) /
           (g[size_t(ref) * 3 + size_t(c)] * channel(planted[size_t(ref)], c));
}

TEST_F(EstimateGains, PlantedPerChannelGainsAreRecoveredWithinTwoPercent) {
    const synth::FisheyeRig rig = smallRig();
    const std::vector<ChannelGains> planted = {{1, 1, 1},       {1.25, 1.1, 0.9}, {0.85, 0.9, 1.0},
                                               {1.1, 1.0, 1.2}, {0.9, 1.05, 0.8}, {1.0, 0.8, 1.1}};
    const GainRigPictures pics = renderGainRig(rig, planted);
    int32_t pairs = 0;
    const std::vector<float> g = estimate(rig, pics, pairs);
    EXPECT_EQ(pairs, 6);
    // Starts at 1 because camera 0 is the reference, and its ratio to itself is 1 whatever was
    // estimated.
    for (int i = 1; i < rig.cameras; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(matchedRatio(g, planted, i, 0, c), 1.0, 0.02) << "camera " << i << " channel " << c;
}

TEST_F(EstimateGains, IdenticalCamerasGiveGainsOfOne) {
    const synth::FisheyeRig rig = smallRig();
    const GainRigPictures pics = renderGainRig(rig, {});
    int32_t pairs = 0;
    // The call runs once, before the first pass, so pairs is already set when it is checked below.
    for (float v : estimate(rig, pics, pairs)) EXPECT_NEAR(v, 1.0f, 0.01f);
    EXPECT_EQ(pairs, 6);
}

TEST_F(EstimateGains, ABlackOrClippedCameraKeepsOneAndDoesNotPullTheOthers) {
    const synth::FisheyeRig rig = smallRig();
    const std::vector<ChannelGains> planted = {{1, 1, 1}, {1.2, 1.2, 1.2}, {1, 1, 1},
                                               {0.9, 0.9, 0.9}, {1.1, 1.0, 0.9}, {1, 1, 1}};
    struct Case {
        const char* what;
        uint8_t luma;
    } const kCases[] = {{"black", 16}, {"clipped", 235}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        // Rendered anew for each case, since the fills below overwrite camera 2's planes.
        GainRigPictures pics = renderGainRig(rig, planted);
        // Filling in place keeps the buffers that pics.pictures[2] points to. Chroma of 128 is
        // neutral, so the picture is flat grey at the given luma.
        std::fill(pics.yuv[2].y.begin(), pics.yuv[2].y.end(), k.luma);
        std::fill(pics.yuv[2].u.begin(), pics.yuv[2].u.end(), 128);
        std::fill(pics.yuv[2].v.begin(), pics.yuv[2].v.end(), 128);
        int32_t pairs = 0;
        const std::vector<float> g = estimate(rig, pics, pairs);
        EXPECT_EQ(pairs, 4);  // both of camera 2's pairs are left out
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(g[2 * 3 + size_t(c)], 1.0f);
        // Camera 5 is the reference, so it is not listed, and camera 2 has no match to check. The
        // four pairs left are just enough to link the other five cameras.
        for (int i : {0, 1, 3, 4})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(matchedRatio(g, planted, i, 5, c), 1.0, 0.02) << "camera " << i;
    }
}

TEST_F(EstimateGains, ACameraShowingAnotherSceneKeepsOneAndDoesNotPullTheOthers) {
    const synth::FisheyeRig rig = smallRig();
    const std::vector<ChannelGains> planted = {{1, 1, 1}, {1.2, 1.1, 1.0}, {1, 1, 1},
                                               {0.9, 0.9, 0.9}, {1.1, 1.0, 0.9}, {1, 1, 1}};
    GainRigPictures pics = renderGainRig(rig, planted);
    synth::FisheyeRig elsewhere = rig;  // camera 2's picture of another scene
    elsewhere.scene.seed = 99;
    elsewhere.scene.grid = false;
    // Only camera 2's picture is taken from this render, so the gains of the others do not matter.
    const GainRigPictures other = renderGainRig(elsewhere, {{}, {}, {0.3, 0.3, 0.3}});
    pics.yuv[2] = other.yuv[2];
    // The assignment above may move the samples to new buffers, so the raw plane pointers are set
    // again. The strides still hold because both rigs have the same picture size.
    pics.pictures[2].planes[0] = pics.yuv[2].y.data();
    pics.pictures[2].planes[1] = pics.yuv[2].u.data();
    pics.pictures[2].planes[2] = pics.yuv[2].v.data();
    int32_t pairs = 0;
    const std::vector<float> g = estimate(rig, pics, pairs);
    EXPECT_EQ(pairs, 4);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(g[2 * 3 + size_t(c)], 1.0f);
    for (int i : {0, 1, 3, 4})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(matchedRatio(g, planted, i, 5, c), 1.0, 0.02) << "camera " << i;
}

TEST_F(EstimateGains, CamerasWithoutOverlapKeepOne) {
    // Two narrow lenses back to back see nothing in common.
    synth::FisheyeRig rig = smallRig();
    rig.cameras = 2;
    rig.hfov = 90;
    rig.b = rig.c = 0;
    const GainRigPictures pics = renderGainRig(rig, {{1.3, 1.3, 1.3}, {0.7, 0.7, 0.7}});
    int32_t pairs = -1;
    // Exactly 1 despite planted gains of 1.3 and 0.7: without a shared view there is nothing to
    // match.
    for (float v : estimate(rig, pics, pairs)) EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_EQ(pairs, 0);
}

TEST_F(EstimateGains, BadInputsAreRefused) {
    eng_clean();
    float gains[18];
    VellaraPicture none[6] = {};
    EXPECT_EQ(eng_estimateGains(none, 1, gains, 18), -1);  // no rig

    const synth::FisheyeRig rig = smallRig();
    const GainRigPictures pics = renderGainRig(rig, {});
    int32_t pairs = 0;
    // Called only to load the rig, so that the refusals below come from the arguments and not from
    // a missing rig.
    estimate(rig, pics, pairs);
    EXPECT_EQ(eng_estimateGains(nullptr, 1, gains, 18), -2);
    EXPECT_EQ(eng_estimateGains(pics.pictures.data(), 0, gains, 18), -2);
    EXPECT_EQ(eng_estimateGains(pics.pictures.data(), 1, nullptr, 18), -2);
    // Six cameras need 6 x 3 = 18 floats, so 17 is one short.
    EXPECT_EQ(eng_estimateGains(pics.pictures.data(), 1, gains, 17), -2);
    // Pictures without pixels add nothing: every gain stays 1.
    EXPECT_EQ(eng_estimateGains(none, 1, gains, 18), 0);
    for (float v : gains) EXPECT_FLOAT_EQ(v, 1.0f);
}

}  // namespace
}  // namespace vellara::testing

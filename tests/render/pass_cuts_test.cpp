// Cutting each camera's pass to what its strips can read (the columns they reach, the mipmap
// levels they select) changes no output pixel: loaded fisheye rigs with textured, different
// cameras, rendered with the cuts and without them, in every layout, at output sizes that
// select level 0 up to level 4, both blend forms.
#include "render/render_pass.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "render/engine.h"
#include "render/remap_texture.h"
#include "render/strip_math.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "tests/render/render_fixture.h"
#include "tests/render/test_engine.h"

namespace vellara {
namespace {

using testing::EngineTest;
using testing::Nv12Frame;

struct Lens {
    double yaw, pitch, roll;
};

struct Rig {
    const char* name;
    double hfov;
    std::vector<Lens> lenses;
};

const Rig kSixWide{"six 200-degree lenses", 200,
                   {{-180, 0, 0}, {-120, 0, 0}, {-60, 0, 0}, {0, 0, 0}, {60, 0, 0}, {120, 0, 0}}};
// Uneven spacing, tilted and rolled: seams and spans differ from camera to camera.
const Rig kFiveTilted{"five tilted 150-degree lenses", 150,
                      {{-170, 4, -3}, {-95, -6, 2}, {-20, 3, 5}, {62, -2, -4}, {130, 5, 1}}};

constexpr int kFrameSize = 256;

// Loads the rig through the project reader and the rig preparation.
void loadFisheyeRig(const Rig& rig) {
    const std::string path = ::testing::TempDir() + "pass_cuts_" +
                             std::to_string(rig.lenses.size()) + "_" + std::to_string(getpid()) + ".pto";
    {
        std::ofstream pto(path);
        pto << "# fisheye ring\n";
        for (const Lens& l : rig.lenses)
            pto << "i w" << kFrameSize << " h" << kFrameSize << " f2 v" << rig.hfov << " y" << l.yaw
                << " p" << l.pitch << " r" << l.roll << " a0 b0 c0 d0 e0\n";
        pto << "# end\n";
    }
    const auto count = static_cast<int32_t>(rig.lenses.size());
    std::vector<int32_t> order(count);
    const int32_t result = loadRigWithTextures(testEngine(), testRig(), path.c_str(), count, order.data());
    std::remove(path.c_str());
    ASSERT_TRUE(result == 0 || result == 1) << result;  // 1: prepared, wide overlaps
    ASSERT_TRUE(rigPrepared(testRig()));
}

// Fine detail of a different hue in every camera: any column a strip reads that another
// camera left behind, and any level the chain did not rebuild, shows in the output.
std::vector<Nv12Frame> texturedFrames(int count) {
    std::vector<Nv12Frame> frames;
    for (int c = 0; c < count; ++c) {
        frames.push_back(testing::paintedFrame(
            kFrameSize, kFrameSize,
            [c](int x, int y) {
                const bool line = (x + 3 * c) % 9 < 2 || (y + 5 * c) % 13 < 3;
                return static_cast<uint8_t>(line ? 230 : 30 + ((x * 7 + y * 3 + 40 * c) % 150));
            },
            [c](int x, int y) {
                return std::make_pair(static_cast<uint8_t>(40 + 35 * c + (x % 5) * 6),
                                      static_cast<uint8_t>(220 - 30 * c + (y % 7) * 4));
            }));
    }
    return frames;
}

// Paints every level of the intermediate texture one loud colour, so that the first camera
// too finds columns it did not draw.
void paintIntermediate() {
    const EngineObjects& e = *engineObjects(testEngine());
    glBindFramebuffer(GL_FRAMEBUFFER, e.framebuffer.get());
    glClearColor(1, 0, 1, 1);
    for (int level = 0, size = kIntermediateSize; size >= 1; ++level, size /= 2) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               e.intermediateTexture.get(), level);
        glViewport(0, 0, size, size);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glClearColor(0, 0, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

struct Cut {
    const char* name;
    bool columns, levels;
};

TEST_F(EngineTest, CutPassesGiveTheSameFrameAsWholePasses) {
    struct Case {
        const char* name;
        const Rig* rig;
        BlendForm form;
        int32_t layout;
        int width, height;
        float verticalScale;
        bool eachCutAlone;
    };
    const Case cases[] = {
        // lod about 0: levels 0 and 1 only
        {"mono 4096 x 2048", &kSixWide, BlendForm::SingleWeight, 0, 4096, 2048, 1.0f, false},
        {"mono 1024 x 512", &kSixWide, BlendForm::SingleWeight, 0, 1024, 512, 1.0f, true},
        {"side by side", &kSixWide, BlendForm::SingleWeight, 1, 1024, 512, 1.0f, false},
        {"over-under, turned", &kSixWide, BlendForm::SingleWeight, 2, 1024, 1024, -1.0f, false},
        {"view 1 alone, half height", &kFiveTilted, BlendForm::SingleWeight, 3, 1024, 512, -0.5f, true},
        {"view 2 alone", &kFiveTilted, BlendForm::SingleWeight, 4, 2048, 1024, 1.0f, false},
        {"mono, tilted", &kFiveTilted, BlendForm::SingleWeight, 0, 1536, 768, 1.0f, false},
        // the per-band programs read up to four levels coarser
        {"per band, mono", &kSixWide, BlendForm::PerBand, 0, 2048, 1024, 1.0f, false},
        {"per band, view 1 alone, turned", &kSixWide, BlendForm::PerBand, 3, 2048, 1024, -1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBlendForm(testEngine(), c.form);
        engineInit(testEngine(), testRig());
        loadFisheyeRig(*c.rig);
        if (HasFatalFailure()) break;
        const auto frames = texturedFrames(testRig().cameraCount);

        // The cuts must bite here, or the comparison shows nothing.
        const LayoutViews views = layoutViews(c.layout, c.width, c.height, c.verticalScale);
        int narrowed = 0, lowered = 0;
        for (int i = 0; i < testRig().cameraCount; ++i) {
            const CameraRecord& cam = testRig().cameras[i];
            const int top = mipLevelsNeeded(cam.coverage, cam.minElevation, cam.maxElevation, views,
                                            c.verticalScale, engineObjects(testEngine())->largestBlendBias);
            ViewAngles angles[2];
            for (int v = 0; v < views.count; ++v) {
                const int k = views.views[v].view;
                angles[v] = {cam.fadeInStart[k], cam.seamStart[k], cam.soloStart[k],
                             cam.soloEnd[k],     cam.seamEnd[k],   cam.fadeOutEnd[k]};
            }
            const ColumnRange r = sampledColumns(cam.coverage, angles, views.count, top);
            narrowed += r.end - r.first < kIntermediateTexels;
            lowered += top < kIntermediateTopLevel;
        }
        EXPECT_EQ(lowered, testRig().cameraCount);
        EXPECT_GT(narrowed, 0);

        passCuts(testEngine()) = {false, false};
        const auto whole = render(frames, c.width, c.height, c.layout, c.verticalScale);
        int lit = 0;
        for (std::size_t i = 3; i < whole.size(); i += 4) lit += whole[i] == 255;
        EXPECT_GT(lit, c.width * c.height / 3);

        std::vector<Cut> cuts = {{"both cuts", true, true}};
        if (c.eachCutAlone) {
            cuts.push_back({"columns only", true, false});
            cuts.push_back({"levels only", false, true});
        }
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.name);
            paintIntermediate();
            passCuts(testEngine()) = {cut.columns, cut.levels};
            const auto cutFrame = render(frames, c.width, c.height, c.layout, c.verticalScale);
            int worst = 0, differing = 0;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                const int d = std::abs(whole[i] - cutFrame[i]);
                worst = std::max(worst, d);
                differing += d != 0;
            }
            EXPECT_EQ(worst, 0) << differing << " channel values differ";
        }
        passCuts(testEngine()) = {};
    }
    setBlendForm(testEngine(), BlendForm::SingleWeight);
}

// The cut pass scissors the intermediate texture only: a host's own scissor state comes back
// as it was, and a host box still clips the frame as it did without the cuts.
TEST_F(EngineTest, CutPassesLeaveTheHostsScissorAsTheyFoundIt) {
    constexpr int kW = 1024, kH = 512;
    struct Case {
        const char* name;
        bool enabled;
        GLint box[4];
    };
    const Case cases[] = {
        {"scissor off", false, {0, 0, 0, 0}},
        {"scissor on, a box inside the frame", true, {100, 50, 700, 300}},
    };
    loadFisheyeRig(kSixWide);
    ASSERT_FALSE(HasFatalFailure());
    const auto frames = texturedFrames(testRig().cameraCount);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto setHostScissor = [&] {
            if (c.enabled) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(c.box[0], c.box[1], c.box[2], c.box[3]);
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
        };
        setHostScissor();
        passCuts(testEngine()) = {false, false};
        const auto whole = render(frames, kW, kH, 0, 1.0f);
        passCuts(testEngine()) = {};
        setHostScissor();
        const auto cut = render(frames, kW, kH, 0, 1.0f);

        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), c.enabled ? GL_TRUE : GL_FALSE);
        if (c.enabled) {
            GLint box[4] = {};
            glGetIntegerv(GL_SCISSOR_BOX, box);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], c.box[i]);
        }
        glDisable(GL_SCISSOR_TEST);
        int worst = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::abs(whole[i] - cut[i]));
        EXPECT_EQ(worst, 0);
        // outside a host box the output keeps the yellow it was made with (not cleared)
        const uint8_t* corner = testing::pixel(cut, kW, kW - 1, kH - 1);
        EXPECT_EQ(corner[0] == 255 && corner[1] == 255 && corner[2] == 0 && corner[3] == 255,
                  c.enabled);
    }
}

}  // namespace
}  // namespace vellara

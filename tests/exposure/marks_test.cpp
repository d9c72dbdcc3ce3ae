// The library's marks switched on and off through eng_setMarks, on the GL path: the logo grid
// and the rows at 63-72 degrees, against the default output and the scene's own panorama.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/scene.h"
#include "tests/exposure/gain_rig.h"
#include "tests/render/nv12_frames.h"
#include "tests/support/gl_fixture.h"

namespace vellara::testing {
namespace {

constexpr int kW = 512, kH = 256;

class Marks : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        rig_.size = 320;
        rig_.supersample = 1;
        rig_.indexPanels = false;
        pictures_ = renderGainRig(rig_, {});
        for (const VellaraPicture& p : pictures_.pictures) frames_.push_back(uploadFrame(nv12Of(p)));
        eng_init();
        eng_setInOutput(kW, kH);
    }
    void TearDown() override {
        eng_setMarks(1, 1);
        frames_.clear();
        eng_clean();
    }

    static Nv12Frame nv12Of(const VellaraPicture& p) {
        Nv12Frame f;
        f.width = p.width;
        f.height = p.height;
        f.y.assign(p.planes[0], p.planes[0] + size_t(p.width) * size_t(p.height));
        for (int i = 0; i < (p.width / 2) * (p.height / 2); ++i) {
            f.uv.push_back(p.planes[1][i]);
            f.uv.push_back(p.planes[2][i]);
        }
        return f;
    }

    // Loads the rig (building its lookup textures with the marks as set) and draws a frame;
    // RGBA, row 0 the zenith.
    std::vector<uint8_t> render(bool load = true) {
        if (load) {
            const std::string project = writeRigProject(rig_);
            std::vector<int32_t> order(size_t(rig_.cameras));
            EXPECT_GE(eng_load(project.c_str(), rig_.cameras, order.data()), 0);
        }
        Texture output = makeOutputTexture(kW, kH, 0);
        std::vector<uint32_t> names;
        for (const FrameTextures& f : frames_) names.push_back(f.luma.get());
        for (const FrameTextures& f : frames_) names.push_back(f.chroma.get());
        names.push_back(output.get());
        eng_render(names.data(), 0, 1.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return readTexture(output.get(), kW, kH);
    }

    double bandPsnr(const std::vector<uint8_t>& rgba) const {
        return vellara::testing::bandPsnr(rig_, rgba, kW, kH);
    }

    synth::FisheyeRig rig_;
    GainRigPictures pictures_;
    std::vector<FrameTextures> frames_;
};

int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
    return n;
}

TEST_F(Marks, LogoSwitchDropsOnlyTheLogos) {
    const std::vector<uint8_t> standard = render();
    eng_setMarks(0, 1);
    const std::vector<uint8_t> clean = render(false);
    const int changed = differing(standard, clean);
    EXPECT_GT(changed, kW * kH / 100);  // 24 logos of about 40 x 10 pixels
    EXPECT_LT(changed, kW * kH / 8);
    eng_setMarks(1, 1);
    EXPECT_EQ(differing(render(false), standard), 0);  // back on: the default output again

    // Without a rig the cleared frame stays clear without the logo.
    eng_clean();
    eng_init();
    eng_setInOutput(kW, kH);
    eng_setMarks(0, 1);
    Texture output = makeOutputTexture(kW, kH, 0x55555555u);
    const uint32_t only[1] = {output.get()};
    eng_render(only, 0, 1.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (uint8_t v : readTexture(output.get(), kW, kH)) ASSERT_EQ(v, 0);
}

TEST_F(Marks, WithoutTheBandsTheirRowsShowTheScene) {
    eng_setMarks(0, 1);
    const double banded = bandPsnr(render());
    eng_setMarks(0, 0);
    const std::vector<uint8_t> clean = render();
    const double shown = bandPsnr(clean);
    EXPECT_GE(shown, 28.0);
    EXPECT_GT(shown, banded + 10.0) << "with the bands " << banded << " dB";

    // The switch acts on the textures of the next load, not on those already built.
    eng_setMarks(0, 1);
    EXPECT_EQ(differing(render(false), clean), 0);
    EXPECT_NEAR(bandPsnr(render()), banded, 1e-9);
}

}  // namespace
}  // namespace vellara::testing

// The engine's exports through the shared library: the library's own engine and rig store
// behind eng_init, eng_load, eng_render, stitch and eng_clean.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "tests/render/nv12_frames.h"
#include "tests/support/gl_fixture.h"

namespace {

using vellara::testing::GlTest;

constexpr int kW = 512, kH = 256, kFrame = 160;

struct Counts { int lit = 0, covered = 0, untouched = 0; };

Counts count(const std::vector<uint8_t>& rgba, uint32_t fill) {
    Counts c;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const uint32_t v = rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16 | uint32_t(rgba[i + 3]) << 24;
        c.untouched += v == fill;
        c.lit += v != 0;
        c.covered += rgba[i + 3] == 255;
    }
    return c;
}

class EngineExportsTest : public GlTest {};

TEST_F(EngineExportsTest, LoadRenderComposeAndCleanThroughTheLibrary) {
    eng_init();
    eng_setInOutput(kW, kH);

    // No rig: the cleared frame with the logo grid; the engine's framebuffer stays bound.
    vellara::Texture output = vellara::testing::makeOutputTexture(kW, kH, 0x11223344u);
    uint32_t onlyOutput[1] = {output.get()};
    eng_render(onlyOutput, 0, 1.0f);
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    EXPECT_NE(binding, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Counts c = count(vellara::testing::readTexture(output.get(), kW, kH), 0x11223344u);
    EXPECT_EQ(c.untouched, 0);
    EXPECT_GT(c.lit, 0);
    EXPECT_LT(c.lit, kW * kH / 4);

    // A loaded rig of three fisheye cameras covers the frame.
    const std::string path = ::testing::TempDir() + "engine_exports_" + std::to_string(getpid()) + ".pto";
    {
        std::ofstream pto(path);
        for (int i = 0; i < 3; ++i)
            pto << "i w" << kFrame << " h" << kFrame << " f2 v200 y" << (-120 + 120 * i)
                << " p0 r0 a0 b0 c0 d0 e0\n";
        pto << "# end\n";
    }
    int32_t order[3] = {-1, -1, -1};
    const int32_t loaded = eng_load(path.c_str(), 3, order);
    std::remove(path.c_str());
    ASSERT_TRUE(loaded == 0 || loaded == 1) << loaded;
    const auto flat = vellara::testing::flatFrame(kFrame, kFrame, 120, 128, 128);
    std::vector<vellara::testing::FrameTextures> planes;
    for (int i = 0; i < 3; ++i) planes.push_back(vellara::testing::uploadFrame(flat));
    uint32_t names[7];
    for (int i = 0; i < 3; ++i) {
        names[i] = planes[i].luma.get();
        names[3 + i] = planes[i].chroma.get();
    }
    names[6] = output.get();
    eng_render(names, 0, 1.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    c = count(vellara::testing::readTexture(output.get(), kW, kH), 0);
    EXPECT_GT(c.covered, kW * kH / 2);

    // The composer puts the panorama, mirrored, into the first third of its target.
    vellara::Texture target = vellara::testing::makeOutputTexture(3840, 2160);
    const uint32_t sources[4] = {output.get(), output.get(), output.get(), target.get()};
    stitch(sources);
    c = count(vellara::testing::readTexture(target.get(), 3840, 2160), 0);
    EXPECT_GT(c.covered, 3840 * 2160 / 2);

    // After clean-up nothing is drawn, and a second clean-up is harmless.
    eng_clean();
    eng_clean();
    vellara::Texture after = vellara::testing::makeOutputTexture(kW, kH, 0x55667788u);
    names[6] = after.get();
    eng_render(names, 0, 1.0f);
    c = count(vellara::testing::readTexture(after.get(), kW, kH), 0x55667788u);
    EXPECT_EQ(c.untouched, kW * kH);
}

// The framebuffers alive in the context among the first names GL hands out.
std::vector<GLuint> liveFramebuffers() {
    std::vector<GLuint> live;
    for (GLuint n = 1; n < 256; ++n)
        if (glIsFramebuffer(n)) live.push_back(n);
    return live;
}

// stitch's framebuffer goes with eng_clean, and a stitch after that makes its own again.
TEST_F(EngineExportsTest, CleanUpDeletesTheComposersFramebuffer) {
    const std::vector<GLuint> before = liveFramebuffers();
    eng_init();
    vellara::Texture source = vellara::testing::makeOutputTexture(8, 8, 0xFF00FF00u);
    vellara::Texture target = vellara::testing::makeOutputTexture(3840, 2160);
    const uint32_t names[4] = {source.get(), source.get(), source.get(), target.get()};
    const std::vector<GLuint> engineOnly = liveFramebuffers();
    stitch(names);
    const std::vector<GLuint> withComposer = liveFramebuffers();
    ASSERT_EQ(withComposer.size(), engineOnly.size() + 1);
    eng_clean();
    for (GLuint n : withComposer) EXPECT_FALSE(glIsFramebuffer(n)) << n;

    eng_init();
    stitch(names);
    EXPECT_EQ(liveFramebuffers().size(), before.size() + 2);  // the engine's and the composer's
    Counts c = count(vellara::testing::readTexture(target.get(), 3840, 2160), 0);
    EXPECT_EQ(c.covered, 3840 * 2160);
    eng_clean();
    EXPECT_EQ(liveFramebuffers(), before);
}

}  // namespace

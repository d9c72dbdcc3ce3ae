// The side-by-side composer: mirrored thirds, the caller's framebuffer binding given back,
// one framebuffer for the process, and correct output right after a frame render.
#include "render/composer.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render/engine.h"
#include "render/render_pass.h"
#include "tests/render/render_fixture.h"
#include "tests/render/test_engine.h"

namespace vellara {
namespace {

using testing::EngineTest;
using Colour = std::array<uint8_t, 4>;

// Source i: four quadrants (in texture rows, v = 0 first) of distinct opaque colours.
struct Source {
    Colour lowerLeft, lowerRight, upperLeft, upperRight;
};

Texture makeSource(const Source& s) {
    constexpr int kW = 16, kH = 8;
    std::vector<Colour> texels(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            texels[y * kW + x] = y < kH / 2 ? (x < kW / 2 ? s.lowerLeft : s.lowerRight)
                                            : (x < kW / 2 ? s.upperLeft : s.upperRight);
    Texture t = Texture::create();
    glBindTexture(GL_TEXTURE_2D, t.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return t;
}

const Source kSources[3] = {
    {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 0, 255}},
    {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {100, 110, 120, 255}},
    {{200, 0, 200, 255}, {0, 200, 200, 255}, {90, 90, 0, 255}, {0, 0, 90, 255}},
};

void expectPixel(const std::vector<uint8_t>& rgba, int width, int x, int y, const Colour& c) {
    const uint8_t* p = testing::pixel(rgba, width, x, y);
    EXPECT_EQ((Colour{p[0], p[1], p[2], p[3]}), c) << "at " << x << "," << y;
}

// Each third shows its source mirrored left to right, first stored row at the bottom.
void expectComposed(const std::vector<uint8_t>& rgba) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int left = i * 1280 + 100, right = i * 1280 + 1180;
        expectPixel(rgba, 3840, left, 100, kSources[i].lowerRight);
        expectPixel(rgba, 3840, right, 100, kSources[i].lowerLeft);
        expectPixel(rgba, 3840, left, 2000, kSources[i].upperRight);
        expectPixel(rgba, 3840, right, 2000, kSources[i].upperLeft);
    }
}

TEST_F(EngineTest, ComposerMirrorsEachThirdAndGivesBackTheBinding) {
    std::vector<Texture> sources;
    for (const auto& s : kSources) sources.push_back(makeSource(s));
    Framebuffer hostFramebuffer = Framebuffer::create();
    Texture hostTarget = testing::makeOutputTexture(8, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hostTarget.get(), 0);

    struct Case { const char* name; GLuint hostBinding; };
    const Case cases[] = {{"default framebuffer", 0}, {"host's own", hostFramebuffer.get()}};
    GLuint firstName = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texture target = testing::makeOutputTexture(3840, 2160);
        const uint32_t names[4] = {sources[0].get(), sources[1].get(), sources[2].get(), target.get()};
        glBindFramebuffer(GL_FRAMEBUFFER, c.hostBinding);
        composeSideBySide(testEngine(), names);

        GLint binding = -1, viewport[4] = {}, texture = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        EXPECT_EQ(static_cast<GLuint>(binding), c.hostBinding);
        EXPECT_EQ(viewport[2], 3840);
        EXPECT_EQ(viewport[3], 2160);
        EXPECT_EQ(static_cast<GLuint>(texture), sources[2].get());
        // one framebuffer for the life of the process
        if (firstName == 0) firstName = composerFramebufferName(testEngine());
        EXPECT_NE(composerFramebufferName(testEngine()), 0u);
        EXPECT_EQ(composerFramebufferName(testEngine()), firstName);
        expectComposed(testing::readTexture(target.get(), 3840, 2160));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Released, the composer's framebuffer is deleted; the next composition makes a new one and
// composes as before.
TEST_F(EngineTest, ComposerReleaseDeletesItsFramebufferAndTheNextCallMakesOne) {
    std::vector<Texture> sources;
    for (const auto& s : kSources) sources.push_back(makeSource(s));
    Texture target = testing::makeOutputTexture(3840, 2160);
    const uint32_t names[4] = {sources[0].get(), sources[1].get(), sources[2].get(), target.get()};
    composeSideBySide(testEngine(), names);
    const GLuint first = composerFramebufferName(testEngine());
    ASSERT_TRUE(glIsFramebuffer(first));
    releaseComposer(testEngine());
    EXPECT_EQ(composerFramebufferName(testEngine()), 0u);
    EXPECT_FALSE(glIsFramebuffer(first));
    releaseComposer(testEngine());  // nothing left: nothing happens

    Texture again = testing::makeOutputTexture(3840, 2160);
    const uint32_t second[4] = {names[0], names[1], names[2], again.get()};
    composeSideBySide(testEngine(), second);
    EXPECT_TRUE(glIsFramebuffer(composerFramebufferName(testEngine())));
    expectComposed(testing::readTexture(again.get(), 3840, 2160));
    releaseComposer(testEngine());
}

// Right after a frame render the logo's program is in use and blending is on: the composer
// must still draw its sources unchanged (opaque sources under the alpha blend function).
TEST_F(EngineTest, ComposerAfterAFrameRenderStillComposes) {
    std::vector<Texture> sources;
    for (const auto& s : kSources) sources.push_back(makeSource(s));
    (void)render({}, 256, 128, 0, 1.0f);  // leaves the copy program in use
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(program, 0);

    Texture target = testing::makeOutputTexture(3840, 2160);
    const uint32_t names[4] = {sources[0].get(), sources[1].get(), sources[2].get(), target.get()};
    composeSideBySide(testEngine(), names);
    expectComposed(testing::readTexture(target.get(), 3840, 2160));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A smaller target still gets the 3840 x 2160 viewport: it holds the lower left of the picture.
TEST_F(EngineTest, ComposerIntoASmallerTargetKeepsTheFullViewport) {
    std::vector<Texture> sources;
    for (const auto& s : kSources) sources.push_back(makeSource(s));
    Texture target = testing::makeOutputTexture(1920, 1080);
    const uint32_t names[4] = {sources[0].get(), sources[1].get(), sources[2].get(), target.get()};
    composeSideBySide(testEngine(), names);
    const auto rgba = testing::readTexture(target.get(), 1920, 1080);
    expectPixel(rgba, 1920, 100, 100, kSources[0].lowerRight);
    expectPixel(rgba, 1920, 1180, 100, kSources[0].lowerLeft);
    expectPixel(rgba, 1920, 1380, 100, kSources[1].lowerRight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace vellara

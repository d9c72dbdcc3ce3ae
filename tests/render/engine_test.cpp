// Engine set-up and teardown on the shared context: programs, GL state, the store's round
// trip, repeated set-up and clean-up, and frames drawn in states where nothing may be drawn.
#include "render/engine.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/remap_texture.h"
#include "render/render_pass.h"
#include "render/shader_store.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "tests/render/gl_test_support.h"
#include "tests/render/render_fixture.h"
#include "tests/render/test_engine.h"

namespace vellara {
namespace {

using testing::EngineTest;

std::vector<GLuint> programNames(const EngineObjects& e) {
    std::vector<GLuint> names = {e.cameraProgram->program(), e.cameraProgramAlt->program()};
    for (const auto& p : e.outerBlendPrograms) names.push_back(p->program());
    for (const auto& p : e.innerBlendPrograms) names.push_back(p->program());
    names.push_back(e.copyProgram->program());
    return names;
}

std::vector<std::vector<uint8_t>> storeBytes(const ShaderStore& store) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < store.count; ++i)
        out.emplace_back(store.blocks[i].bytes, store.blocks[i].bytes + store.blocks[i].size + 1);
    return out;
}

// The ready engine: every program links, and the state the passes rely on is in place.
TEST_F(EngineTest, InitBuildsLinkedProgramsAndLeavesTheStateThePassesNeed) {
    for (BlendForm form : {BlendForm::SingleWeight, BlendForm::PerBand}) {
        SCOPED_TRACE(form == BlendForm::PerBand ? "per band" : "single weight");
        setBlendForm(testEngine(), form);
        engineInit(testEngine(), testRig());
        const EngineObjects* e = engineObjects(testEngine());
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(testing::compiled(e->vertexShader.get()));
        const std::vector<GLuint> programs = programNames(*e);
        // thirteen programs of their own: no slot shares or lacks a name
        const std::set<GLuint> distinct(programs.begin(), programs.end());
        EXPECT_EQ(distinct.size(), programs.size());
        EXPECT_EQ(distinct.count(0u), 0u);
        for (std::size_t i = 0; i < programs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(testing::linked(programs[i])) << testing::infoLog(programs[i]);
        }

        GLint binding = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
        EXPECT_EQ(binding, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, e->framebuffer.get());
        GLint attached = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
        EXPECT_EQ(static_cast<GLuint>(attached), e->intermediateTexture.get());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        GLint unpack = 0, pack = 0, arrayOn = 0, arrayBuffer = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &arrayOn);
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &arrayBuffer);
        EXPECT_EQ(unpack, 1);
        EXPECT_EQ(pack, 1);
        EXPECT_EQ(arrayOn, 1);
        EXPECT_EQ(static_cast<GLuint>(arrayBuffer), e->quadBuffer.get());

        glBindTexture(GL_TEXTURE_2D, e->logoTexture.get());
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, 2182);
        EXPECT_EQ(h, 562);
        glBindTexture(GL_TEXTURE_2D, e->intermediateTexture.get());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 11, GL_TEXTURE_WIDTH, &w);  // 2048 >> 11
        EXPECT_EQ(w, 1);
    }
    setBlendForm(testEngine(), BlendForm::SingleWeight);
}

// The store holds no plain text between set-ups, and each set-up leaves it bit for bit as
// it found it.
TEST_F(EngineTest, StoreIsScrambledOutsideInitAndRestoresBitForBit) {
    const auto before = storeBytes(shaderStore);
    ASSERT_EQ(shaderStore.count, kStoreBlockCount);
    for (int i = 0; i < shaderStore.count; ++i) {
        SCOPED_TRACE(i);
        const char* stored = storeText(shaderStore, i);
        EXPECT_EQ(std::strstr(stored, "void main"), nullptr);
        EXPECT_EQ(std::strstr(stored, "uniform"), nullptr);
    }
    engineInit(testEngine(), testRig());
    EXPECT_EQ(storeBytes(shaderStore), before);
    restoreShaderStore();
    for (int i = 0; i < shaderStore.count; ++i) {
        SCOPED_TRACE(i);
        const ShaderStoreBlock& b = shaderStore.blocks[i];
        EXPECT_EQ(std::strlen(storeText(shaderStore, i)), b.size);  // no zero inside
        EXPECT_NE(std::strstr(storeText(shaderStore, i), "void main"), nullptr);
    }
    scrambleShaderStore();
    EXPECT_EQ(storeBytes(shaderStore), before);
}

// A second set-up, over a ready engine and a loaded rig, releases both first.
TEST_F(EngineTest, InitOverAReadyEngineAndALoadedRigReleasesThem) {
    testing::installRing({3, 2.8, -1.5, 1.5, 0.2, 0.0, 64, 64});
    const GLuint remap = testRig().cameras[0].remapTexture;
    ASSERT_TRUE(glIsTexture(remap));
    const std::vector<GLuint> oldPrograms = programNames(*engineObjects(testEngine()));
    const GLuint oldLogo = engineObjects(testEngine())->logoTexture.get();

    engineInit(testEngine(), testRig());
    EXPECT_EQ(testRig().cameraCount, 0);
    EXPECT_EQ(testRig().cameras, nullptr);
    EXPECT_FALSE(glIsTexture(remap));
    // GL may hand a freed name out again; a name that is still live and not the new
    // engine's own was leaked.
    const std::vector<GLuint> newPrograms = programNames(*engineObjects(testEngine()));
    for (GLuint p : oldPrograms) {
        const bool reused = std::find(newPrograms.begin(), newPrograms.end(), p) != newPrograms.end();
        EXPECT_TRUE(reused || !glIsProgram(p)) << p;
    }
    const EngineObjects& e = *engineObjects(testEngine());
    const GLuint newTextures[] = {e.logoTexture.get(), e.intermediateTexture.get()};
    EXPECT_TRUE(std::count(std::begin(newTextures), std::end(newTextures), oldLogo) == 1 ||
                !glIsTexture(oldLogo));
}

// Clean-up releases the rig and everything; a second clean-up finds nothing; a set-up after
// it gives a working engine again.
TEST_F(EngineTest, CleanReleasesEverythingAndInitAfterCleanWorksAgain) {
    testing::installRing({3, 2.8, -1.5, 1.5, 0.2, 0.0, 64, 64});
    const GLuint remap = testRig().cameras[1].remapTexture;
    const std::vector<GLuint> programs = programNames(*engineObjects(testEngine()));
    const GLuint framebuffer = engineObjects(testEngine())->framebuffer.get();
    const GLuint intermediate = engineObjects(testEngine())->intermediateTexture.get();
    const GLuint buffer = engineObjects(testEngine())->quadBuffer.get();

    engineClean(testEngine(), testRig());
    EXPECT_EQ(engineObjects(testEngine()), nullptr);
    EXPECT_EQ(testRig().cameraCount, 0);
    EXPECT_EQ(testRig().cameras, nullptr);
    EXPECT_FALSE(glIsTexture(remap));
    EXPECT_FALSE(glIsTexture(intermediate));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsBuffer(buffer));
    for (GLuint p : programs) EXPECT_FALSE(glIsProgram(p));
    GLint arrayOn = 1;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &arrayOn);
    EXPECT_EQ(arrayOn, 0);

    engineClean(testEngine(), testRig());  // nothing left: no double delete of reused names
    EXPECT_EQ(engineObjects(testEngine()), nullptr);

    engineInit(testEngine(), testRig());
    testing::installRing({3, 2.8, -1.5, 1.5, 0.2, 0.0, 64, 64});
    const auto flat = testing::flatFrame(64, 64, 120, 100, 150);
    const auto rgba = render({flat, flat, flat}, 256, 128, 0, 1.0f);
    // some pixel away from the logos carries the colour: the second engine draws
    const uint8_t* p = testing::pixel(rgba, 256, 10, 64);
    EXPECT_GT(p[0] + p[1] + p[2], 100);
    EXPECT_EQ(p[3], 255);
}

// States in which a frame must not be drawn, or only the cleared frame and the logo.
TEST_F(EngineTest, FramesInStatesWithoutADrawableRig) {
    constexpr int kW = 256, kH = 128;
    const auto flat = testing::flatFrame(64, 64, 180, 128, 128);
    struct Case {
        const char* name;
        bool engineReady;
        bool installCameras;
        bool prepared;
        bool expectUntouched;  // nothing drawn at all
    };
    const Case cases[] = {
        {"before init / after clean", false, false, false, true},
        {"no rig", true, false, false, false},
        // a rig refused after allocation keeps its count but is never drawn
        {"refused rig", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engineInit(testEngine(), testRig());
        if (!c.engineReady) engineClean(testEngine(), testRig());
        if (c.installCameras) vellara::installRig(testRig(), 2);
        const int n = c.installCameras ? 2 : 0;
        std::vector<testing::FrameTextures> planes;
        std::vector<uint32_t> names;
        for (int i = 0; i < n; ++i) planes.push_back(testing::uploadFrame(flat));
        for (int i = 0; i < n; ++i) names.push_back(planes[i].luma.get());
        for (int i = 0; i < n; ++i) names.push_back(planes[i].chroma.get());
        Texture output = testing::makeOutputTexture(kW, kH, 0x80402010u);
        names.push_back(output.get());
        engineSetInOutput(testEngine(), kW, kH);
        renderFrame(testEngine(), testRig(), names.data(), 0, 1.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const auto rgba = testing::readTexture(output.get(), kW, kH);
        int logoPixels = 0, otherPixels = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = testing::pixel(rgba, kW, x, y);
                const uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
                if (c.expectUntouched) {
                    ASSERT_EQ(v, 0x80402010u) << x << "," << y;
                } else if (testing::nearLogo(x, y, 0, kW, kH, 1.0f, 0)) {
                    logoPixels += v != 0;
                } else if (!testing::nearLogo(x, y, 0, kW, kH, 1.0f, 2)) {
                    otherPixels += v != 0;
                }
            }
        }
        if (!c.expectUntouched) {
            EXPECT_EQ(otherPixels, 0);  // cleared, no camera drawn
            EXPECT_GT(logoPixels, 0);   // the logo is there
        }
        releaseRig(testRig());
    }
}

// The output size takes effect at the next frame whether it is set before or after the
// engine's set-up; without a call the output is 4096 x 2048.
TEST_F(EngineTest, OutputSizeSetBeforeOrAfterInitIsUsedByTheNextFrame) {
    struct Case { const char* name; bool beforeInit; int width, height; };
    const Case cases[] = {
        {"the initial 4096 x 2048", false, 0, 0},
        {"set after init", false, 3840, 1920},
        {"set before init", true, 1000, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engineClean(testEngine(), testRig());
        engineSetInOutput(testEngine(), 4096, 2048);
        if (c.beforeInit) engineSetInOutput(testEngine(), c.width, c.height);
        engineInit(testEngine(), testRig());
        if (!c.beforeInit && c.width > 0) engineSetInOutput(testEngine(), c.width, c.height);
        const int w = c.width > 0 ? c.width : 4096, h = c.height > 0 ? c.height : 2048;
        Texture output = testing::makeOutputTexture(w, h);
        const uint32_t names[1] = {output.get()};
        renderFrame(testEngine(), testRig(), names, 0, 1.0f);
        // the logo grid of layout 0 leaves the whole-output viewport set
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], w);
        EXPECT_EQ(viewport[3], h);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

// Null arrays and texture names 0 are used without inspection and must not crash.
TEST_F(EngineTest, NullArrayAndZeroNamesDoNotCrash) {
    renderFrame(testEngine(), testRig(), nullptr, 0, 1.0f);
    testing::installRing({2, 3.6, -1.5, 1.5, 0.2, 0.0, 64, 64});
    const uint32_t zeros[5] = {0, 0, 0, 0, 0};
    for (int32_t layout : {0, 1, 2, 3, 4, 7}) renderFrame(testEngine(), testRig(), zeros, layout, 1.0f);
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    EXPECT_EQ(static_cast<GLuint>(binding), engineObjects(testEngine())->framebuffer.get());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace vellara

namespace vellara {
namespace {

// A project loaded on a thread with no GL context is prepared without lookup textures; the
// first frame builds them, and draws exactly what a load in the context draws.
TEST_F(EngineTest, LoadWithoutAContextLeavesTheLookupTexturesToTheFirstFrame) {
    const std::string path = ::testing::TempDir() + "vellara_engine_no_context.pto";
    {
        std::ofstream out(path, std::ios::trunc);
        out << "i w64 h64 f3 v200 y0\ni w64 h64 f3 v200 y120\ni w64 h64 f3 v200 y240\n";
    }
    const auto painted = testing::paintedFrame(
        64, 64, [](int x, int y) { return static_cast<uint8_t>(40 + 2 * x + y); },
        [](int x, int y) { return std::pair<uint8_t, uint8_t>(100 + x, 150 - y); });
    const std::vector<testing::Nv12Frame> frames(3, painted);
    constexpr int kW = 256, kH = 128;

    ASSERT_LE(loadRigWithTextures(testEngine(), testRig(), path.c_str(), 3, nullptr), 1);
    const std::vector<uint8_t> inContext = render(frames, kW, kH, 0, 1.0f);

    int32_t result = -1;
    std::thread([&] { result = loadRigWithTextures(testEngine(), testRig(), path.c_str(), 3, nullptr); }).join();
    ASSERT_LE(result, 1);
    ASSERT_TRUE(rigPrepared(testRig()));
    for (int i = 0; i < testRig().cameraCount; ++i) EXPECT_EQ(testRig().cameras[i].remapTexture, 0u) << i;

    const std::vector<uint8_t> lazily = render(frames, kW, kH, 0, 1.0f);
    EXPECT_TRUE(lazily == inContext);
    std::vector<GLuint> names;
    for (int i = 0; i < testRig().cameraCount; ++i) names.push_back(testRig().cameras[i].remapTexture);
    for (GLuint n : names) EXPECT_TRUE(glIsTexture(n)) << n;
    const std::vector<uint8_t> again = render(frames, kW, kH, 0, 1.0f);  // built once only
    for (int i = 0; i < testRig().cameraCount; ++i) EXPECT_EQ(testRig().cameras[i].remapTexture, names[i]);
    EXPECT_TRUE(again == inContext);

    engineClean(testEngine(), testRig());
    for (GLuint n : names) EXPECT_FALSE(glIsTexture(n)) << n;
}

}  // namespace
}  // namespace vellara

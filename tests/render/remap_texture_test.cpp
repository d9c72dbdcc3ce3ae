// The GL renderer's lookup textures of a loaded rig, on the shared context: what is
// uploaded, their life over repeated loads and releases, and rigs of non-finite values.
#include "render/remap_texture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig/camera_model.h"
#include "rig/camera_record.h"
#include "rig/load_result.h"
#include "rig/remap_texels.h"
#include "rig/rig_store.h"
#include "tests/rig/rig_fixtures.h"
#include "tests/support/gl_fixture.h"

namespace vellara {
namespace {

using vellara::testing::ringOfSixPto;
using vellara::testing::writeProject;

class RemapTextures : public vellara::testing::GlTest {
protected:
    void TearDown() override { releaseRig(); }
};

TEST_F(RemapTextures, UploadedTextureHoldsTheWords) {
    const std::string path = writeProject("ring.pto", ringOfSixPto(150));
    ASSERT_LE(loadRigWithTextures(path.c_str(), 6, nullptr), kLoadedOverlapping);
    std::vector<uint32_t> expected(kRemapTexels), uploaded(kRemapTexels);
    for (int i : {0, 3}) {
        SCOPED_TRACE(::testing::Message() << "camera " << i);
        const CameraRecord& c = cameras[i];
        RemapGrid grid;
        grid.coverage = c.coverage;
        grid.minElevation = c.minElevation;
        grid.maxElevation = c.maxElevation;
        fillRemapWords(cameraModelOf(c), grid, expected.data());
        glBindTexture(GL_TEXTURE_2D, c.remapTexture);
        GLint width = 0, height = 0, minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        EXPECT_EQ(width, kRemapSize);
        EXPECT_EQ(height, kRemapSize);
        EXPECT_EQ(minFilter, GL_LINEAR);
        EXPECT_EQ(magFilter, GL_LINEAR);
        EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data());
        EXPECT_TRUE(expected == uploaded);
        // Bytes in memory: R, G the low and high byte of V; B, A those of U.
        const std::size_t centre = std::size_t(1024) * kRemapSize + 1024;
        const auto* bytes = reinterpret_cast<const uint8_t*>(uploaded.data() + centre);
        EXPECT_EQ(bytes[0] | bytes[1] << 8, int(expected[centre] & 0xFFFF));
        EXPECT_EQ(bytes[2] | bytes[3] << 8, int(expected[centre] >> 16));
    }
}

std::vector<GLuint> textureNames() {
    std::vector<GLuint> names;
    for (int i = 0; i < cameraCount; ++i) names.push_back(cameras[i].remapTexture);
    return names;
}

int livingTextures(const std::vector<GLuint>& names) {
    int living = 0;
    for (GLuint n : names) living += glIsTexture(n) == GL_TRUE;
    return living;
}

TEST_F(RemapTextures, LoadsReplaceAndReleaseTheRig) {
    const std::string two = writeProject(
        "two.pto", "i w640 h640 f3 v150 y0\ni w640 h640 f3 v150 y180\n");
    const std::string three = writeProject(
        "three.pts", "#-imgfile 64 64\no f3 v150 y0\n#-imgfile 64 64\no f3 v150 y120\n"
                     "#-imgfile 64 64\no f3 v150 y240\n");
    const std::string steep = writeProject("steep.pto", "i w64 h64 f3 v150 y0 p45\n");

    ASSERT_LE(loadRigWithTextures(two.c_str(), 2, nullptr), kLoadedOverlapping);
    const std::vector<GLuint> first = textureNames();
    EXPECT_EQ(livingTextures(first), 2);

    // A refused count leaves the prepared rig as it was.
    EXPECT_EQ(loadRigWithTextures(two.c_str(), 3, nullptr), kWrongImageCount);
    EXPECT_TRUE(rigPrepared());
    EXPECT_EQ(livingTextures(first), 2);

    // A new load releases the earlier rig.
    ASSERT_LE(loadRigWithTextures(three.c_str(), 3, nullptr), kLoadedOverlapping);
    EXPECT_EQ(livingTextures(first), 0);
    const std::vector<GLuint> second = textureNames();
    EXPECT_EQ(livingTextures(second), 3);

    // Refused after allocation: the new, unprepared rig is in the store.
    EXPECT_EQ(loadRigWithTextures(steep.c_str(), 1, nullptr), kPitchTooLarge);
    EXPECT_EQ(livingTextures(second), 0);
    EXPECT_FALSE(rigPrepared());
    EXPECT_EQ(cameraCount, 1);
    ASSERT_NE(cameras, nullptr);

    ASSERT_LE(loadRigWithTextures(two.c_str(), 2, nullptr), kLoadedOverlapping);
    const std::vector<GLuint> third = textureNames();
    releaseRig();
    EXPECT_EQ(livingTextures(third), 0);
    EXPECT_EQ(cameraCount, 0);
    EXPECT_EQ(cameras, nullptr);
    EXPECT_FALSE(rigPrepared());
    releaseRig();  // a second release finds an empty store
    EXPECT_EQ(cameraCount, 0);
}

TEST_F(RemapTextures, NonFiniteRigPreparesWithItsTextures) {
    struct Case {
        const char* what;
        const char* text;
    };
    constexpr Case kCases[] = {
        {"infinite yaw", "i w64 h64 f3 v150 y1e999\ni w64 h64 f3 v150 y0\n"},
        {"huge finite yaw", "i w64 h64 f3 v150 y1e300\ni w64 h64 f3 v150 y-1e300\n"},
        {"zero field of view", "i w64 h64 f3 v0 y0\ni w64 h64 f3 v150 y90\n"},
        {"zero size", "i w0 h0 f3 v150 y0 d5 e5\ni w64 h64 f3 v150 y90\n"},
        {"infinite lens", "i w64 h64 f3 v150 y0 a1e999 b-1e999\ni w64 h64 f3 v150 y90\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeProject("odd.pto", c.text);
        int32_t order[2] = {-1, -1};
        const int32_t result = loadRigWithTextures(path.c_str(), 2, order);
        EXPECT_TRUE(result == kLoaded || result == kLoadedOverlapping) << result;
        EXPECT_TRUE(rigPrepared());
        EXPECT_TRUE(remapTexturesInstalled());
        for (int i = 0; i < cameraCount; ++i) EXPECT_TRUE(glIsTexture(cameras[i].remapTexture)) << i;
        EXPECT_TRUE((order[0] == 0 && order[1] == 1) || (order[0] == 1 && order[1] == 0));
        releaseRig();
    }
}

}  // namespace
}  // namespace vellara

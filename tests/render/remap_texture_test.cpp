// The GL renderer's lookup textures of a loaded rig, on the shared context: what is
// uploaded, their life over repeated loads and releases, and rigs of non-finite values.
#include "render/remap_texture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/engine.h"
#include "rig/camera_model.h"
#include "rig/camera_record.h"
#include "rig/load_result.h"
#include "rig/remap_texels.h"
#include "rig/rig_store.h"
#include "tests/render/test_engine.h"
#include "tests/rig/rig_fixtures.h"
#include "tests/support/gl_fixture.h"

namespace vellara {
namespace {

using vellara::testing::ringOfSixPto;
using vellara::testing::writeProject;

// Loads small camera projects through loadRigWithTextures and asks GL which lookup textures exist
// and what they hold. Most tests share the engine and store behind testEngine() and testRig(), so
// a rig left there would reach the next test unless TearDown released it. The life-cycle tests
// copy texture names out of the camera records first, load or release, then count how many names
// GL still knows. The test with two engines keeps its own stores and cleans them itself.
class RemapTextures : public vellara::testing::GlTest {
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway leaves no rig behind. Releasing
    // a store that is already empty does no harm.
    void TearDown() override { releaseRig(testRig()); }
};

TEST_F(RemapTextures, UploadedTextureHoldsTheWords) {
    const std::string path = writeProject("ring.pto", ringOfSixPto(150));
    // Accepts a plain load as well as one with wide overlaps; this relies on the refusal codes
    // being numbered above kLoadedOverlapping.
    ASSERT_LE(loadRigWithTextures(testEngine(), testRig(), path.c_str(), 6, nullptr), kLoadedOverlapping);
    std::vector<uint32_t> expected(kRemapTexels), uploaded(kRemapTexels);
    for (int i : {0, 3}) {
        SCOPED_TRACE(::testing::Message() << "camera " << i);
        const CameraRecord& c = testRig().cameras[i];
        // The expected words come from the same fillRemapWords, fed with the record's own limits.
        // The comparison therefore proves the upload and its format, not the mapping itself.
        RemapGrid grid;
        grid.coverage = c.coverage;
        grid.minElevation = c.minElevation;
        grid.maxElevation = c.maxElevation;
        fillRemapWords(cameraModelOf(c), grid, expected.data());
        glBindTexture(GL_TEXTURE_2D, c.remapTexture);
        // None of the expected values is zero, so a query that fails and writes nothing shows up
        // as a mismatch.
        GLint width = 0, height = 0, minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        EXPECT_EQ(width, kRemapSize);
        EXPECT_EQ(height, kRemapSize);
        // GL's default minifying filter needs mipmaps, and a texture with only level 0 would be
        // incomplete under it; GL_LINEAR reads level 0 alone.
        EXPECT_EQ(minFilter, GL_LINEAR);
        EXPECT_EQ(magFilter, GL_LINEAR);
        EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
        // Rows of four-byte texels are already multiples of 4, so the readback puts no padding
        // between them and fills the words contiguously.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data());
        EXPECT_TRUE(expected == uploaded);
        // Bytes in memory: R, G the low and high byte of V; B, A those of U.
        const std::size_t centre = std::size_t(1024) * kRemapSize + 1024;
        const auto* bytes = reinterpret_cast<const uint8_t*>(uploaded.data() + centre);
        // Pins the byte order, which the whole-word comparison above cannot do. For a word
        // 0x12345678 the bytes must be 78 56 34 12, giving V = 0x5678 here and U = 0x1234 below.
        EXPECT_EQ(bytes[0] | bytes[1] << 8, int(expected[centre] & 0xFFFF));
        EXPECT_EQ(bytes[2] | bytes[3] << 8, int(expected[centre] >> 16));
    }
}

// Call this before the next load or release: the names are read from records which that step
// replaces or drops.
std::vector<GLuint> textureNames() {
    std::vector<GLuint> names;
    for (int i = 0; i < testRig().cameraCount; ++i) names.push_back(testRig().cameras[i].remapTexture);
    return names;
}

// glIsTexture is false for zero, for a deleted name and for one only reserved, so each of these
// adds nothing. GL may hand out a deleted name again, so the count speaks of names, not of
// particular textures.
int livingTextures(const std::vector<GLuint>& names) {
    int living = 0;
    for (GLuint n : names) living += glIsTexture(n) == GL_TRUE;
    return living;
}

TEST_F(RemapTextures, LoadsReplaceAndReleaseTheRig) {
    const std::string two = writeProject(
        "two.pto", "i w640 h640 f3 v150 y0\ni w640 h640 f3 v150 y180\n");
    // In this form the image size stands in the line ahead of each o line, where the pto lines
    // carry it in w and h.
    const std::string three = writeProject(
        "three.pts", "#-imgfile 64 64\no f3 v150 y0\n#-imgfile 64 64\no f3 v150 y120\n"
                     "#-imgfile 64 64\no f3 v150 y240\n");
    const std::string steep = writeProject("steep.pto", "i w64 h64 f3 v150 y0 p45\n");

    ASSERT_LE(loadRigWithTextures(testEngine(), testRig(), two.c_str(), 2, nullptr), kLoadedOverlapping);
    const std::vector<GLuint> first = textureNames();
    EXPECT_EQ(livingTextures(first), 2);

    // A refused count leaves the prepared rig as it was.
    EXPECT_EQ(loadRigWithTextures(testEngine(), testRig(), two.c_str(), 3, nullptr), kWrongImageCount);
    EXPECT_TRUE(rigPrepared(testRig()));
    EXPECT_EQ(livingTextures(first), 2);

    // A new load releases the earlier rig.
    ASSERT_LE(loadRigWithTextures(testEngine(), testRig(), three.c_str(), 3, nullptr), kLoadedOverlapping);
    EXPECT_EQ(livingTextures(first), 0);
    const std::vector<GLuint> second = textureNames();
    EXPECT_EQ(livingTextures(second), 3);

    // Refused after allocation: the new, unprepared rig is in the store.
    EXPECT_EQ(loadRigWithTextures(testEngine(), testRig(), steep.c_str(), 1, nullptr), kPitchTooLarge);
    // Unlike the wrong count, this refusal comes after the earlier rig is gone, so a caller cannot
    // go on drawing with the old one.
    EXPECT_EQ(livingTextures(second), 0);
    EXPECT_FALSE(rigPrepared(testRig()));
    EXPECT_EQ(testRig().cameraCount, 1);
    ASSERT_NE(testRig().cameras, nullptr);

    // An unprepared rig in the store needs no release before the next load.
    ASSERT_LE(loadRigWithTextures(testEngine(), testRig(), two.c_str(), 2, nullptr), kLoadedOverlapping);
    const std::vector<GLuint> third = textureNames();
    releaseRig(testRig());
    EXPECT_EQ(livingTextures(third), 0);
    EXPECT_EQ(testRig().cameraCount, 0);
    EXPECT_EQ(testRig().cameras, nullptr);
    EXPECT_FALSE(rigPrepared(testRig()));
    releaseRig(testRig());  // a second release finds an empty store
    EXPECT_EQ(testRig().cameraCount, 0);
}

// Two engines with two rigs, as two sessions hold them: each owns its own textures and
// objects, and the clean-up of one leaves the other whole.
TEST_F(RemapTextures, TwoEnginesKeepTheirOwnTexturesAndObjects) {
    const std::string six = writeProject("engines_six.pto", ringOfSixPto(150));
    const std::string two = writeProject(
        "engines_two.pto", "i w640 h640 f3 v150 y0\ni w640 h640 f3 v150 y180\n");
    // TearDown knows only the shared store, so these two pairs depend on the engineClean calls
    // below.
    GlEngine glA, glB;
    RigStore rigA, rigB;
    engineInit(glA, rigA);
    engineInit(glB, rigB);
    ASSERT_LE(loadRigWithTextures(glA, rigA, six.c_str(), 6, nullptr), kLoadedOverlapping);
    ASSERT_LE(loadRigWithTextures(glB, rigB, two.c_str(), 2, nullptr), kLoadedOverlapping);
    std::vector<GLuint> namesA, namesB;
    for (int i = 0; i < rigA.cameraCount; ++i) namesA.push_back(rigA.cameras[i].remapTexture);
    for (int i = 0; i < rigB.cameraCount; ++i) namesB.push_back(rigB.cameras[i].remapTexture);
    EXPECT_EQ(livingTextures(namesA), 6);
    EXPECT_EQ(livingTextures(namesB), 2);
    // A name found in both rigs would let the clean-up of one delete a texture of the other.
    for (GLuint n : namesB) EXPECT_EQ(std::count(namesA.begin(), namesA.end(), n), 0) << n;
    // Kept as plain numbers because engineObjects gives null once its engine is cleaned, and the
    // names are still needed for the last checks.
    const GLuint framebufferB = engineObjects(glB)->framebuffer.get();
    const GLuint logoB = engineObjects(glB)->logoTexture.get();

    // Also empties the rig passed with the engine, so no separate releaseRig is needed.
    engineClean(glA, rigA);
    EXPECT_EQ(engineObjects(glA), nullptr);
    EXPECT_EQ(rigA.cameraCount, 0);
    EXPECT_EQ(livingTextures(namesA), 0);
    ASSERT_NE(engineObjects(glB), nullptr);
    EXPECT_EQ(livingTextures(namesB), 2);
    EXPECT_TRUE(glIsFramebuffer(framebufferB));
    EXPECT_TRUE(glIsTexture(logoB));
    EXPECT_TRUE(rigPrepared(rigB));

    engineClean(glB, rigB);
    EXPECT_EQ(livingTextures(namesB), 0);
    EXPECT_FALSE(glIsFramebuffer(framebufferB));
}

TEST_F(RemapTextures, NonFiniteRigPreparesWithItsTextures) {
    for (const testing::OddRig& c : testing::kOddRigs) {
        SCOPED_TRACE(c.what);
        const std::string path = writeProject("odd.pto", c.text);
        // -1 is no camera index, so an entry the loader leaves unwritten fails the check on the
        // order.
        int32_t order[2] = {-1, -1};
        const int32_t result = loadRigWithTextures(testEngine(), testRig(), path.c_str(), 2, order);
        EXPECT_TRUE(result == kLoaded || result == kLoadedOverlapping) << result;
        EXPECT_TRUE(rigPrepared(testRig()));
        EXPECT_TRUE(remapTexturesInstalled(testEngine(), testRig()));
        for (int i = 0; i < testRig().cameraCount; ++i) EXPECT_TRUE(glIsTexture(testRig().cameras[i].remapTexture)) << i;
        // Either order passes, but both cameras must appear once: {0, 0} fails.
        EXPECT_TRUE((order[0] == 0 && order[1] == 1) || (order[0] == 1 && order[1] == 0));
        // Released in each round so that the next rig starts from an empty store and cannot pass
        // on textures left by this one.
        releaseRig(testRig());
    }
}

}  // namespace
}  // namespace vellara

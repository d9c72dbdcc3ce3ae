// Pictures in memory into a camera's texture pair (uploadPicture): what each texel of the
// luma and chroma textures holds for I420 and NV12 pictures with padded rows and odd sizes,
// a new size into the same names, and every picture it must refuse without touching GL.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/VellaraEngine.h"
#include "render/picture_upload.h"
#include "tests/support/gl_fixture.h"

namespace vellara::testing {
namespace {

// A picture with its own planes: every sample a different value, rows padded by `pad`.
struct OwnPicture {
    // The plane pointers in picture lead into these vectors, so the object must outlive each copy
    // of picture. A copy of the whole object would still point at the first one's samples.
    std::vector<uint8_t> y, u, v;
    VellaraPicture picture{};
    OwnPicture(int32_t format, int32_t width, int32_t height, int32_t pad) {
        // Chroma sizes round up so that an odd last column or row has its samples: 7 x 5 gives
        // planes of 4 x 3.
        const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
        picture.format = format;
        picture.width = width;
        picture.height = height;
        picture.strides[0] = width + pad;
        y.resize(size_t(picture.strides[0]) * height);
        // Padding bytes are filled too, so an upload that ignores the stride shows. With width 12
        // and pad 20, byte 12 is padding and holds 85, while the second row starts at byte 32 with
        // 225. The step 7 is odd, so a value comes back only after 256 bytes.
        for (size_t k = 0; k < y.size(); ++k) y[k] = uint8_t(k * 7 + 1);
        if (format == VELLARA_PICTURE_NV12) {
            // Doubling the pad keeps the stride a whole number of pairs: width 9 and pad 1 give 12
            // bytes. An odd stride is among the refused pictures below.
            picture.strides[1] = 2 * cw + 2 * pad;
            // For NV12 this vector holds the interleaved pairs; v stays empty and the third plane
            // pointer stays null.
            u.resize(size_t(picture.strides[1]) * ch);
            for (size_t k = 0; k < u.size(); ++k) u[k] = uint8_t(k * 5 + 3);
        } else {
            picture.strides[1] = picture.strides[2] = cw + pad;
            u.resize(size_t(picture.strides[1]) * ch);
            v.resize(u.size());
            for (size_t k = 0; k < u.size(); ++k) {
                // At one index U and V never match, since they differ by 6k + 197, which is odd,
                // so swapped channels are caught at every texel.
                u[k] = uint8_t(k * 5 + 3);
                v[k] = uint8_t(k * 11 + 200);
            }
            picture.planes[2] = v.data();
        }
        // Pointers are taken only after the vectors have their final size, because a resize can
        // move the storage.
        picture.planes[0] = y.data();
        picture.planes[1] = u.data();
    }
    // The chroma pair the texture should hold at (x, y).
    std::pair<uint8_t, uint8_t> chroma(int32_t x, int32_t row) const {
        if (picture.format == VELLARA_PICTURE_NV12) {
            // Strides count bytes and a pair takes two. For 10 x 4 with pad 6 the stride is 22, so
            // pair (3, 1) starts at byte 28, with U 143 and V 148.
            const size_t at = size_t(row) * picture.strides[1] + 2 * size_t(x);
            return {u[at], u[at + 1]};
        }
        // One index serves both planes because the constructor gives U and V the same stride.
        const size_t at = size_t(row) * picture.strides[1] + size_t(x);
        return {u[at], v[at]};
    }
};

struct TextureImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> texels;
};

// Takes the size from GL rather than from the caller, so a texture stored at a wrong size is
// noticed. format and channels must agree, as they set how many bytes GL writes.
TextureImage readTexture(uint32_t name, GLenum format, int channels) {
    TextureImage t;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.height);
    t.texels.resize(size_t(t.width) * t.height * channels);
    // With the default alignment of 4, a row of 7 one-byte texels would take 8 bytes and the read
    // would run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, t.texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Collects the texture names and deletes them in TearDown, which also runs after a fatal assertion
// has ended a test early.
class PictureUpload : public GlTest {
protected:
    void TearDown() override {
        for (uint32_t name : made_) glDeleteTextures(1, &name);
    }
    void keep(uint32_t luma, uint32_t chroma) {
        if (luma) made_.push_back(luma);
        if (chroma) made_.push_back(chroma);
    }
    // Every texel of both textures against the picture's samples.
    void expectHolds(const OwnPicture& p, uint32_t luma, uint32_t chroma) {
        const TextureImage l = readTexture(luma, GL_RED, 1);
        const TextureImage c = readTexture(chroma, GL_RG, 2);
        // Sizes come first because the loops below run over the texture's size and index the
        // picture's vectors with it. A fatal failure here leaves only this method; the calling
        // test goes on.
        ASSERT_EQ(l.width, p.picture.width);
        ASSERT_EQ(l.height, p.picture.height);
        // The expected chroma texture rounds down although the planes round up: a 7 x 5 picture
        // fills 3 x 2 texels, and its last chroma column and row are left out.
        ASSERT_EQ(c.width, p.picture.width / 2);
        ASSERT_EQ(c.height, p.picture.height / 2);
        for (int32_t row = 0; row < l.height; ++row)
            for (int32_t x = 0; x < l.width; ++x)
                ASSERT_EQ(l.texels[size_t(row) * l.width + x], p.y[size_t(row) * p.picture.strides[0] + x])
                    << "luma " << x << "," << row;
        for (int32_t row = 0; row < c.height; ++row)
            for (int32_t x = 0; x < c.width; ++x) {
                const auto [u, v] = p.chroma(x, row);
                const size_t at = (size_t(row) * c.width + x) * 2;
                ASSERT_EQ(c.texels[at], u) << "U " << x << "," << row;
                ASSERT_EQ(c.texels[at + 1], v) << "V " << x << "," << row;
            }
    }
    std::vector<uint32_t> made_;
};

TEST_F(PictureUpload, EveryTexelHoldsItsSampleForBothFormats) {
    struct Case {
        const char* name;
        int32_t format, width, height, pad;
    };
    const Case kCases[] = {
        {"I420, packed rows", VELLARA_PICTURE_I420, 16, 8, 0},
        {"I420, padded rows", VELLARA_PICTURE_I420, 12, 6, 20},
        {"I420, odd size", VELLARA_PICTURE_I420, 7, 5, 3},
        {"NV12, packed rows", VELLARA_PICTURE_NV12, 16, 8, 0},
        {"NV12, padded rows", VELLARA_PICTURE_NV12, 10, 4, 6},
        {"NV12, odd size", VELLARA_PICTURE_NV12, 9, 3, 1},
        {"the smallest", VELLARA_PICTURE_I420, 2, 2, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const OwnPicture p(c.format, c.width, c.height, c.pad);
        uint32_t luma = 0, chroma = 0;
        ASSERT_EQ(uploadPicture(&p.picture, &luma, &chroma), 1);
        // Handed over before the next assertions can end the test, so the textures are still
        // deleted.
        keep(luma, chroma);
        ASSERT_NE(luma, 0u);
        ASSERT_NE(chroma, 0u);
        EXPECT_NE(luma, chroma);
        expectHolds(p, luma, chroma);
        // Starting at -1 keeps a query that writes nothing from passing as 0.
        GLint bound = -1, rowLength = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        EXPECT_EQ(bound, 0);
        EXPECT_EQ(rowLength, 0);  // later uploads of packed rows are not misread
    }
}

TEST_F(PictureUpload, ANewPictureGoesIntoTheSameTexturesAtItsOwnSize) {
    const OwnPicture first(VELLARA_PICTURE_I420, 16, 8, 4);
    uint32_t luma = 0, chroma = 0;
    ASSERT_EQ(uploadPicture(&first.picture, &luma, &chroma), 1);
    keep(luma, chroma);
    const uint32_t lumaName = luma, chromaName = chroma;
    // Narrower, taller and in the other format: luma goes from 16 x 8 to 6 x 10 and chroma from 8
    // x 4 to 3 x 5, so the old storage cannot simply be filled in part.
    const OwnPicture second(VELLARA_PICTURE_NV12, 6, 10, 2);
    ASSERT_EQ(uploadPicture(&second.picture, &luma, &chroma), 1);
    EXPECT_EQ(luma, lumaName);
    EXPECT_EQ(chroma, chromaName);
    expectHolds(second, luma, chroma);
}

TEST_F(PictureUpload, RefusesWhatItCannotUploadAndMakesNothing) {
    OwnPicture good(VELLARA_PICTURE_I420, 8, 8, 0);
    OwnPicture goodNv12(VELLARA_PICTURE_NV12, 8, 8, 0);
    struct Case {
        const char* name;
        VellaraPicture picture;
        bool nullPicture, nullLuma, nullChroma;
    };
    // Takes the picture by value, so a change never reaches good or goodNv12, which the last loop
    // uploads as they are.
    auto with = [](VellaraPicture p, auto change) {
        change(p);
        return p;
    };
    // At width 8 without padding, luma needs 8 bytes a row, U and V 4 each, and NV12 pairs 8.
    // Strides of 7 and 3 are thus one byte short, while 9 is long enough and fails only for being
    // odd.
    const Case kCases[] = {
        {"no picture", good.picture, true, false, false},
        {"no luma name", good.picture, false, true, false},
        {"no chroma name", good.picture, false, false, true},
        {"RGBA", with(good.picture, [](VellaraPicture& p) { p.format = VELLARA_PICTURE_RGBA; }), false, false,
         false},
        {"an unknown format", with(good.picture, [](VellaraPicture& p) { p.format = 9; }), false, false, false},
        {"one pixel wide", with(good.picture, [](VellaraPicture& p) { p.width = 1; }), false, false, false},
        {"one row high", with(good.picture, [](VellaraPicture& p) { p.height = 1; }), false, false, false},
        {"no luma plane", with(good.picture, [](VellaraPicture& p) { p.planes[0] = nullptr; }), false, false,
         false},
        {"no V plane", with(good.picture, [](VellaraPicture& p) { p.planes[2] = nullptr; }), false, false,
         false},
        {"luma rows shorter than the width", with(good.picture, [](VellaraPicture& p) { p.strides[0] = 7; }),
         false, false, false},
        {"rows bottom up", with(good.picture, [](VellaraPicture& p) { p.strides[0] = -8; }), false, false,
         false},
        {"U rows too short", with(good.picture, [](VellaraPicture& p) { p.strides[1] = 3; }), false, false,
         false},
        {"V rows too short", with(good.picture, [](VellaraPicture& p) { p.strides[2] = 0; }), false, false,
         false},
        {"NV12 pairs cut short", with(goodNv12.picture, [](VellaraPicture& p) { p.strides[1] = 7; }), false,
         false, false},
        {"NV12 rows of an odd byte count", with(goodNv12.picture, [](VellaraPicture& p) { p.strides[1] = 9; }),
         false, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t luma = 0, chroma = 0;
        const int32_t got = uploadPicture(c.nullPicture ? nullptr : &c.picture, c.nullLuma ? nullptr : &luma,
                                          c.nullChroma ? nullptr : &chroma);
        EXPECT_EQ(got, 0);
        // Where one name pointer is null, the other variable still shows that no single texture
        // was made.
        EXPECT_EQ(luma, 0u);
        EXPECT_EQ(chroma, 0u);
    }
    // The same pictures unchanged do upload: the refusals come from the changes alone.
    for (const OwnPicture* p : {&good, &goodNv12}) {
        uint32_t luma = 0, chroma = 0;
        EXPECT_EQ(uploadPicture(&p->picture, &luma, &chroma), 1);
        keep(luma, chroma);
    }
}

// Works on memory alone, so it needs no GL fixture.
TEST(ChromaPairs, InterleavesUAndVRowByRowFromStridedPlanes) {
    // 3 pairs a row, 2 rows, from planes with 2 and 4 bytes of padding.
    const uint8_t u[] = {1, 2, 3, 90, 91, 4, 5, 6, 92, 93};
    const uint8_t v[] = {11, 12, 13, 80, 81, 82, 83, 14, 15, 16, 84, 85, 86, 87};
    // The output is sized beforehand, as the function gets only a pointer: 2 rows of 3 pairs, 2
    // bytes each.
    std::vector<uint8_t> out(12, 0);
    // With strides 5 and 7 the second rows start at u[5] = 4 and v[7] = 14. Padding values of 80
    // and above would stand out in the result.
    render::interleaveChroma(u, 5, v, 7, 3, 2, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16}));
}

}  // namespace
}  // namespace vellara::testing

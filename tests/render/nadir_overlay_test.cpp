// The nadir patch through eng_setNadir and eng_render: a disc at the bottom pole of every
// view of every layout, for both signs of the vertical scale, with its edge where it is said
// to be; and the refusals of eng_setNadir.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/VellaraEngine.h"
#include "tests/render/nv12_frames.h"
#include "tests/support/gl_fixture.h"

namespace {

using vellara::testing::GlTest;

constexpr int kW = 256, kH = 128;
constexpr double kPi = 3.14159265358979323846;

class NadirOverlay : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        eng_init();
        eng_setInOutput(kW, kH);
        eng_setMarks(0, 1);
        white_.assign(16 * 16 * 4, 255);
    }
    void TearDown() override {
        eng_setNadir(nullptr, 20.0f);
        eng_setMarks(1, 1);
        eng_clean();
    }

    VellaraPicture whitePicture() {
        VellaraPicture p{};
        p.format = VELLARA_PICTURE_RGBA;
        p.width = p.height = 16;
        p.planes[0] = white_.data();
        p.strides[0] = 64;
        return p;
    }

    // The cleared frame with the patch over it: red is 255 times the patch's alpha. Rows
    // bottom first, as eng_render's viewports count them.
    std::vector<uint8_t> render(int32_t layout, float verticalScale) {
        vellara::Texture output = vellara::testing::makeOutputTexture(kW, kH, 0);
        const uint32_t only[1] = {output.get()};
        eng_render(only, layout, verticalScale);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return vellara::testing::readTexture(output.get(), kW, kH);
    }

    std::vector<uint8_t> white_;
};

TEST_F(NadirOverlay, ADiscAtTheBottomPoleOfEveryView) {
    struct View {
        int x, y, w, h;
    };
    struct Case {
        int32_t layout;
        int views;
        View v[2];
    } const kCases[] = {
        {0, 1, {{0, 0, kW, kH}}},
        {1, 2, {{0, 0, kW / 2, kH}, {kW / 2, 0, kW / 2, kH}}},
        {2, 2, {{0, 0, kW, kH / 2}, {0, kH / 2, kW, kH / 2}}},
        {3, 1, {{0, 0, kW, kH}}},
        {4, 1, {{0, 0, kW, kH}}},
    };
    VellaraPicture p = whitePicture();
    ASSERT_EQ(eng_setNadir(&p, 40.0f), 0);
    const double radius = 20.0 * kPi / 180, edge = kPi / 180;
    for (const Case& c : kCases) {
        for (float scale : {1.0f, -1.0f}) {
            SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " scale " << scale);
            const std::vector<uint8_t> rgba = render(c.layout, scale);
            for (int i = 0; i < c.views; ++i) {
                const View& v = c.v[i];
                for (int k = 0; k < v.h; ++k) {
                    // The nadir is the last row of a view for 1.0 and its first for -1.0.
                    const double d = kPi * ((scale > 0 ? v.h - k : k + 1) - 0.5) / v.h;
                    const double alpha = d >= radius ? 0.0 : d <= radius - edge ? 1.0 : (radius - d) / edge;
                    for (int x : {v.x, v.x + v.w / 3, v.x + v.w - 1}) {
                        const uint8_t* q = vellara::testing::pixel(rgba, kW, x, v.y + k);
                        ASSERT_NEAR(q[0], 255.0 * alpha, 1.5) << "view " << i << " row " << k << " x " << x;
                    }
                }
            }
        }
    }
}

TEST_F(NadirOverlay, RefusalsKeepTheEarlierPatchAndNullRemovesIt) {
    VellaraPicture p = whitePicture();
    ASSERT_EQ(eng_setNadir(&p, 40.0f), 0);
    const std::vector<uint8_t> before = render(0, 1.0f);
    ASSERT_EQ(before[(size_t(kH - 1) * kW) * 4], 255);  // the patch over the nadir's row

    VellaraPicture nv12 = p;
    nv12.format = VELLARA_PICTURE_NV12;
    VellaraPicture empty = p;
    empty.width = 0;
    VellaraPicture noPixels = p;
    noPixels.planes[0] = nullptr;
    VellaraPicture shortRows = p;
    shortRows.strides[0] = 60;
    struct Case {
        const char* what;
        const VellaraPicture* picture;
        float size;
        int32_t result;
    } const kCases[] = {
        {"not RGBA", &nv12, 20, 1},       {"no width", &empty, 20, 1},
        {"no plane", &noPixels, 20, 1},   {"rows shorter than the width", &shortRows, 20, 1},
        {"size 0", &p, 0, 2},             {"size above 180", &p, 181, 2},
        {"size not a number", &p, NAN, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(eng_setNadir(c.picture, c.size), c.result);
    }
    EXPECT_EQ(render(0, 1.0f), before);

    EXPECT_EQ(eng_setNadir(nullptr, 0.0f), 0);
    for (uint8_t v : render(0, 1.0f)) ASSERT_EQ(v, 0);
}

}  // namespace

// The logo asset and the logo grid: the built-in word mark, and where and how large the 6 x 4
// logos land in each layout (measured with an opaque stand-in image in the logo texture).
#include "render/logo_overlay.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/engine.h"
#include "render/logo_image.h"
#include "render/render_pass.h"
#include "render/strip_math.h"
#include "tests/render/render_fixture.h"
#include "tests/render/test_engine.h"

namespace vellara {
namespace {

using testing::EngineTest;

// The built-in image: uploaded whole, light strokes on transparency, reading upright with its
// first row at the top of the letters.
TEST_F(EngineTest, BuiltInLogoIsALightMostlyTransparentWordMark) {
    const std::vector<uint8_t> uploaded =
        testing::readTexture(engineObjects(testEngine())->logoTexture.get(), kLogoWidth, kLogoHeight);
    static_assert(kLogoImageBytes == 4905136u, "2182 x 562 RGBA");
    ASSERT_EQ(uploaded.size(), kLogoImageBytes);
    EXPECT_TRUE(std::equal(uploaded.begin(), uploaded.end(), logoImage()));

    std::size_t marked = 0;
    int maxAlpha = 0, top = kLogoHeight, bottom = -1, left = kLogoWidth;
    for (int y = 0; y < kLogoHeight; ++y) {
        for (int x = 0; x < kLogoWidth; ++x) {
            const uint8_t* p = &uploaded[(static_cast<std::size_t>(y) * kLogoWidth + x) * 4];
            if (p[3] == 0) continue;
            ++marked;
            maxAlpha = std::max<int>(maxAlpha, p[3]);
            EXPECT_GE(std::min({p[0], p[1], p[2]}), 200) << x << "," << y;  // light strokes
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
        }
    }
    const double fraction = static_cast<double>(marked) / (kLogoWidth * kLogoHeight);
    EXPECT_GT(fraction, 0.05);
    EXPECT_LT(fraction, 0.40);
    EXPECT_LE(maxAlpha, 128);  // marks the frame without hiding it
    ASSERT_GT(bottom, top);

    // The first letter is a V: its strokes stand far apart near its top and meet near its
    // base, so the image is stored top row first.
    auto spread = [&](int y) {
        int lo = kLogoWidth, hi = -1;
        for (int x = left; x < left + 230; ++x) {
            if (uploaded[(static_cast<std::size_t>(y) * kLogoWidth + x) * 4 + 3] == 0) continue;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        return hi - lo;
    };
    EXPECT_GT(spread(top + 30), 150);
    EXPECT_LT(spread(bottom - 30), 90);
}

// Bounding boxes of the connected lit regions of an output (bottom row 0), and whether the
// lower or the upper half of each is red.
struct Blob { int x0, y0, x1, y1; bool redBelow; };

std::vector<Blob> blobs(const std::vector<uint8_t>& rgba, int w, int h) {
    std::vector<int> label(static_cast<std::size_t>(w) * h, -1);
    std::vector<Blob> out;
    std::vector<int> stack;
    auto lit = [&](int i) { const uint8_t* p = &rgba[i * 4]; return p[0] > 60 || p[1] > 60; };
    for (int start = 0; start < w * h; ++start) {
        if (label[start] >= 0 || !lit(start)) continue;
        Blob b{w, h, -1, -1, false};
        const int id = static_cast<int>(out.size());
        stack.assign(1, start);
        label[start] = id;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            b.x0 = std::min(b.x0, x); b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y); b.y1 = std::max(b.y1, y);
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h) continue;
                const int j = n[1] * w + n[0];
                if (label[j] < 0 && lit(j)) { label[j] = id; stack.push_back(j); }
            }
        }
        const int cx = (b.x0 + b.x1) / 2;
        const uint8_t* low = &rgba[((b.y0 + 2) * w + cx) * 4];
        b.redBelow = low[0] > low[1];
        out.push_back(b);
    }
    return out;
}

TEST_F(EngineTest, LogoGridPositionsAndSizesPerLayout) {
    constexpr int kW = 4096, kH = 2048;
    // Opaque stand-in: first stored rows red, the rest green, so size and orientation show.
    std::vector<uint8_t> standIn(kLogoImageBytes);
    for (int y = 0; y < kLogoHeight; ++y)
        for (int x = 0; x < kLogoWidth; ++x) {
            uint8_t* p = &standIn[(static_cast<std::size_t>(y) * kLogoWidth + x) * 4];
            const bool red = y < kLogoHeight / 2;
            p[0] = red ? 255 : 0; p[1] = red ? 0 : 255; p[2] = 0; p[3] = 255;
        }
    struct Case {
        const char* name;
        int32_t layout;
        float verticalScale;
        int count;
        double width, height;  // pixels
        bool redBelow;
    };
    const Case cases[] = {
        // 0.04 H' high, 0.04 H' 2182 / 562 wide
        {"mono", 0, 1.0f, 24, 318.0, 81.9, true},
        {"side by side", 1, 1.0f, 48, 318.0, 81.9, true},
        {"over-under", 2, 1.0f, 48, 159.0, 41.0, true},
        {"view 2 alone", 4, 1.0f, 24, 318.0, 81.9, true},
        {"no strips, full-size grid", 7, 1.0f, 24, 318.0, 81.9, true},
        {"turned: upside down", 0, -1.0f, 24, 318.0, 81.9, false},
        {"flat: no logo", 0, 0.0f, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engineInit(testEngine(), testRig());
        glBindTexture(GL_TEXTURE_2D, engineObjects(testEngine())->logoTexture.get());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kLogoWidth, kLogoHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        standIn.data());
        const auto rgba = render({}, kW, kH, c.layout, c.verticalScale);
        const std::vector<Blob> found = blobs(rgba, kW, kH);
        ASSERT_EQ(static_cast<int>(found.size()), c.count);
        // Expected rectangles: the grid points of each viewport, clipped at its edges (the
        // outermost column reaches past a half's edge in side by side).
        const LogoGrid grid = logoGrid(c.layout, kW, kH, c.verticalScale);
        struct Rect { double x0, y0, x1, y1; };
        std::vector<Rect> expected;
        for (int v = 0; v < grid.viewportCount; ++v)
            for (int i = 1; i <= 6; ++i)
                for (int j = 0; j <= 3; ++j) {
                    const Viewport& vp = grid.viewports[v];
                    const double gx = vp.x + (logoColumnCentre(i) + 1) / 2 * vp.width;
                    const double gy = vp.y + (logoRowCentre(j) + 1) / 2 * vp.height;
                    expected.push_back({std::max<double>(vp.x, gx - c.width / 2),
                                        std::max<double>(vp.y, gy - c.height / 2),
                                        std::min<double>(vp.x + vp.width, gx + c.width / 2),
                                        std::min<double>(vp.y + vp.height, gy + c.height / 2)});
                }
        for (const Blob& b : found) {
            EXPECT_EQ(b.redBelow, c.redBelow);
            const Rect* best = nullptr;
            double bestDistance = 1e9;
            for (const Rect& r : expected) {
                const double d = std::hypot((b.x0 + b.x1 + 1) / 2.0 - (r.x0 + r.x1) / 2,
                                            (b.y0 + b.y1 + 1) / 2.0 - (r.y0 + r.y1) / 2);
                if (d < bestDistance) { bestDistance = d; best = &r; }
            }
            ASSERT_NE(best, nullptr);
            EXPECT_NEAR(b.x0, best->x0, 1.5);
            EXPECT_NEAR(b.x1 + 1, best->x1, 1.5);
            EXPECT_NEAR(b.y0, best->y0, 1.5);
            EXPECT_NEAR(b.y1 + 1, best->y1, 1.5);
        }
    }
}

}  // namespace
}  // namespace vellara

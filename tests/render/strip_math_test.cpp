// The render pass's arithmetic without GL: layouts, strip placement and wrapping, ramps of a
// blend run, the logo grid.
#include "render/strip_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vellara {
namespace {

const double kPi = 4.0 * std::atan(1.0);

struct LayoutCase {
    const char* name;
    int32_t layout, width, height;
    float verticalScale;
    int count;
    ViewPlacement first, second;
};

TEST(LayoutViews, ViewportsAndViewsPerLayout) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const LayoutCase cases[] = {
        {"mono", 0, 4096, 2048, 1.0f, 1, {{0, 0, 4096, 2048}, 0}, {}},
        {"side by side", 1, 4096, 2048, 1.0f, 2, {{0, 0, 2048, 2048}, 1}, {{2048, 0, 2048, 2048}, 2}},
        // an odd width loses its last column
        {"side by side odd", 1, 4095, 2048, 1.0f, 2, {{0, 0, 2047, 2048}, 1}, {{2047, 0, 2047, 2048}, 2}},
        {"over-under", 2, 4096, 4096, 1.0f, 2, {{0, 0, 4096, 2048}, 1}, {{0, 2048, 4096, 2048}, 2}},
        // only exactly -1 swaps the halves
        {"over-under turned", 2, 4096, 4096, -1.0f, 2, {{0, 0, 4096, 2048}, 2}, {{0, 2048, 4096, 2048}, 1}},
        {"over-under -0.5", 2, 4096, 4096, -0.5f, 2, {{0, 0, 4096, 2048}, 1}, {{0, 2048, 4096, 2048}, 2}},
        {"over-under NaN", 2, 4096, 4096, nan, 2, {{0, 0, 4096, 2048}, 1}, {{0, 2048, 4096, 2048}, 2}},
        {"view 1 alone", 3, 3840, 1920, 1.0f, 1, {{0, 0, 3840, 1920}, 1}, {}},
        {"view 2 alone", 4, 3840, 1920, -1.0f, 1, {{0, 0, 3840, 1920}, 2}, {}},
        {"unknown 7", 7, 4096, 2048, 1.0f, 0, {}, {}},
        {"negative", -1, 4096, 2048, 1.0f, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutViews v = layoutViews(c.layout, c.width, c.height, c.verticalScale);
        ASSERT_EQ(v.count, c.count);
        const ViewPlacement* expected[2] = {&c.first, &c.second};
        for (int i = 0; i < v.count; ++i) {
            EXPECT_EQ(v.views[i].view, expected[i]->view);
            EXPECT_EQ(v.views[i].viewport.x, expected[i]->viewport.x);
            EXPECT_EQ(v.views[i].viewport.y, expected[i]->viewport.y);
            EXPECT_EQ(v.views[i].viewport.width, expected[i]->viewport.width);
            EXPECT_EQ(v.views[i].viewport.height, expected[i]->viewport.height);
        }
    }
}

// The worked run: coverage 1.6, yaw 1.0, outer set, anchor 0.3, length -0.2.
TEST(BlendRun, WorkedRunRampsAndStrips) {
    const RunRamps r = runRamps(1.6, 0.3, -0.2, -1);
    EXPECT_FLOAT_EQ(r.a[0], 4.0f);
    EXPECT_FLOAT_EQ(r.b[0], -2.25f);
    EXPECT_FLOAT_EQ(r.a[1], 16.0f);
    EXPECT_FLOAT_EQ(r.b[1], -10.5f);
    // ramp 0 is 0.5 at the anchor (u 0.6875) and 0 at angle 0.1 (u 0.5625)
    EXPECT_NEAR(r.a[0] * 0.6875f + r.b[0], 0.5f, 1e-6);
    EXPECT_NEAR(r.a[0] * 0.5625f + r.b[0], 0.0f, 1e-6);

    const StripSpan s0 = runStrip(0.3, -0.2, 0);
    EXPECT_NEAR(s0.hw, 0.075, 1e-12);
    EXPECT_NEAR(s0.cen, 0.175, 1e-12);
    const StripSpan s1 = runStrip(0.3, -0.2, 1);
    EXPECT_NEAR(s1.cen - s1.hw, 0.25, 1e-12);  // from 0.25 to 0.2915
    EXPECT_NEAR(s1.cen + s1.hw, 0.2915, 1e-12);
    const StripSpan s4 = runStrip(0.3, -0.2, 4);
    EXPECT_NEAR(s4.cen + s4.hw, 0.3, 1e-12);  // the last strip ends at the anchor

    const StripPlacement p = placeStrip({1.0, 1.6, -0.5, 0.7}, s0.cen, s0.hw, 1.0f, kPi);
    ASSERT_EQ(p.drawCount, 2);
    EXPECT_FLOAT_EQ(p.longitudes[0], 1.175f);
    EXPECT_FLOAT_EQ(p.longitudes[1], static_cast<float>(1.175 - 2 * kPi));
}

// Every ramp reaches its end value (0 outer, 1 inner) at its own width from the anchor.
TEST(BlendRun, EachRampReachesItsEndAtItsWidth) {
    struct Case { const char* name; double coverage, anchor, length; int sign; float end; };
    const Case cases[] = {
        {"outer towards lower angles", 1.6, -0.4, -0.3, -1, 0.0f},
        {"inner towards higher angles", 1.6, -0.4, 0.3, +1, 1.0f},
        {"outer towards higher angles", 2.0, 0.5, 0.25, -1, 0.0f},
        {"inner towards lower angles", 2.0, 0.5, -0.25, +1, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunRamps r = runRamps(c.coverage, c.anchor, c.length, c.sign);
        for (int j = 0; j < kStripsPerRun; ++j) {
            SCOPED_TRACE(j);
            const double uAnchor = c.anchor / c.coverage + 0.5;
            const double uEnd = (c.anchor + c.length * kBandFractions[j]) / c.coverage + 0.5;
            EXPECT_NEAR(r.a[j] * uAnchor + r.b[j], 0.5, 2e-5);
            EXPECT_NEAR(r.a[j] * uEnd + r.b[j], c.end, 2e-4);
        }
    }
}

struct PlacementCase {
    const char* name;
    double yaw, cen, hw;
    int drawCount;
    float longitudes[3];
};

TEST(StripPlacement, WrapsAcrossThePiEdges) {
    const float twoPi = static_cast<float>(2 * kPi);
    const PlacementCase cases[] = {
        // 3.0 to 3.3 crosses +pi: drawn at the right edge and again from -pi on
        {"crosses +pi", 0.0, 3.15, 0.15, 2, {3.15f, 3.15f - twoPi}},
        {"crosses -pi", 0.0, -3.15, 0.15, 2, {-3.15f, -3.15f + twoPi}},
        // mirrored strips wrap by |hw|
        {"mirrored crossing +pi", 2.0, 1.15, -0.15, 2, {3.15f, 3.15f - twoPi}},
        {"inside, near 0", 0.5, -0.2, 0.1, 1, {0.3f}},
        // beyond +-1 a strip is drawn once more off-frame, harmlessly
        {"inside, beyond +1", 1.5, 0.0, 0.2, 2, {1.5f, 1.5f - twoPi}},
        {"inside, beyond -1", -1.5, 0.0, 0.2, 2, {-1.5f, -1.5f + twoPi}},
        // a centre past +pi stays there and is drawn again inside the frame
        {"centre past +pi", 3.0, 0.5, 0.1, 2, {3.5f, static_cast<float>(3.5 - 2 * kPi)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StripPlacement p = placeStrip({c.yaw, 1.6, -1.0, 1.0}, c.cen, c.hw, 1.0f, kPi);
        ASSERT_EQ(p.drawCount, c.drawCount);
        // the order of the draws changes nothing in an additive output
        std::vector<float> got(p.longitudes.begin(), p.longitudes.begin() + p.drawCount);
        std::vector<float> want(c.longitudes, c.longitudes + c.drawCount);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (int i = 0; i < c.drawCount; ++i) EXPECT_NEAR(got[i], want[i], 1e-5);
    }
}

TEST(StripPlacement, MatricesPlaceElevationAndTextureColumns) {
    const StripCamera camera{0.25, 1.6, -0.5, 0.7};
    struct Case { const char* name; float verticalScale; };
    const Case cases[] = {{"upright", 1.0f}, {"turned", -1.0f}, {"half", 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StripPlacement p = placeStrip(camera, 0.1, -0.05, c.verticalScale, kPi);
        EXPECT_FLOAT_EQ(p.m[0], -0.05f);
        EXPECT_FLOAT_EQ(p.m[5], -1.2f * c.verticalScale);
        EXPECT_FLOAT_EQ(p.m[13], -0.2f * c.verticalScale);
        EXPECT_FLOAT_EQ(p.m[10], static_cast<float>(kPi));
        EXPECT_FLOAT_EQ(p.m[15], static_cast<float>(kPi));
        // corner y = 1 lands at -2 * scale * maxElevation / pi in device coordinates
        EXPECT_NEAR((p.m[5] + p.m[13]) / p.m[15], -2 * c.verticalScale * 0.7 / kPi, 1e-6);
        EXPECT_FLOAT_EQ(p.mm[0], static_cast<float>(-0.05 / 1.6));
        EXPECT_FLOAT_EQ(p.mm[6], static_cast<float>(0.1 / 1.6 + 0.5));
        EXPECT_FLOAT_EQ(p.mm[4], 0.5f);
        EXPECT_FLOAT_EQ(p.mm[7], 0.5f);
        EXPECT_FLOAT_EQ(p.mm[8], 1.0f);
        EXPECT_EQ(p.mm[1], 0.0f);
        EXPECT_EQ(p.mm[3], 0.0f);
    }
}

TEST(LogoGrid, SizesAndViewportsPerLayout) {
    struct Case {
        const char* name;
        int32_t layout;
        float verticalScale;
        int viewports;
        Viewport second;
        double widthPx, heightPx;
    };
    const Case cases[] = {
        {"mono", 0, 1.0f, 1, {}, 318.5, 81.92},
        {"side by side", 1, 1.0f, 2, {2048, 0, 2048, 2048}, 318.5, 81.92},
        {"over-under", 2, 1.0f, 2, {0, 1024, 4096, 1024}, 159.2, 40.96},
        {"view 1 alone", 3, 1.0f, 1, {}, 318.5, 81.92},
        {"unknown layout", 9, 1.0f, 1, {}, 318.5, 81.92},
        {"turned", 0, -1.0f, 1, {}, 318.5, -81.92},
        {"flat", 0, 0.0f, 1, {}, 318.5, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogoGrid g = logoGrid(c.layout, 4096, 2048, c.verticalScale);
        ASSERT_EQ(g.viewportCount, c.viewports);
        if (c.viewports == 2) {
            EXPECT_EQ(g.viewports[1].x, c.second.x);
            EXPECT_EQ(g.viewports[1].y, c.second.y);
            EXPECT_EQ(g.viewports[1].width, c.second.width);
            EXPECT_EQ(g.viewports[1].height, c.second.height);
        }
        const Viewport& v = g.viewports[0];
        EXPECT_NEAR(g.sx * v.width, c.widthPx, 0.5);   // full width = 2 sx * W / 2
        EXPECT_NEAR(g.sy * v.height, c.heightPx, 0.5);
    }
    EXPECT_NEAR(logoColumnCentre(1), -0.80f, 1e-6);
    EXPECT_NEAR(logoColumnCentre(6), 0.85f, 1e-6);
    EXPECT_NEAR(logoRowCentre(0), -0.75f, 1e-6);
    EXPECT_NEAR(logoRowCentre(3), 0.75f, 1e-6);
}

// The levels the strips can select: lod = log2 of the larger texels-per-pixel ratio (across:
// 2048 over the coverage against the viewport's width over 2 pi; down: 2048 over the
// elevation range against its height times |scale| over pi) plus the programs' bias; the top
// level is one above its ceiling, within 0 to 11.
TEST(PassCuts, MipLevelsTheStripsCanSelect) {
    const double lens = 200 * kPi / 180;  // a wide fisheye's coverage
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        double coverage, elevationRange;
        int32_t layout, width, height;
        float verticalScale;
        int bias, top;
    };
    const Case cases[] = {
        // across 0.90, down 1.12: lod 0.17
        {"mono 4096 x 2048", lens, 2.8, 0, 4096, 2048, 1.0f, 0, 2},
        // across 0.45, down 0.52: lod -0.93, still one level above the ceiling
        {"magnified both ways", lens, 3.0, 0, 8192, 4096, 1.0f, 0, 1},
        // lod -1.93: level 0 alone
        {"magnified twice", lens, 3.0, 0, 16384, 8192, 1.0f, 0, 0},
        {"small output", lens, 2.8, 0, 1024, 512, 1.0f, 0, 4},
        // half-width viewports double the horizontal ratio: 1.8
        {"side by side", lens, 2.8, 1, 4096, 2048, 1.0f, 0, 2},
        {"over-under", lens, 2.8, 2, 4096, 4096, -1.0f, 0, 2},
        // half the vertical scale doubles the vertical ratio: lod 1.17
        {"vertical scale -0.5", lens, 2.8, 3, 4096, 2048, -0.5f, 0, 3},
        {"per-band bias", lens, 2.8, 4, 4096, 2048, 1.0f, 4, 6},
        {"tiny output", lens, 2.8, 0, 64, 32, 1.0f, 0, 8},
        {"tiny output, biased past the chain", lens, 2.8, 0, 64, 32, 1.0f, 4, 11},
        {"vertical scale 0", lens, 2.8, 0, 4096, 2048, 0.0f, 0, 11},
        {"vertical scale NaN", lens, 2.8, 0, 4096, 2048, nan, 0, 11},
        {"zero coverage", 0.0, 2.8, 0, 4096, 2048, 1.0f, 0, 11},
        {"no elevation range", lens, 0.0, 0, 4096, 2048, 1.0f, 0, 11},
        {"negative elevation range", lens, -2.8, 0, 4096, 2048, 1.0f, 0, 11},
        {"layout without views keeps the whole chain", lens, 2.8, 7, 4096, 2048, 1.0f, 0, 11},
        // width 1 halves to two viewports of no pixels: nothing is sampled
        {"viewports without pixels", lens, 2.8, 1, 1, 2048, 1.0f, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutViews views = layoutViews(c.layout, c.width, c.height, c.verticalScale);
        EXPECT_EQ(mipLevelsNeeded(c.coverage, -0.3 - c.elevationRange / 2, -0.3 + c.elevationRange / 2,
                                  views, c.verticalScale, c.bias),
                  c.top);
    }
}

// The columns the strips can read: the union of the views' angles as texture columns,
// widened by four texels of the top level and aligned to its texels, within the texture.
TEST(PassCuts, ColumnsTheStripsCanRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double coverage;
        int count;
        ViewAngles views[2];
        int topLevel;
        ColumnRange expected;
    };
    const Case cases[] = {
        // u 0.25 to 0.75: columns 512 to 1536, 8 more each side at top level 1
        {"one view, level 1", 2.0, 1, {{-0.5, -0.3, -0.2, 0.2, 0.3, 0.5}}, 1, {504, 1544}},
        {"one view, level 3", 2.0, 1, {{-0.5, -0.3, -0.2, 0.2, 0.3, 0.5}}, 3, {480, 1568}},
        // level 0: 4 texels of margin, no alignment
        {"one view, level 0", 2.0, 1, {{-0.5, -0.3, -0.2, 0.2, 0.3, 0.5}}, 0, {508, 1540}},
        // union of two views: u 0.25 to 0.8 (column 1638.4 rounds out to 1639, then 1647
        // aligns up to 1648)
        {"two views", 2.0, 2, {{-0.5, -0.4, -0.3, -0.1, 0.0, 0.1}, {-0.1, 0.0, 0.1, 0.4, 0.5, 0.6}}, 1,
         {504, 1648}},
        // runs of negative length: the extremes may be any of the six angles (u 0.15 to 0.65,
        // columns 307.2 to 1331.2)
        {"angles out of order", 2.0, 1, {{0.0, 0.1, -0.7, 0.2, 0.3, 0.2}}, 1, {298, 1340}},
        // beyond the texture a strip reads its edge columns
        {"left of the texture", 2.0, 1, {{-2.0, -1.9, -1.8, -1.7, -1.6, -1.5}}, 1, {0, 8}},
        {"right of the texture", 2.0, 1, {{1.5, 1.6, 1.7, 1.8, 1.9, 2.0}}, 1, {2040, 2048}},
        {"across the whole texture", 2.0, 1, {{-1.2, -0.3, -0.2, 0.2, 0.3, 1.2}}, 1, {0, 2048}},
        {"whole chain", 2.0, 1, {{-0.5, -0.3, -0.2, 0.2, 0.3, 0.5}}, 11, {0, 2048}},
        // level 8: margin 1024 reaches both edges
        {"coarse level", 2.0, 1, {{-0.5, -0.3, -0.2, 0.2, 0.3, 0.5}}, 8, {0, 2048}},
        {"no views", 2.0, 0, {}, 1, {0, 2048}},
        {"zero coverage", 0.0, 1, {{-0.5, -0.3, -0.2, 0.2, 0.3, 0.5}}, 1, {0, 2048}},
        {"NaN angle", 2.0, 1, {{nan, -0.3, -0.2, 0.2, 0.3, 0.5}}, 1, {0, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ColumnRange r = sampledColumns(c.coverage, c.views, c.count, c.topLevel);
        EXPECT_EQ(r.first, c.expected.first);
        EXPECT_EQ(r.end, c.expected.end);
    }
}

}  // namespace
}  // namespace vellara

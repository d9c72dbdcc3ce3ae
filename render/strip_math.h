// The render pass's arithmetic on plain values: layouts and their viewports, strip
// placement across longitude ±pi, blend ramps, and the logo grid. No GL here.
#pragma once

#include <array>
#include <cstdint>

namespace vellara {

// Points of a blend run, as fractions of its length from the anchor, that split it into
// five strips; strip 0 is farthest from the anchor.
inline constexpr double kBandFractions[6] = {1.0, 0.25, 0.0425, 0.0225, 0.015, 0.0};
inline constexpr int kStripsPerRun = 5;

struct Viewport {
    int32_t x, y, width, height;
};

struct ViewPlacement {
    Viewport viewport;
    int view;
};

struct LayoutViews {
    int count = 0;  // 0 for a layout that places no strips
    ViewPlacement views[2];
};

// Viewports and views of `layout` for a W x H output. Over-under swaps its halves only for
// a vertical scale of exactly -1, so that the turned picture keeps view 1 on top.
LayoutViews layoutViews(int32_t layout, int32_t width, int32_t height, float verticalScale);

// The camera fields a strip needs.
struct StripCamera {
    double yaw;
    double coverage;
    double minElevation;
    double maxElevation;
};

// One strip's matrices and the longitudes (m[12]) at which it is drawn, 1 to 3 times: a strip
// whose centre t lies beyond ±1 of the frame edge is drawn again shifted by 2 pi.
struct StripPlacement {
    std::array<float, 16> m{};
    std::array<float, 9> mm{};
    int drawCount = 0;
    std::array<float, 3> longitudes{};
};

// Strip of centre `cen` and half-width `hw` (camera-relative radians; a negative hw mirrors
// the quad and its texture coordinates together).
StripPlacement placeStrip(const StripCamera& camera, double cen, double hw, float verticalScale,
                          double pi);

// The ramps of one blend run: ramp j is a[j]*u + b[j] over the intermediate texture's u;
// 0.5 at the anchor, 0.5 + sign/2 at distance length*F[j] from it.
struct RunRamps {
    std::array<float, kStripsPerRun> a{};
    std::array<float, kStripsPerRun> b{};
};
RunRamps runRamps(double coverage, double anchor, double length, int sign);

// Strip i of a run: from anchor + length*F[i] to anchor + length*F[i+1].
struct StripSpan {
    double cen, hw;
};
StripSpan runStrip(double anchor, double length, int i);

// What the strips of one camera can read from its intermediate picture, so that its pass
// and mipmap chain need be no larger. Sizes are of the square intermediate texture.
inline constexpr int kIntermediateTexels = 2048;
inline constexpr int kIntermediateTopLevel = 11;  // log2 of the size: the 1 x 1 level

// The mipmap levels the strips of one camera can select in these views: trilinear
// minification picks levels floor(lod) and floor(lod) + 1, where lod is log2 of the larger of
// the horizontal and the vertical texels per output pixel, plus the largest bias the blend
// programs add. Returned as the highest level needed (0 to 11), one above the ceiling of the
// lod for safety against the sampler's approximate log2. Geometry that gives no finite lod
// (zero coverage or elevation range, a vertical scale of 0 or NaN) needs the whole chain,
// and so does a layout without views (its passes are kept whole).
int mipLevelsNeeded(double coverage, double minElevation, double maxElevation,
                    const LayoutViews& views, float verticalScale, int largestBias);

// A view's strip ends, camera-relative radians (the per-view entries of a camera record).
struct ViewAngles {
    double fadeInStart, seamStart, soloStart, soloEnd, seamEnd, fadeOutEnd;
};

// Columns [first, end) of the intermediate texture's level 0.
struct ColumnRange {
    int first = 0, end = kIntermediateTexels;
};

// The columns that the strips of these views can read, through every level up to
// `topLevel`: the strips' angles mapped to u = angle / coverage + 0.5, widened by four texels
// of the top level (bilinear reads reach 1.5 texels beyond a sample point) and aligned to
// whole texels of the top level, so that every texel a strip reads at any level is built
// only from columns inside. The whole width when the angles are not finite, the coverage is
// not positive, or there are no views.
ColumnRange sampledColumns(double coverage, const ViewAngles* views, int count, int topLevel);

// The logo grid: 6 columns by 4 rows in each viewport of the layout.
struct LogoGrid {
    Viewport viewports[2];
    int viewportCount = 1;
    float sx = 0, sy = 0;  // half-sizes in normalised device coordinates
};
LogoGrid logoGrid(int32_t layout, int32_t width, int32_t height, float verticalScale);
float logoColumnCentre(int i);  // i = 1 to 6
float logoRowCentre(int j);     // j = 0 to 3

inline constexpr int kLogoWidth = 2182;
inline constexpr int kLogoHeight = 562;

}  // namespace vellara

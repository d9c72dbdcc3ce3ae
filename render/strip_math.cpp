// Strip placement, ramps, layouts and the logo grid, in the float/double mix the shaders
// receive: differences and quotients in double, converted to float where the GPU takes them.
#include "render/strip_math.h"

#include <algorithm>
#include <cmath>

namespace vellara {

namespace {
// Turns layouts, camera angles and blend runs into the numbers a draw needs, keeping nothing
// between calls. layoutViews picks the viewports against which mipLevelsNeeded measures texel
// density, and runStrip cuts a run into spans in the centre and half-width form that placeStrip
// takes. placeStrip, runRamps and sampledColumns share one mapping, u = angle / coverage + 0.5, so
// a change to it must reach all three.
const double kPiForLevels = 4.0 * std::atan(1.0);
}  // namespace

LayoutViews layoutViews(int32_t layout, int32_t width, int32_t height, float verticalScale) {
    LayoutViews out;
    const int32_t w2 = width / 2, h2 = height / 2;
    switch (layout) {
    case 0: out.count = 1; out.views[0] = {{0, 0, width, height}, 0}; break;
    case 1:
        out.count = 2;
        out.views[0] = {{0, 0, w2, height}, 1};
        out.views[1] = {{w2, 0, w2, height}, 2};
        break;
    case 2: {
        // GL viewports count y from the bottom, so view 1 takes the lower half unless the scale is
        // exactly -1; other negative scales do not swap.
        const bool swapped = verticalScale == -1.0f;
        out.count = 2;
        out.views[0] = {{0, 0, width, h2}, swapped ? 2 : 1};
        out.views[1] = {{0, h2, width, h2}, swapped ? 1 : 2};
        break;
    }
    case 3: out.count = 1; out.views[0] = {{0, 0, width, height}, 1}; break;
    case 4: out.count = 1; out.views[0] = {{0, 0, width, height}, 2}; break;
    default: break;
    }
    return out;
}

StripPlacement placeStrip(const StripCamera& camera, double cen, double hw, float verticalScale,
                          double pi) {
    StripPlacement p;
    double t = cen + camera.yaw;
    const double h = std::fabs(static_cast<float>(hw));
    // Each test moves the strip by one turn at most, and the second can undo the first: t = 3, h =
    // 0.5 goes to -3.28, then back to 3. The copies below then add -3.28 again.
    if (t - h > 1.0) t -= 2 * pi;
    if (t + h < -1.0) t += 2 * pi;

    // Column-major, with w = pi: a quad corner x lands at (hw * x + t) / pi, so longitude pi meets
    // the frame edge, and elevation e lands at -2e * verticalScale / pi.
    p.m[0] = static_cast<float>(hw);
    p.m[5] = -static_cast<float>(camera.maxElevation - camera.minElevation) * verticalScale;
    p.m[10] = static_cast<float>(pi);
    p.m[12] = static_cast<float>(t);
    p.m[13] = -static_cast<float>(camera.minElevation + camera.maxElevation) * verticalScale;
    p.m[15] = static_cast<float>(pi);

    p.mm[0] = static_cast<float>(hw / camera.coverage);
    p.mm[4] = 0.5f;
    // The texture is camera-relative, so this uses cen, without the yaw or the turns applied to t.
    p.mm[6] = static_cast<float>(cen / camera.coverage + 0.5);
    p.mm[7] = 0.5f;
    p.mm[8] = 1.0f;

    // The thresholds are ±1, not ±pi: a strip well inside may be drawn once more off-frame,
    // which shows nothing, while one that crosses ±pi is drawn at both edges.
    p.longitudes[p.drawCount++] = static_cast<float>(t);
    if (t - h < -1.0) p.longitudes[p.drawCount++] = static_cast<float>(t + 2 * pi);
    if (t + h > 1.0) p.longitudes[p.drawCount++] = static_cast<float>(t - 2 * pi);
    return p;
}

RunRamps runRamps(double coverage, double anchor, double length, int sign) {
    RunRamps r;
    const float ua = static_cast<float>(anchor / coverage + 0.5);
    for (int i = 0; i < kStripsPerRun; ++i) {
        // With coverage 2, anchor 0, length 0.5 and sign 1, ramp 1 spans 0.125 radians: a = 8, b =
        // -3.5, and u = 0.5625 at its far end gives 1.
        r.a[i] = static_cast<float>(coverage * 0.5 / (length * kBandFractions[i])) *
                 static_cast<float>(sign);
        r.b[i] = 0.5f - ua * r.a[i];
    }
    return r;
}

StripSpan runStrip(double anchor, double length, int i) {
    const double p = anchor + length * kBandFractions[i];
    const double q = anchor + length * kBandFractions[i + 1];
    // The fractions fall with i, so a positive length gives a negative hw: anchor 0, length 1, i =
    // 0 runs from 1 to 0.25, centre 0.625, hw -0.375.
    return {(q + p) / 2, (q - p) / 2};
}

int mipLevelsNeeded(double coverage, double minElevation, double maxElevation,
                    const LayoutViews& views, float verticalScale, int largestBias) {
    if (views.count == 0) return kIntermediateTopLevel;
    // Texels per output pixel: the texture's columns span the coverage, the viewport's
    // width 2 pi; its rows span the elevation range, the viewport's height pi / |scale|.
    double rho = 0;
    for (int i = 0; i < views.count; ++i) {
        const Viewport& v = views.views[i].viewport;
        if (v.width <= 0 || v.height <= 0) continue;  // a viewport without pixels samples nothing
        // Coverage 2 gives 1024 texels per radian and 3840 pixels over 2 pi about 611, so across
        // is about 1.68. If that is the largest ratio and the bias is 0, the lod is 0.74 and the
        // result 2.
        const double across = (kIntermediateTexels / coverage) / (v.width / (2 * kPiForLevels));
        const double down = (kIntermediateTexels / (maxElevation - minElevation)) /
                            (v.height * std::fabs(static_cast<double>(verticalScale)) / kPiForLevels);
        // Negated so that a NaN leaves here too; fmax below would drop it silently.
        if (!(across > 0) || !(down > 0)) return kIntermediateTopLevel;
        rho = std::fmax(rho, std::fmax(across, down));
    }
    if (rho == 0) return 0;
    const double lod = std::log2(rho) + largestBias;
    if (!std::isfinite(lod)) return kIntermediateTopLevel;
    const double top = std::ceil(lod) + 1;
    return top <= 0 ? 0 : top >= kIntermediateTopLevel ? kIntermediateTopLevel : static_cast<int>(top);
}

ColumnRange sampledColumns(double coverage, const ViewAngles* views, int count, int topLevel) {
    ColumnRange whole;
    if (count <= 0 || !(coverage > 0) || topLevel >= kIntermediateTopLevel) return whole;
    double low = INFINITY, high = -INFINITY;
    for (int i = 0; i < count; ++i) {
        const ViewAngles& a = views[i];
        for (double angle : {a.fadeInStart, a.seamStart, a.soloStart, a.soloEnd, a.seamEnd,
                             a.fadeOutEnd}) {
            if (!std::isfinite(angle)) return whole;
            low = std::fmin(low, angle);
            high = std::fmax(high, angle);
        }
    }
    const double first = std::floor((low / coverage + 0.5) * kIntermediateTexels);
    const double end = std::ceil((high / coverage + 0.5) * kIntermediateTexels);
    const int block = 1 << std::max(topLevel, 0);
    const double margin = 4.0 * block;
    // Clamped to the texture, yet never narrower than the margin at an edge: strips beyond
    // the texture read its edge columns.
    const double size = kIntermediateTexels;
    const double lo = std::fmax(0.0, std::fmin(first - margin, size - margin));
    const double hi = std::fmin(size, std::fmax(end + margin, margin));
    ColumnRange r;
    // Rounded outwards to whole top-level texels: coverage 2, angles -0.49 to 0.5 and topLevel 2
    // give 522 to 1536, then 506 to 1552 with the margin of 16, and finally 504 to 1552.
    r.first = static_cast<int>(lo) / block * block;
    r.end = std::min((static_cast<int>(hi) + block - 1) / block * block, kIntermediateTexels);
    return r;
}

LogoGrid logoGrid(int32_t layout, int32_t width, int32_t height, float verticalScale) {
    LogoGrid g;
    int32_t w = width, h = height;
    if (layout == 1) w = w / 2;
    else if (layout == 2) h = h / 2;
    g.viewports[0] = {0, 0, w, h};
    if (layout == 1) { g.viewports[1] = {w, 0, w, h}; g.viewportCount = 2; }
    if (layout == 2) { g.viewports[1] = {0, h, w, h}; g.viewportCount = 2; }
    g.sy = verticalScale * 0.04f;
    // The half-width that keeps the logo's 2182 to 562 shape in pixels at a vertical scale of 1; a
    // 3840 x 1920 viewport gives about 0.078.
    g.sx = (static_cast<float>(h) * 0.04f * 2182.0f) / static_cast<float>(w * 562);
    return g;
}

float logoColumnCentre(int i) { return static_cast<float>(i) * 0.33f - 1.13f; }
float logoRowCentre(int j) { return static_cast<float>(j) * 0.5f - 0.75f; }

}  // namespace vellara

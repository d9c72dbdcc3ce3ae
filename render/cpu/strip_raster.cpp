// The strip rasteriser: where the GL pass's quads land on the output's sample grid, down to
// the rasteriser's snapping of vertices and its rule for samples on an edge.
#include "render/cpu/strip_raster.h"

#include <algorithm>
#include <cmath>

namespace vellara::cpu {

namespace {

StripCamera stripCamera(const MapCamera& c) {
    return {c.yaw, c.coverage, c.minElevation, c.maxElevation};
}

void addStrip(std::vector<Drawing>& out, const MapCamera& c, int camera, const Viewport& vp,
              double cen, double hw, float verticalScale, bool blend, float a0, float b0) {
    const StripPlacement p = placeStrip(stripCamera(c), cen, hw, verticalScale, pi);
    const float w = p.m[15];
    for (int d = 0; d < p.drawCount; ++d) {
        Drawing g;
        g.camera = camera;
        g.viewport = vp;
        g.t = p.longitudes[d];
        g.hw = p.m[0];
        const double x0 = (static_cast<double>(g.t) - g.hw) / w, x1 = (static_cast<double>(g.t) + g.hw) / w;
        g.left = std::fmin(x0, x1);
        g.right = std::fmax(x0, x1);
        g.m5 = p.m[5];
        g.m13 = p.m[13];
        const double y0 = (static_cast<double>(g.m13) - g.m5) / w, y1 = (static_cast<double>(g.m13) + g.m5) / w;
        g.bottom = std::fmin(y0, y1);
        g.top = std::fmax(y0, y1);
        g.mm0 = p.mm[0];
        g.mm6 = p.mm[6];
        g.blend = blend;
        g.a0 = a0;
        g.b0 = b0;
        // A quad without area, or of values that are not numbers, covers no sample.
        if (!(g.right > g.left) || !(g.top > g.bottom)) continue;
        out.push_back(g);
    }
}

void addRun(std::vector<Drawing>& out, const MapCamera& c, int camera, const Viewport& vp,
            double anchor, double length, int sign, float verticalScale) {
    const RunRamps ramps = runRamps(c.coverage, anchor, length, sign);
    for (int i = 0; i < kStripsPerRun; ++i) {
        const StripSpan span = runStrip(anchor, length, i);
        // The single-weight programs weight every strip of a run by its widest ramp.
        addStrip(out, c, camera, vp, span.cen, span.hw, verticalScale, true, ramps.a[0], ramps.b[0]);
    }
}

// A window coordinate on the rasteriser's grid of 1/256 pixel, as GL snaps a vertex: edges
// that two strips share land on one value, whatever their last bits.
double snapped(double window) { return std::nearbyint(window * 256.0) / 256.0; }

}  // namespace

// Every quad the GL pass draws for the request, in its order: views, cameras, pieces.
std::vector<Drawing> drawingsOf(const MapRequest& r) {
    std::vector<Drawing> out;
    const LayoutViews views = layoutViews(r.layout, r.width, r.height, r.verticalScale);
    const float vs = r.verticalScale;
    for (int camera = 0; camera < static_cast<int>(r.cameras.size()); ++camera) {
        const MapCamera& c = r.cameras[static_cast<std::size_t>(camera)];
        for (int i = 0; i < views.count; ++i) {
            const Viewport& vp = views.views[i].viewport;
            const ViewAngles& a = c.views[views.views[i].view];
            addRun(out, c, camera, vp, a.seamStart, a.fadeInStart - a.seamStart, -1, vs);
            addRun(out, c, camera, vp, a.seamStart, a.soloStart - a.seamStart, +1, vs);
            if (c.views[0].soloStart != c.views[0].soloEnd)
                addStrip(out, c, camera, vp, (a.soloStart + a.soloEnd) / 2,
                         (a.soloEnd - a.soloStart) / 2, vs, false, 0, 0);
            addRun(out, c, camera, vp, a.seamEnd, a.soloEnd - a.seamEnd, +1, vs);
            addRun(out, c, camera, vp, a.seamEnd, a.fadeOutEnd - a.seamEnd, -1, vs);
        }
    }
    return out;
}

// Samples [first, end) of a plane whose sample i has its centre at window coordinate
// (i + 0.5) * scale, that a quad edge pair covers: centres on the low edge count, on the high
// edge not (x); `highIncluded` turns that round (y, whose upper edge is the top edge).
void sampleRange(double lo, double hi, double scale, int32_t count, int32_t& first, int32_t& end,
                 bool highIncluded) {
    const double f = highIncluded ? std::floor(lo / scale - 0.5) + 1 : std::ceil(lo / scale - 0.5);
    const double e = highIncluded ? std::floor(hi / scale - 0.5) + 1 : std::ceil(hi / scale - 0.5);
    if (!(f == f) || !(e == e)) { first = end = 0; return; }
    first = static_cast<int32_t>(std::clamp(f, 0.0, static_cast<double>(count)));
    end = static_cast<int32_t>(std::clamp(e, 0.0, static_cast<double>(count)));
}

// The window rectangle of a drawing, snapped: the quad clipped to its viewport.
void drawingWindow(const Drawing& g, double& x0, double& x1, double& y0, double& y1) {
    const Viewport& v = g.viewport;
    x0 = snapped(v.x + (std::fmax(g.left, -1.0) + 1) * 0.5 * v.width);
    x1 = snapped(v.x + (std::fmin(g.right, 1.0) + 1) * 0.5 * v.width);
    y0 = snapped(v.y + (std::fmax(g.bottom, -1.0) + 1) * 0.5 * v.height);
    y1 = snapped(v.y + (std::fmin(g.top, 1.0) + 1) * 0.5 * v.height);
}

}  // namespace vellara::cpu

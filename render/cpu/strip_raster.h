// The strip rasteriser: the quads eng_render's pass draws for a map request, in its order,
// and the output samples each one covers as GL's rasteriser decides it.
#pragma once

#include <cstdint>
#include <vector>

#include "render/cpu/sample_map.h"

namespace vellara::cpu {

// One drawing of one strip: a quad of the GL pass at one of its longitudes.
struct Drawing {
    int camera;
    Viewport viewport;
    double left, right, bottom, top;  // normalised device coordinates covered
    float t, hw;                      // the quad's x maps to longitude t + hw x
    float m5, m13;                    // its y maps to m5 y + m13 (times pi)
    float mm0, mm6;                   // u = mm0 x + mm6
    bool blend;
    float a0, b0;                     // weight clamp(a0 u + b0, 0, 1) of a blend strip
};

// Every quad the GL pass draws for the request, in its order: views, cameras, pieces.
std::vector<Drawing> drawingsOf(const MapRequest& r);

// Samples [first, end) of a plane whose sample i has its centre at window coordinate
// (i + 0.5) * scale, that a quad edge pair covers: centres on the low edge count, on the high
// edge not (x); `highIncluded` turns that round (y, whose upper edge is the top edge).
void sampleRange(double lo, double hi, double scale, int32_t count, int32_t& first, int32_t& end,
                 bool highIncluded = false);

// The window rectangle of a drawing, snapped: the quad clipped to its viewport.
void drawingWindow(const Drawing& g, double& x0, double& x1, double& y0, double& y1);

}  // namespace vellara::cpu

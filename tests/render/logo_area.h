// Where the logo grid lies in an output, for suites that leave it out of a comparison. No GL.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/strip_math.h"

namespace vellara::testing {

// True when pixel (x, y) (bottom row 0) lies within `margin` pixels of any logo of the grid.
inline bool nearLogo(int x, int y, int32_t layout, int width, int height, float verticalScale,
                     int margin = 2) {
    const LogoGrid g = logoGrid(layout, width, height, verticalScale);
    for (int v = 0; v < g.viewportCount; ++v) {
        const Viewport& vp = g.viewports[v];
        const double halfW = std::fabs(g.sx) * vp.width / 2, halfH = std::fabs(g.sy) * vp.height / 2;
        for (int i = 1; i <= 6; ++i) {
            for (int j = 0; j <= 3; ++j) {
                const double cx = vp.x + (logoColumnCentre(i) + 1) / 2 * vp.width;
                const double cy = vp.y + (logoRowCentre(j) + 1) / 2 * vp.height;
                if (std::fabs(x + 0.5 - cx) <= halfW + margin && std::fabs(y + 0.5 - cy) <= halfH + margin)
                    return true;
            }
        }
    }
    return false;
}

}  // namespace vellara::testing

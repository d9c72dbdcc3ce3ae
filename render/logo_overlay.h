// The logo grid drawn over every output frame, alpha-blended.
#pragma once

#include <cstdint>

#include "render/gl_engine.h"

namespace vellara {

// Expects the engine's framebuffer bound with the output attached and the quad on attribute
// array 0. Leaves the alpha blend function, the copy program, the logo on unit 0 and the
// last viewport.
void drawLogoOverlay(GlEngine& gl, int32_t layout, float verticalScale);

}  // namespace vellara

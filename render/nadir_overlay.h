// The nadir patch drawn over the panorama's bottom pole in each viewport, alpha-blended
// through the copy program like the logo, from a band texture rebuilt only when the patch,
// the output size or the vertical scale changes.
#pragma once

#include <cstdint>

#include "render/gl_engine.h"
#include "render/nadir_patch.h"

namespace vellara {

// Expects the engine's framebuffer bound with the output attached and the quad on attribute
// array 0. Draws nothing without a patch. Leaves the alpha blend function, the copy program,
// the band on unit 0 and the last viewport when it draws.
void drawNadirOverlay(GlEngine& gl, int32_t layout, float verticalScale, const NadirSetting& patch);

}  // namespace vellara

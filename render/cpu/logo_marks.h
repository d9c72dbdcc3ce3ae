// The logo grid of eng_render in the CPU renderer's terms: where each logo lies and, per
// output sample under it, the logo's Y'CbCr colour and alpha, worked out once per map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/strip_math.h"

namespace vellara::cpu {

struct LogoBand;

// One logo quad of the grid, in eng_render's draw order.
struct LogoQuad {
    Viewport viewport;
    float cx, cy, sx, sy;  // centre and half-sizes, normalised device coordinates
};
struct LogoPlan {
    std::vector<LogoQuad> quads;
};
LogoPlan planLogo(int32_t layout, int32_t width, int32_t height, float verticalScale);

// Bytes the logo's samples take in the maps.
std::size_t estimateLogoBytes(int32_t layout, int32_t width, int32_t height, float verticalScale);

// Fills `band` with the logo samples of luma rows [row0, row1) and their chroma rows.
void buildLogoBand(const LogoPlan& plan, int32_t width, int32_t height, int32_t row0,
                   int32_t row1, LogoBand& band);

// BT.601 limited range from the RGB that the camera program's matrix gives back, so that
// converting the result with that matrix returns the colour (0..1 in, 0..255 out, unrounded).
void rgbToLimitedYuv(double r, double g, double b, double& y, double& u, double& v);

}  // namespace vellara::cpu

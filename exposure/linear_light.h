// Colour of a decoded sample in linear light: BT.601 limited-range Y'CbCr to R'G'B', then
// the BT.709 transfer function undone. And the gains of linear light carried back onto
// Y'CbCr as one affine map per camera, which is what the renderer's blend applies.
#pragma once

#include <array>
#include <cstdint>

namespace vellara {

struct Rgb3 {
    double r = 0, g = 0, b = 0;
};

// R'G'B' in [0, 1] (clamped) of a limited-range BT.601 sample.
Rgb3 encodedFromYcbcr(double y, double cb, double cr);
// Y'CbCr (limited range, unrounded, unclamped) of R'G'B' in [0, 1].
void ycbcrFromEncoded(const Rgb3& e, double& y, double& cb, double& cr);

// The BT.709 transfer function and its inverse on [0, 1]: E = 4.5 L below L = 0.018,
// E = 1.099 L^0.45 - 0.099 above.
double encodeLinear(double linear);
double decodeToLinear(double encoded);

Rgb3 linearFromYcbcr(double y, double cb, double cr);

// A per-camera correction on (Y' - 16, Cb - 128, Cr - 128): out = m * in + offset, then
// + (16, 128, 128). Row 0 makes luma, rows 1 and 2 the chroma.
struct YcbcrCorrection {
    std::array<std::array<float, 3>, 3> m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::array<float, 3> offset{0, 0, 0};
};

// Gains (R, G, B) of linear light as a map on Y'CbCr. Above the transfer function's toe,
// L -> g L is E -> k E + 0.099 (k - 1) with k = g^0.45 in each channel, which is affine, so
// the map is exact there for every colour that does not clip; below the toe (E < 0.081) the
// encoded value is scaled by k instead of g.
YcbcrCorrection correctionForGains(const Rgb3& gains);

// The correction applied to one sample, unrounded.
void applyCorrection(const YcbcrCorrection& c, double y, double cb, double cr, double& yo,
                     double& cbo, double& cro);

}  // namespace vellara

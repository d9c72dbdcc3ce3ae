// BT.601 limited-range matrices and the BT.709 transfer function, in doubles.
#include "exposure/linear_light.h"

#include <algorithm>
#include <cmath>

namespace vellara {
namespace {

// Converts samples between limited-range Y'CbCr, encoded R'G'B' and linear light, and folds three
// linear-light gains into one affine map on Y'CbCr. The map is built as a chain: back to R'G'B' by
// the inverse matrix, a scale and offset per channel, then forward again. Both matrices work on
// centred values, so 16 and 128 are taken off before a product and added after it.
constexpr double kKr = 0.299, kKb = 0.114, kKg = 1.0 - kKr - kKb;
constexpr double kLumaRange = 219.0, kChromaRange = 224.0;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// R'G'B' -> (Y' - 16, Cb - 128, Cr - 128) and back, as matrices.
using Matrix = std::array<std::array<double, 3>, 3>;

Matrix forwardMatrix() {
    // Scales the colour difference so that full blue gives Cb - 128 = 112, half the chroma range.
    const double cbScale = kChromaRange * 0.5 / (1.0 - kKb);
    const double crScale = kChromaRange * 0.5 / (1.0 - kKr);
    return {{{kLumaRange * kKr, kLumaRange * kKg, kLumaRange * kKb},
             {-kKr * cbScale, -kKg * cbScale, (1.0 - kKb) * cbScale},
             {(1.0 - kKr) * crScale, -kKg * crScale, -kKb * crScale}}};
}

Matrix inverseMatrix() {
    const double yScale = 1.0 / kLumaRange;
    const double bScale = 2.0 * (1.0 - kKb) / kChromaRange;
    const double rScale = 2.0 * (1.0 - kKr) / kChromaRange;
    // R' = Y + rScale Cr; B' = Y + bScale Cb; G' = (Y - Kr R' - Kb B') / Kg.
    return {{{yScale, 0.0, rScale},
             {yScale, -kKb * bScale / kKg, -kKr * rScale / kKg},
             {yScale, bScale, 0.0}}};
}

}  // namespace

Rgb3 encodedFromYcbcr(double y, double cb, double cr) {
    static const Matrix inv = inverseMatrix();
    const double in[3] = {y - 16.0, cb - 128.0, cr - 128.0};
    double out[3];
    for (int i = 0; i < 3; ++i) out[i] = inv[i][0] * in[0] + inv[i][1] * in[1] + inv[i][2] * in[2];
    // The clamp makes this lossy for Y'CbCr values outside the R'G'B' cube: they do not survive a
    // round trip.
    return {clamp01(out[0]), clamp01(out[1]), clamp01(out[2])};
}

void ycbcrFromEncoded(const Rgb3& e, double& y, double& cb, double& cr) {
    static const Matrix fwd = forwardMatrix();
    const double in[3] = {e.r, e.g, e.b};
    double out[3];
    for (int i = 0; i < 3; ++i) out[i] = fwd[i][0] * in[0] + fwd[i][1] * in[1] + fwd[i][2] * in[2];
    y = out[0] + 16.0;
    cb = out[1] + 128.0;
    cr = out[2] + 128.0;
}

double encodeLinear(double linear) {
    const double l = clamp01(linear);
    // The two branches meet near L = 0.018, where both give about 0.081, the threshold the decoder
    // tests.
    return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099;
}

double decodeToLinear(double encoded) {
    const double e = clamp01(encoded);
    return e < 0.081 ? e / 4.5 : std::pow((e + 0.099) / 1.099, 1.0 / 0.45);
}

Rgb3 linearFromYcbcr(double y, double cb, double cr) {
    const Rgb3 e = encodedFromYcbcr(y, cb, cr);
    return {decodeToLinear(e.r), decodeToLinear(e.g), decodeToLinear(e.b)};
}

YcbcrCorrection correctionForGains(const Rgb3& gains) {
    const double g[3] = {gains.r, gains.g, gains.b};
    double k[3], o[3];
    for (int c = 0; c < 3; ++c) {
        // A gain of 2 gives k = 1.366 and o = 0.0362, so an encoded 0.5 becomes 0.719. The max
        // keeps a negative gain from making pow return NaN.
        k[c] = std::pow(std::max(g[c], 0.0), 0.45);
        o[c] = 0.099 * (k[c] - 1.0);
    }
    // forward * diag(k) * inverse on the centred Y'CbCr; the R'G'B' offsets go through the
    // forward matrix alone.
    const Matrix fwd = forwardMatrix(), inv = inverseMatrix();
    YcbcrCorrection c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            // With equal gains the product reduces to k times the identity, up to rounding.
            for (int q = 0; q < 3; ++q) s += fwd[i][q] * k[q] * inv[q][j];
            c.m[i][j] = float(s);
        }
        // The chroma rows of the forward matrix sum to zero, so equal offsets shift luma alone:
        // for three gains of 2, by 219 * 0.0362, about 7.9.
        c.offset[i] = float(fwd[i][0] * o[0] + fwd[i][1] * o[1] + fwd[i][2] * o[2]);
    }
    return c;
}

void applyCorrection(const YcbcrCorrection& c, double y, double cb, double cr, double& yo,
                     double& cbo, double& cro) {
    const double in[3] = {y - 16.0, cb - 128.0, cr - 128.0};
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = c.m[i][0] * in[0] + c.m[i][1] * in[1] + c.m[i][2] * in[2] + c.offset[i];
    yo = out[0] + 16.0;
    cbo = out[1] + 128.0;
    cro = out[2] + 128.0;
}

}  // namespace vellara

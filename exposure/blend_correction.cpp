// Fixed-point forms of the per-camera Y'CbCr correction.
#include "exposure/blend_correction.h"

#include <algorithm>
#include <cmath>

namespace vellara {
namespace {

// Turns one camera's float Y'CbCr map into 12-bit integer coefficients and applies them to rows of
// 8-bit samples. The order of calls matters: luma rows are corrected in place first, the corrected
// luma is averaged down to chroma resolution, and the chroma rows then read that average, because
// their luma coefficients are derived for corrected luma. The kernel table takes all three row
// functions from one family, AVX2 or C.
int32_t fixed(double v) { return int32_t(std::lround(v * (1 << kCorrectionBits))); }

uint8_t clampByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

BlendCorrection blendCorrectionOf(const YcbcrCorrection& c) {
    BlendCorrection b;
    const auto& m = c.m;
    b.identity = true;
    for (int i = 0; i < 3; ++i) {
        if (c.offset[size_t(i)] != 0.0f) b.identity = false;
        for (int j = 0; j < 3; ++j)
            if (m[size_t(i)][size_t(j)] != (i == j ? 1.0f : 0.0f)) b.identity = false;
    }
    const double m00 = m[0][0], o0 = c.offset[0];
    b.ly = fixed(m00);
    // With m00 = 1.5 and o0 = 0, ly is 6144 and l0 is -32768 + 2048 = -30720, so Y = 100 gives
    // 583680 >> 12 = 142, the same as 16 + 1.5 * 84.
    b.l0 = fixed(16.0 - 16.0 * m00 + o0) + (1 << (kCorrectionBits - 1));  // rounding folded in
    const double au = m00 != 0.0 ? m[1][0] / m00 : 0.0, av = m00 != 0.0 ? m[2][0] / m00 : 0.0;
    b.uu = fixed(m[1][1]);
    b.uv = fixed(m[1][2]);
    b.uy = fixed(au);
    // Unlike l0, u0 and v0 carry no rounding half; the chroma rows add it themselves.
    b.u0 = fixed(c.offset[1] - au * o0);
    b.vu = fixed(m[2][1]);
    b.vv = fixed(m[2][2]);
    b.vy = fixed(av);
    b.v0 = fixed(c.offset[2] - av * o0);
    return b;
}

void CorrectLumaRow_C(const BlendCorrection& c, uint8_t* y, int n) {
    const int32_t a = c.ly, b = c.l0;
    for (int i = 0; i < n; ++i) y[i] = clampByte((a * y[i] + b) >> kCorrectionBits);
}

void CorrectChromaRows_C(const BlendCorrection& c, uint8_t* u, uint8_t* v, const uint8_t* luma, int n) {
    constexpr int32_t half = 1 << (kCorrectionBits - 1);
    for (int i = 0; i < n; ++i) {
        // Both samples are read before either is written, since each output mixes U and V.
        const int32_t cu = u[i] - 128, cv = v[i] - 128, ly = luma[i] - 16;
        const int32_t su = c.uu * cu + c.uv * cv + c.uy * ly + c.u0 + half;
        const int32_t sv = c.vu * cu + c.vv * cv + c.vy * ly + c.v0 + half;
        u[i] = clampByte(128 + (su >> kCorrectionBits));
        v[i] = clampByte(128 + (sv >> kCorrectionBits));
    }
}

const CorrectionKernels& correctionKernels() {
    static const CorrectionKernels k = __builtin_cpu_supports("avx2")
                                           ? CorrectionKernels{CorrectLumaRow_AVX2, CorrectChromaRows_AVX2,
                                                               LumaAtChromaRow_AVX2}
                                           : CorrectionKernels{CorrectLumaRow_C, CorrectChromaRows_C,
                                                               LumaAtChromaRow_C};
    return k;
}

void LumaAtChromaRow_C(const uint8_t* row0, const uint8_t* row1, int lumaWidth, uint8_t* out) {
    const int pairs = lumaWidth / 2;
    for (int i = 0; i < pairs; ++i)
        out[i] = uint8_t((row0[2 * i] + row0[2 * i + 1] + row1[2 * i] + row1[2 * i + 1] + 2) >> 2);
    if (lumaWidth & 1) out[pairs] = uint8_t((row0[lumaWidth - 1] + row1[lumaWidth - 1] + 1) >> 1);
}

}  // namespace vellara

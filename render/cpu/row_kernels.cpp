// The C references of the row functions, and the choice of twins.
#include "render/cpu/row_kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace vellara::cpu {

namespace {

// Needed before narrowing wherever a weighted sum can leave 0..255, since the cast alone would
// wrap.
inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Catmull-Rom weights of the four taps for each 1/256 fraction, in 1/256, summing to 256.
struct CubicTable {
    // Signed, as the outer taps have negative weights: at fraction 128 the row is -16, 144, 144,
    // -16.
    int16_t w[256][4];
    CubicTable() {
        for (int f = 0; f < 256; ++f) {
            const double t = f / 256.0;
            const double c[4] = {(-t * t * t + 2 * t * t - t) / 2, (3 * t * t * t - 5 * t * t + 2) / 2,
                                 (-3 * t * t * t + 4 * t * t + t) / 2, (t * t * t - t * t) / 2};
            int sum = 0;
            for (int k = 0; k < 4; ++k) {
                w[f][k] = static_cast<int16_t>(std::lround(c[k] * 256));
                sum += w[f][k];
            }
            // Rounding each weight alone can leave the sum off 256, which would shift flat areas;
            // the second tap takes up the difference.
            w[f][1] = static_cast<int16_t>(w[f][1] + 256 - sum);  // exact unity gain
        }
    }
};
// Built on the first call and shared from then on; the language makes that first call safe across
// threads.
const CubicTable& cubicTable() {
    static const CubicTable table;
    return table;
}

}  // namespace

// The inverse of placeTap, for taps whose layout is not the plane's own. All three branches give
// the same answer where they overlap; the first two only avoid wide divisions.
void tapPosition(uint32_t tap, const TapLayout& l, uint32_t& x, uint32_t& y) {
    if (l == kPackedTaps) {  // how the maps are built: no division
        // Tap 0x0003000A is x = 10, y = 3.
        x = tap & 0xFFFF;
        y = tap >> 16;
        return;
    }
    if (l.stride > 0 && l.stride <= UINT32_MAX) {  // pictures as decoders give them: one 32-bit division
        // The remainder comes from the quotient without a second division. With stride 1920 and
        // step 2, tap 5770 gives q = 3 and r = 10, so the sample is x = 5, y = 3.
        const uint32_t a = static_cast<uint32_t>(l.stride), q = tap / a, r = tap - q * a;
        y = q;
        x = l.step == 1 ? r : r / static_cast<uint32_t>(l.step);
        return;
    }
    const std::ptrdiff_t offset = tapOffset(tap, l), a = l.stride < 0 ? -l.stride : l.stride;
    // C++ division rounds towards zero, so the remainder is first brought into 0..a - 1. With
    // stride -100 and step 1, sample (3, 2) has offset -197: r becomes 3, q is -2, and negating q
    // restores y = 2. A zero stride would divide by zero; tapsFit turns it down.
    const std::ptrdiff_t r = ((offset % a) + a) % a, q = (offset - r) / a;
    y = static_cast<uint32_t>(l.stride < 0 ? -q : q);
    x = static_cast<uint32_t>(r / l.step);
}

bool tapsFit(const TapLayout& l, int32_t width, int32_t height) {
    // A row's samples must lie inside one stride for a tap to name one sample.
    const std::ptrdiff_t a = l.stride < 0 ? -l.stride : l.stride;
    // The product is widened first so that a large width cannot overflow. This test also refuses a
    // zero stride.
    if (l.step < 1 || width < 1 || height < 1 || std::ptrdiff_t(width) * l.step > a) return false;
    const std::ptrdiff_t last = (std::ptrdiff_t(height) - 1) * a;
    // With a negative stride tapOffset reads the tap as signed, so only 31 bits of distance are
    // available to the last row.
    if (l.stride < 0) return a <= INT32_MAX && last <= INT32_MAX;
    // Otherwise the last sample's offset must fit 32 unsigned bits. The packed layout just holds
    // 65536 x 65536 samples, the last one at 4294967295.
    return last + std::ptrdiff_t(width - 1) * l.step <= UINT32_MAX;
}

namespace {
// Runs body(i, address of tap i's sample) for the n taps: the tap itself is the offset when
// it is in the plane's own layout, else the position it names is addressed.
template <class Body>
inline void forEachTap(const SourcePlane& src, const uint32_t* taps, int n, Body body) {
    // Decided once per row, not per tap. Both loops reach the same sample; the second goes through
    // its position because the tap's layout and the plane's differ.
    if (src.direct()) {
        for (int i = 0; i < n; ++i) body(i, src.data + tapOffset(taps[i], src.layout));
        return;
    }
    for (int i = 0; i < n; ++i) {
        uint32_t x, y;
        tapPosition(taps[i], src.layout, x, y);
        body(i, src.data + static_cast<std::ptrdiff_t>(y) * src.stride + static_cast<std::ptrdiff_t>(x) * src.step);
    }
}
}  // namespace

// Each tap reads its right, lower and lower right neighbours even when a fraction is 0, so the
// plane must have a column and a row beyond it. The low byte of a fraction runs across, the high
// byte down.
void GatherBilinearRow_C(const SourcePlane& src, const uint32_t* taps, const uint16_t* fractions,
                         uint8_t* dst, int n) {
    const std::ptrdiff_t step = src.step, stride = src.stride;
    forEachTap(src, taps, n, [&](int i, const uint8_t* p) {
        const int fx = fractions[i] & 0xFF, fy = fractions[i] >> 8;
        const int top = p[0] * (256 - fx) + p[step] * fx;
        const int bottom = p[stride] * (256 - fx) + p[stride + step] * fx;
        // top and bottom are in 1/256, the blend of them in 1/65536, rounded once at the end.
        // Samples 10, 20 over 30, 40 with fx = 128 and fy = 64 give 3840 and 8960, and then 20.
        // The weights sum to one, so no clamp is needed.
        dst[i] = static_cast<uint8_t>((top * 256 + (bottom - top) * fy + 32768) >> 16);
    });
}

// Reads one sample before the tap and two after it, in both directions, so taps must keep that
// distance from the plane's edges.
void GatherBicubicRow_C(const SourcePlane& src, const uint32_t* taps, const uint16_t* fractions,
                        uint8_t* dst, int n) {
    const CubicTable& table = cubicTable();
    const std::ptrdiff_t step = src.step, stride = src.stride;
    forEachTap(src, taps, n, [&](int i, const uint8_t* at) {
        const uint8_t* p = at - stride - step;  // the tap is the second sample of the second row
        const int16_t* wx = table.w[fractions[i] & 0xFF];
        const int16_t* wy = table.w[fractions[i] >> 8];
        int sum = 0;
        for (int r = 0; r < 4; ++r, p += stride) {
            const int h = p[0] * wx[0] + p[step] * wx[1] + p[2 * step] * wx[2] + p[3 * step] * wx[3];
            sum += h * wy[r];
        }
        // Two passes of weights in 1/256 leave the sum in 1/65536. The negative weights can
        // overshoot at sharp edges, hence the clamp.
        dst[i] = clampByte((sum + 32768) >> 16);
    });
}

// Works in blocks of 64 so that the samples fit fixed buffers on the stack. `pitch` stays the
// distance between the two cameras' lists whatever the block: with n = 100 the second block has 36
// samples and still reads the second list from pitch + 64.
void GatherPairRow_C(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                     const uint16_t* fractions, const uint16_t* weights, int base, uint8_t* dst, int n, int pitch) {
    uint8_t s0[64], s1[64];
    for (int i = 0; i < n; i += 64) {
        const int m = n - i < 64 ? n - i : 64;
        GatherBilinearRow_C(first, taps + i, fractions + i, s0, m);
        GatherBilinearRow_C(second, taps + pitch + i, fractions + pitch + i, s1, m);
        BlendPairRow_C(s0, s1, weights + i, weights + pitch + i, base, dst + i, m);
    }
}

// Blocks as in GatherPairRow_C, but the second list lies n entries on and there is a single list
// of weights.
void GatherSeamRow_C(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                     const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n) {
    uint8_t s0[64], s1[64];
    for (int i = 0; i < n; i += 64) {
        const int m = n - i < 64 ? n - i : 64;
        GatherBilinearRow_C(first, taps + i, fractions + i, s0, m);
        GatherBilinearRow_C(second, taps + n + i, fractions + n + i, s1, m);
        BlendSeamRow_C(s0, s1, weights + i, dst + i, m);
    }
}

void GatherBilinearRowUV_C(const SourcePlane& u, const SourcePlane& v, const uint32_t* taps,
                           const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n) {
    GatherBilinearRow_C(u, taps, fractions, dstU, n);
    GatherBilinearRow_C(v, taps, fractions, dstV, n);
}

void GatherSeamRowUV_C(const SourcePlane* first, const SourcePlane* second, const uint32_t* taps,
                       const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU, uint8_t* dstV, int n) {
    GatherSeamRow_C(first[0], second[0], taps, fractions, weights, dstU, n);
    GatherSeamRow_C(first[1], second[1], taps, fractions, weights, dstV, n);
}

namespace {
// The taps of samples [i, i + m) of camera c (0 or 1) of a run on steps; `offset` is the
// offset before sample i (the camera's origin at i = 0) and ends at sample i + m - 1's.
void tapsOfSteps(const SeamSteps& t, int c, int n, int i, int m, uint32_t& offset, uint32_t* taps) {
    // The second camera's n steps follow the first's, so c selects the list and i the place in it.
    const int16_t* s = t.steps + static_cast<std::ptrdiff_t>(c) * n + i;
    // A step is sign-extended before the unsigned sum, so a negative one moves back by wrapping
    // modulo 2^32: offset 1000 with step -3 gives 997.
    for (int k = 0; k < m; ++k) taps[k] = offset = offset + static_cast<uint32_t>(static_cast<int32_t>(s[k]));
}
}  // namespace

void GatherSeamSteps_C(const SourcePlane& first, const SourcePlane& second, const SeamSteps& taps,
                       const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n) {
    uint32_t t[128];
    uint16_t f[128];
    // Running offsets, one per camera, carried from block to block; each step is relative to the
    // sample before, so the blocks must go in order.
    uint32_t o0 = taps.origin[0], o1 = taps.origin[1];
    for (int i = 0; i < n; i += 64) {
        const int m = n - i < 64 ? n - i : 64;
        tapsOfSteps(taps, 0, n, i, m, o0, t);
        // GatherSeamRow_C looks for the second list right after the m entries it is given, so each
        // block's taps and fractions are packed anew at m, not at a fixed 64. In the last block of
        // n = 100 the second camera starts at entry 36.
        tapsOfSteps(taps, 1, n, i, m, o1, t + m);
        std::copy_n(fractions + i, m, f);
        std::copy_n(fractions + n + i, m, f + m);
        GatherSeamRow_C(first, second, t, f, weights + i, dst + i, m);
    }
}

void GatherSteps_C(const SourcePlane& src, uint32_t origin, const int16_t* steps, const uint16_t* fractions,
                   uint8_t* dst, int n) {
    uint32_t t[64];
    // tapsOfSteps uses only the steps of this struct; the running offset is `origin`, this
    // function's own copy, which it advances.
    const SeamSteps one{{origin, 0}, steps};
    for (int i = 0; i < n; i += 64) {
        const int m = n - i < 64 ? n - i : 64;
        tapsOfSteps(one, 0, n, i, m, origin, t);
        GatherBilinearRow_C(src, t, fractions + i, dst + i, m);
    }
}

void GatherStepsUV_C(const SourcePlane& u, const SourcePlane& v, uint32_t origin, const int16_t* steps,
                     const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n) {
    GatherSteps_C(u, origin, steps, fractions, dstU, n);
    GatherSteps_C(v, origin, steps, fractions, dstV, n);
}

void GatherSeamStepsUV_C(const SourcePlane* first, const SourcePlane* second, const SeamSteps& taps,
                         const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU, uint8_t* dstV, int n) {
    GatherSeamSteps_C(first[0], second[0], taps, fractions, weights, dstU, n);
    GatherSeamSteps_C(first[1], second[1], taps, fractions, weights, dstV, n);
}

void GatherWindows_C(const SourcePlane& src, const TapWindow* windows, const uint16_t* fractions, uint8_t* dst,
                     int n) {
    uint32_t t[8];
    // One window per turn, as blocks and windows both hold eight samples; a last window may be
    // filled in part, and only its first m codes are read.
    for (int i = 0; i < n; i += 8) {
        const int m = n - i < 8 ? n - i : 8;
        // The taps in the plane's layout, whatever its stride (a V plane may read the U's).
        for (int k = 0; k < m; ++k) t[k] = windowTap(windows[i / 8], k, src.layout.stride);
        GatherBilinearRow_C(src, t, fractions + i, dst + i, m);
    }
}

void GatherWindowsUV_C(const SourcePlane& u, const SourcePlane& v, const TapWindow* windows,
                       const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n) {
    GatherWindows_C(u, windows, fractions, dstU, n);
    GatherWindows_C(v, windows, fractions, dstV, n);
}

// The weight must not exceed 16384. The result then lies between the two samples and needs no
// clamp: s0 = 200, s1 = 100 and w = 4096 give 100 + 25 = 125.
void BlendSeamRow_C(const uint8_t* s0, const uint8_t* s1, const uint16_t* w, uint8_t* dst, int n) {
    // (s0 - b) w + (s1 - b)(1 - w) = (s0 - s1) w + (s1 - b): the base leaves the shift whole.
    for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(s1[i] + (((s0[i] - s1[i]) * w[i] + 8192) >> 14));
}

namespace {
// Gives GatherPairRow_C the signature of the table's role, which has no pitch, by fixing it to the
// run's length.
void GatherPairRunRow_C(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                        const uint16_t* fractions, const uint16_t* weights, int base, uint8_t* dst, int n) {
    GatherPairRow_C(first, second, taps, fractions, weights, base, dst, n, n);
}
}  // namespace

void BlendOneRow_C(const uint8_t* s, const uint16_t* w, int base, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = clampByte(base + (((s[i] - base) * w[i] + 8192) >> 14));
}

// Both terms are summed before the one rounding; rounding each alone could give other bytes. The
// weights may sum to more than one, so the result is clamped.
void BlendPairRow_C(const uint8_t* s0, const uint8_t* s1, const uint16_t* w0, const uint16_t* w1,
                    int base, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = clampByte(base + (((s0[i] - base) * w0[i] + (s1[i] - base) * w1[i] + 8192) >> 14));
}

void BlendLogoRow_C(const uint8_t* valueAlpha, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const int value = valueAlpha[2 * i], a = valueAlpha[2 * i + 1];
        // The 127 rounds to nearest. Alpha 0 leaves dst as it was and alpha 255 replaces it; value
        // 235 at alpha 128 over 16 gives 126.
        dst[i] = static_cast<uint8_t>((value * a + dst[i] * (255 - a) + 127) / 255);
    }
}

namespace {
// The camera program's terms in 1/65536 of an output step: R = Y + rv, G = Y - gu - gv, B = Y + bu.
struct RgbTables {
    int32_t y[256], rv[256], gu[256], gv[256], bu[256];
    RgbTables() {
        for (int i = 0; i < 256; ++i) {
            // The offsets are 16/255 and 128/255, so luma 16 and chroma 128 give zero terms, while
            // luma 235 comes out at 255 after rounding.
            const double Y = 1.164 * (i / 255.0 - 0.062745098), C = i / 255.0 - 0.501960784;
            const double k = 255.0 * 65536.0;
            y[i] = static_cast<int32_t>(std::lround(Y * k));
            rv[i] = static_cast<int32_t>(std::lround(1.596 * C * k));
            gu[i] = static_cast<int32_t>(std::lround(0.391 * C * k));
            gv[i] = static_cast<int32_t>(std::lround(0.813 * C * k));
            bu[i] = static_cast<int32_t>(std::lround(2.018 * C * k));
        }
    }
};
const RgbTables& rgbTables() {
    static const RgbTables tables;
    return tables;
}
// Rounds after the terms are summed, so their fractions are not lost one by one; sums outside the
// range of a byte are clamped.
inline uint8_t toByte(int32_t v) { return clampByte((v + 32768) >> 16); }
}  // namespace

void YuvToRgbaRow_C(const uint8_t* y, const uint8_t* uNear, const uint8_t* uFar, const uint8_t* vNear,
                    const uint8_t* vFar, uint8_t* rgba, int width) {
    const RgbTables& t = rgbTables();
    // Index of the last chroma sample, with an odd width rounded up: width 7 has four samples, so
    // 3.
    const int last = (width + 1) / 2 - 1;
    auto at = [&](const uint8_t* near, const uint8_t* far, int i) {
        // Pixel i lies a quarter sample from chroma i / 2, towards its other neighbour.
        const int a = i / 2, b = std::clamp(i % 2 ? a + 1 : a - 1, 0, last);
        return (9 * near[a] + 3 * near[b] + 3 * far[a] + far[b] + 8) >> 4;
    };
    for (int i = 0; i < width; ++i) {
        const int32_t Y = t.y[y[i]];
        const int U = at(uNear, uFar, i), V = at(vNear, vFar, i);
        rgba[4 * i + 0] = toByte(Y + t.rv[V]);
        rgba[4 * i + 1] = toByte(Y - t.gv[V] - t.gu[U]);
        rgba[4 * i + 2] = toByte(Y + t.bu[U]);
        rgba[4 * i + 3] = 255;
    }
}

// Roles not set here stay null, and calling one would call a null pointer, so users of the table
// must test a role before taking its road.
RowKernels plainRowKernels() {
    RowKernels k;
    k.bilinear.fn = GatherBilinearRow_C;
    k.bicubic.fn = GatherBicubicRow_C;
    k.bilinearPair.fn = GatherPairRunRow_C;
    k.bilinearSeam.fn = GatherSeamRow_C;
    k.bilinearSeamUV.fn = GatherSeamRowUV_C;
    k.bilinearUV.fn = GatherBilinearRowUV_C;
    k.blendOne.fn = BlendOneRow_C;
    k.blendPair.fn = BlendPairRow_C;
    k.blendSeam.fn = BlendSeamRow_C;
    return k;
}

bool avx2Available() {
    // The processor is asked once and the answer kept.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

namespace {

// These functions may run only where avx2Available() is true, which rowKernels() checks before
// building this table.
RowKernels avx2RowKernels() {
    RowKernels k;
    k.bilinear.fn = GatherBilinearRow_AVX2;
    k.bicubic.fn = GatherBicubicRow_C;  // bicubic has no twin
    k.bilinearPair.fn = GatherPairRow_AVX2;
    k.bilinearSeam.fn = GatherSeamRow_AVX2;
    k.bilinearSeamUV.fn = GatherSeamRowUV_AVX2;
    k.bilinearUV.fn = GatherBilinearRowUV_AVX2;
    k.bilinearSeamSteps.fn = GatherSeamSteps_AVX2;
    k.bilinearSeamStepsUV.fn = GatherSeamStepsUV_AVX2;
    k.bilinearSteps.fn = GatherSteps_AVX2;
    k.bilinearStepsUV.fn = GatherStepsUV_AVX2;
    k.bilinearWindows.fn = GatherWindows_AVX2;
    k.bilinearWindowsUV.fn = GatherWindowsUV_AVX2;
    k.blendOne.fn = BlendOneRow_AVX2;
    k.blendPair.fn = BlendPairRow_AVX2;
    k.blendSeam.fn = BlendSeamRow_AVX2;
    return k;
}

}  // namespace

// The choice is made at the first call and holds for the life of the process, so the reference can
// be kept.
const RowKernels& rowKernels() {
    static const RowKernels chosen = avx2Available() ? avx2RowKernels() : plainRowKernels();
    return chosen;
}

}  // namespace vellara::cpu

// Row functions of the CPU renderer: gather a row of samples from a camera plane at fixed-
// point positions, blend weighted rows, lay the logo over a row, turn Y'CbCr rows into RGBA.
// Each has a plain C reference (_C); some have an AVX2 twin (_AVX2) that gives the same
// bytes. `rowKernels()` picks the fastest this processor runs, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vellara::cpu {

// How a 32-bit tap names a sample (x, y) of a plane: the byte offset y stride + x step from
// the plane's first byte, kept in 32 bits (as a signed number when the stride is negative).
// A tap in the layout of the plane it is read from is its address there with no arithmetic;
// the maps are built in the packed layout (x | y << 16), which every picture size fits.
struct TapLayout {
    std::ptrdiff_t stride = 65536;
    int step = 1;
    bool operator==(const TapLayout& o) const { return stride == o.stride && step == o.step; }
    bool operator!=(const TapLayout& o) const { return !(*this == o); }
};
inline constexpr TapLayout kPackedTaps{};

// The tap of sample (x, y), and back.
inline uint32_t placeTap(uint32_t x, uint32_t y, const TapLayout& l) {
    return static_cast<uint32_t>(static_cast<std::ptrdiff_t>(y) * l.stride + static_cast<std::ptrdiff_t>(x) * l.step);
}
inline std::ptrdiff_t tapOffset(uint32_t tap, const TapLayout& l) {
    return l.stride < 0 ? static_cast<std::ptrdiff_t>(static_cast<int32_t>(tap)) : static_cast<std::ptrdiff_t>(tap);
}
void tapPosition(uint32_t tap, const TapLayout& l, uint32_t& x, uint32_t& y);
// Whether every sample of a width x height plane has a tap of its own in layout `l`.
bool tapsFit(const TapLayout& l, int32_t width, int32_t height);

// A plane of a camera picture: `step` bytes from one sample to the next (1 planar, 2 for
// the U or V of an NV12 chroma plane, whose data then points at the U or V byte). The taps
// read from it are in `layout`; the fast twins read them straight as offsets when that is
// the plane's own (stride, step).
struct SourcePlane {
    const uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    int step = 1;
    int32_t width = 0, height = 0;  // in samples
    TapLayout layout = kPackedTaps;
    bool direct() const { return layout.stride == stride && layout.step == step; }
};

// The highest tap at which 4-byte loads of a sample's row and the row below stay inside the
// plane (the loads read past the second tap: 2 bytes for a step of 1, 1 for the V of NV12),
// or -1 where taps cannot be read as offsets that way (not the plane's own layout, rows
// bottom up or too far apart for positive 32-bit offsets, fewer than two rows).
inline long long wideTapLimit(const SourcePlane& p) {
    const long long span = static_cast<long long>(p.stride) * p.height;
    if (!p.direct() || p.stride <= 0 || (p.step != 1 && p.step != 2) || span >= 0x7FFFFFFF || p.height < 2) return -1;
    return (p.height - 2) * static_cast<long long>(p.stride) + static_cast<long long>(p.width) * p.step - 4 - (p.step - 1);
}

// A seam run's taps as 16-bit steps, half the bytes of the taps: per camera its first tap
// (an offset into its planes) and `n` steps, each from the previous sample's offset (the
// first step 0); the first camera's n steps, then the second's. Made only for runs whose
// every tap is at most its plane's wideTapLimit, so the kernels on steps check no bounds.
struct SeamSteps {
    uint32_t origin[2];
    const int16_t* steps;
};

// The taps of eight samples of one camera (or a run's last few) as a window of kWindowRows
// rows of kWindowBytes bytes from `base`, an offset into its plane: per sample, its first
// tap's byte in the window's row (bits 0-3) and the window row it lies in, 0 to kWindowRows - 2
// (bits 6-7, where a vector kernel finds them as sign bits); the second tap of a row is `step`
// bytes on, and the row below follows. One load a row serves the eight, instead of two loads a
// sample. Made only where the window's rows lie inside the plane (windowTapLimit), so the
// kernels on windows check no bounds.
inline constexpr int kWindowBytes = 16;
inline constexpr int kWindowRows = 4;
struct TapWindow {
    uint32_t base = 0;
    uint8_t code[8] = {};
};
// The windows a run of `samples` samples takes, eight samples to a window.
inline int windowCount(int samples) { return (samples + 7) / 8; }
inline uint8_t windowCode(int byte, int row) { return static_cast<uint8_t>(byte | row << 6); }
inline int windowRow(uint8_t code) { return code >> 6; }
inline uint32_t windowTap(const TapWindow& w, int k, std::ptrdiff_t stride) {
    return static_cast<uint32_t>(w.base + windowRow(w.code[k]) * stride + (w.code[k] & 15));
}

// The highest window base whose rows stay inside the plane (the V of NV12 ends a byte before
// its U), or -1 where windows cannot be read (as for wideTapLimit, or fewer rows than a
// window's, or rows narrower than a window).
inline long long windowTapLimit(const SourcePlane& p) {
    if (wideTapLimit(p) < 0 || p.height < kWindowRows || static_cast<long long>(p.width) * p.step < kWindowBytes)
        return -1;
    return (p.height - kWindowRows) * static_cast<long long>(p.stride) + static_cast<long long>(p.width) * p.step -
           kWindowBytes - (p.step - 1);
}

// Whether two planes take the same byte offsets for the same taps: the U and V planes of one
// picture (I420 with equal strides, or NV12's interleaved pair), which can share the taps'
// reads.
inline bool sameOffsets(const SourcePlane& a, const SourcePlane& b) {
    return a.stride == b.stride && a.step == b.step && a.width == b.width && a.height == b.height;
}

using GatherRowFn = void (*)(const SourcePlane& src, const uint32_t* taps,
                             const uint16_t* fractions, uint8_t* dst, int n);
using BlendOneRowFn = void (*)(const uint8_t* s, const uint16_t* w, int base, uint8_t* dst, int n);
using BlendPairRowFn = void (*)(const uint8_t* s0, const uint8_t* s1, const uint16_t* w0,
                                const uint16_t* w1, int base, uint8_t* dst, int n);

// Bilinear: samples (x, y) to (x + 1, y + 1) of each tap weighted by the 8-bit fractions, rounded.
void GatherBilinearRow_C(const SourcePlane& src, const uint32_t* taps, const uint16_t* fractions,
                         uint8_t* dst, int n);
void GatherBilinearRow_AVX2(const SourcePlane& src, const uint32_t* taps, const uint16_t* fractions,
                            uint8_t* dst, int n);
// A seam's two contributions in one pass, bilinear: the first camera's taps, fractions and
// weights at [0, n), the second's `pitch` entries on (a Pair run's layout); then as
// BlendPairRow. The same bytes as gathering both and blending.
using GatherPairRowFn = void (*)(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                                 const uint16_t* fractions, const uint16_t* weights, int base, uint8_t* dst,
                                 int n, int pitch);
void GatherPairRow_C(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                     const uint16_t* fractions, const uint16_t* weights, int base, uint8_t* dst, int n, int pitch);
void GatherPairRow_AVX2(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                        const uint16_t* fractions, const uint16_t* weights, int base, uint8_t* dst, int n);

// A seam whose weights sum to one, bilinear: as GatherPairRow with the second camera's
// weights kUnitWeight minus the first's, which are the only ones given; then as BlendSeamRow.
using GatherSeamRowFn = void (*)(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                                 const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n);
void GatherSeamRow_C(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                     const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n);
void GatherSeamRow_AVX2(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                        const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n);

// Both chroma planes of a camera at the same taps: as GatherBilinearRow on u into dstU and on
// v into dstV; the AVX2 twin reads each tap once for both.
using GatherRowUVFn = void (*)(const SourcePlane& u, const SourcePlane& v, const uint32_t* taps,
                               const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);
void GatherBilinearRowUV_C(const SourcePlane& u, const SourcePlane& v, const uint32_t* taps,
                           const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);
void GatherBilinearRowUV_AVX2(const SourcePlane& u, const SourcePlane& v, const uint32_t* taps,
                              const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);

// A seam of the chroma planes: as GatherSeamRow on the U planes (first[0], second[0]) into
// dstU and on the V planes (first[1], second[1]) into dstV, which share the taps, fractions
// and weights. The AVX2 twin reads each tap once for both planes.
using GatherSeamRowUVFn = void (*)(const SourcePlane* first, const SourcePlane* second, const uint32_t* taps,
                                   const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU,
                                   uint8_t* dstV, int n);
void GatherSeamRowUV_C(const SourcePlane* first, const SourcePlane* second, const uint32_t* taps,
                       const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU, uint8_t* dstV, int n);
void GatherSeamRowUV_AVX2(const SourcePlane* first, const SourcePlane* second, const uint32_t* taps,
                          const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU, uint8_t* dstV, int n);

// The seams of GatherSeamRow and GatherSeamRowUV with their taps as steps: the same bytes.
using GatherSeamStepsFn = void (*)(const SourcePlane& first, const SourcePlane& second, const SeamSteps& taps,
                                   const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n);
using GatherSeamStepsUVFn = void (*)(const SourcePlane* first, const SourcePlane* second, const SeamSteps& taps,
                                     const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU,
                                     uint8_t* dstV, int n);
void GatherSeamSteps_C(const SourcePlane& first, const SourcePlane& second, const SeamSteps& taps,
                       const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n);
void GatherSeamSteps_AVX2(const SourcePlane& first, const SourcePlane& second, const SeamSteps& taps,
                          const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n);
void GatherSeamStepsUV_C(const SourcePlane* first, const SourcePlane* second, const SeamSteps& taps,
                         const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU, uint8_t* dstV, int n);
void GatherSeamStepsUV_AVX2(const SourcePlane* first, const SourcePlane* second, const SeamSteps& taps,
                            const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU, uint8_t* dstV, int n);

// Bicubic (Catmull-Rom): taps x - 1 to x + 2 and y - 1 to y + 2, clamped to 0..255.
void GatherBicubicRow_C(const SourcePlane& src, const uint32_t* taps, const uint16_t* fractions,
                        uint8_t* dst, int n);

// dst = base + (s - base) w, w in 1/16384, rounded and clamped to 0..255.
void BlendOneRow_C(const uint8_t* s, const uint16_t* w, int base, uint8_t* dst, int n);
void BlendOneRow_AVX2(const uint8_t* s, const uint16_t* w, int base, uint8_t* dst, int n);
// dst = base + (s0 - base) w0 + (s1 - base) w1, likewise.
void BlendPairRow_C(const uint8_t* s0, const uint8_t* s1, const uint16_t* w0, const uint16_t* w1,
                    int base, uint8_t* dst, int n);
void BlendPairRow_AVX2(const uint8_t* s0, const uint8_t* s1, const uint16_t* w0,
                       const uint16_t* w1, int base, uint8_t* dst, int n);

// dst = s1 + (s0 - s1) w, w in 1/16384 up to one, rounded: the bytes of BlendPairRow with
// weights w and one minus w, whatever its base.
void BlendSeamRow_C(const uint8_t* s0, const uint8_t* s1, const uint16_t* w, uint8_t* dst, int n);
void BlendSeamRow_AVX2(const uint8_t* s0, const uint8_t* s1, const uint16_t* w, uint8_t* dst, int n);

// dst = (value a + dst (255 - a)) / 255, rounded; valueAlpha holds (value, a) byte pairs.
void BlendLogoRow_C(const uint8_t* valueAlpha, uint8_t* dst, int n);

// RGBA of the camera program's BT.601 limited-range matrix; A 255. Chroma comes at half
// width and height, sited at the centre of each 2 x 2 block, and is interpolated to each
// pixel from the nearer row (3/4) and the farther one (1/4), likewise across.
void YuvToRgbaRow_C(const uint8_t* y, const uint8_t* uNear, const uint8_t* uFar, const uint8_t* vNear,
                    const uint8_t* vFar, uint8_t* rgba, int width);

// One camera's part of a seam run on steps (its first tap `origin`, then n steps): the bytes
// of GatherBilinearRow, and of GatherBilinearRowUV, on the taps the steps sum to. For the rows
// with gains, which correct each camera's samples before the blend.
using GatherStepsFn = void (*)(const SourcePlane& src, uint32_t origin, const int16_t* steps,
                               const uint16_t* fractions, uint8_t* dst, int n);
using GatherStepsUVFn = void (*)(const SourcePlane& u, const SourcePlane& v, uint32_t origin, const int16_t* steps,
                                 const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);
void GatherSteps_C(const SourcePlane& src, uint32_t origin, const int16_t* steps, const uint16_t* fractions,
                   uint8_t* dst, int n);
void GatherSteps_AVX2(const SourcePlane& src, uint32_t origin, const int16_t* steps, const uint16_t* fractions,
                      uint8_t* dst, int n);
void GatherStepsUV_C(const SourcePlane& u, const SourcePlane& v, uint32_t origin, const int16_t* steps,
                     const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);
void GatherStepsUV_AVX2(const SourcePlane& u, const SourcePlane& v, uint32_t origin, const int16_t* steps,
                        const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);

// One camera's samples on windows (windows[i / 8] holds sample i's taps): the bytes of
// GatherBilinearRow, and of GatherBilinearRowUV for two planes that take the same offsets, on
// the taps the windows name.
using GatherWindowsFn = void (*)(const SourcePlane& src, const TapWindow* windows, const uint16_t* fractions,
                                 uint8_t* dst, int n);
using GatherWindowsUVFn = void (*)(const SourcePlane& u, const SourcePlane& v, const TapWindow* windows,
                                   const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);
void GatherWindows_C(const SourcePlane& src, const TapWindow* windows, const uint16_t* fractions, uint8_t* dst,
                     int n);
void GatherWindows_AVX2(const SourcePlane& src, const TapWindow* windows, const uint16_t* fractions, uint8_t* dst,
                        int n);
void GatherWindowsUV_C(const SourcePlane& u, const SourcePlane& v, const TapWindow* windows,
                       const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);
void GatherWindowsUV_AVX2(const SourcePlane& u, const SourcePlane& v, const TapWindow* windows,
                          const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n);

// A row function in one role. The role is part of the type, so that two roles of one
// signature (the bilinear and the bicubic gather, say) cannot take each other's place in the
// table, and a null one reads as false.
template <class Role, class Fn>
struct RowKernel {
    Fn fn = nullptr;
    template <class... Args>
    void operator()(Args&&... args) const {
        fn(std::forward<Args>(args)...);
    }
    explicit operator bool() const { return fn != nullptr; }
};

using BlendSeamRowFn = void (*)(const uint8_t* s0, const uint8_t* s1, const uint16_t* w, uint8_t* dst, int n);
// Bilinear seams in one pass: runs of `n` samples, the second list right after.
using GatherPairRunFn = void (*)(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                                 const uint16_t* fractions, const uint16_t* weights, int base, uint8_t* dst, int n);

// The row functions of this processor, each in its role. Null ones are roads the kernels of
// that table do not take: the C references read no steps and no windows, so that the plain
// loop reads every tap.
struct RowKernels {
    RowKernel<struct BilinearRole, GatherRowFn> bilinear;
    RowKernel<struct BicubicRole, GatherRowFn> bicubic;
    RowKernel<struct BilinearPairRole, GatherPairRunFn> bilinearPair;
    RowKernel<struct BilinearSeamRole, GatherSeamRowFn> bilinearSeam;  // seams whose weights sum to one
    RowKernel<struct BilinearSeamUVRole, GatherSeamRowUVFn> bilinearSeamUV;  // both chroma planes at once
    RowKernel<struct BilinearUVRole, GatherRowUVFn> bilinearUV;
    RowKernel<struct BilinearSeamStepsRole, GatherSeamStepsFn> bilinearSeamSteps;  // seams on steps
    RowKernel<struct BilinearSeamStepsUVRole, GatherSeamStepsUVFn> bilinearSeamStepsUV;
    // One camera of a seam on steps, for the rows with gains.
    RowKernel<struct BilinearStepsRole, GatherStepsFn> bilinearSteps;
    RowKernel<struct BilinearStepsUVRole, GatherStepsUVFn> bilinearStepsUV;
    // One camera of a run on windows.
    RowKernel<struct BilinearWindowsRole, GatherWindowsFn> bilinearWindows;
    RowKernel<struct BilinearWindowsUVRole, GatherWindowsUVFn> bilinearWindowsUV;
    RowKernel<struct BlendOneRole, BlendOneRowFn> blendOne;
    RowKernel<struct BlendPairRole, BlendPairRowFn> blendPair;
    RowKernel<struct BlendSeamRole, BlendSeamRowFn> blendSeam;
};
// The C references only.
RowKernels plainRowKernels();
// The fastest twins this processor runs (AVX2 when it has it).
const RowKernels& rowKernels();
bool avx2Available();

}  // namespace vellara::cpu

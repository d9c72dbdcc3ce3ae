// A camera's gains as the CPU renderer's blend applies them: a scale and offset on its luma
// samples, and on its chroma samples a 2 x 2 matrix plus a term in the luma at the chroma
// sample (the mean of the 2 x 2 output luma samples it covers), in fixed point. Applied to
// the gathered samples of one camera before they are blended, so no pass over the frame is
// added. Row functions with plain C bodies.
#pragma once

#include <cstdint>

#include "exposure/linear_light.h"

namespace vellara {

inline constexpr int kCorrectionBits = 12;

struct BlendCorrection {
    bool identity = true;
    // Y' = (ly Y + l0) / 4096, rounded and clamped.
    int32_t ly = 4096, l0 = 0;
    // U' = 128 + (uu (U - 128) + uv (V - 128) + uy (Y - 16) + u0) / 4096, V' likewise, where Y
    // is the corrected luma at the chroma sample.
    int32_t uu = 4096, uv = 0, uy = 0, u0 = 0;
    int32_t vu = 0, vv = 4096, vy = 0, v0 = 0;
};

// The luma row of the map drops the chroma-to-luma terms (zero when the three gains are
// equal), since a luma sample has no chroma of its own in 4:2:0; the chroma rows are exact
// for that luma: Y - 16 = (Y' - 16 - offset) / m00 turns the luma-to-chroma term into one in
// the corrected luma. So grey is exact above the transfer function's toe.
BlendCorrection blendCorrectionOf(const YcbcrCorrection& c);

// In place on a row of one camera's gathered luma samples.
void CorrectLumaRow_C(const BlendCorrection& c, uint8_t* y, int n);
// In place on one camera's gathered U and V rows; `luma` holds the corrected luma at each
// chroma sample.
void CorrectChromaRows_C(const BlendCorrection& c, uint8_t* u, uint8_t* v, const uint8_t* luma, int n);
// AVX2 twins, equal byte for byte; call only where correctionKernels() chose them.
void CorrectLumaRow_AVX2(const BlendCorrection& c, uint8_t* y, int n);
void CorrectChromaRows_AVX2(const BlendCorrection& c, uint8_t* u, uint8_t* v, const uint8_t* luma, int n);
void LumaAtChromaRow_AVX2(const uint8_t* row0, const uint8_t* row1, int lumaWidth, uint8_t* out);

struct CorrectionKernels {
    void (*luma)(const BlendCorrection&, uint8_t*, int);
    void (*chroma)(const BlendCorrection&, uint8_t*, uint8_t*, const uint8_t*, int);
    void (*lumaAtChroma)(const uint8_t*, const uint8_t*, int, uint8_t*);
};
// The fastest twins this processor runs, chosen once.
const CorrectionKernels& correctionKernels();

// The mean of each 2 x 2 block of two luma rows (row1 may equal row0 for an odd height;
// the last block of an odd width has one column), rounded: the luma at each chroma sample.
void LumaAtChromaRow_C(const uint8_t* row0, const uint8_t* row1, int lumaWidth, uint8_t* out);

}  // namespace vellara

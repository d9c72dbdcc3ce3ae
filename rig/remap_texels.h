// The words of a camera's 2048 × 2048 lookup texture: per texel the image position (u, v)
// of one direction, as 16-bit U in the high half and V in the low half. Pure arithmetic
// into a caller's buffer; the GL upload is rig/remap_texture.cpp.
#pragma once

#include <cstdint>

#include "rig/camera_model.h"

namespace vellara {

constexpr int kRemapSize = 2048;
constexpr std::size_t kRemapTexels = std::size_t(kRemapSize) * kRemapSize;

// The directions the grid spans: relative azimuth ±coverage/2, elevation min to max.
struct RemapGrid {
    double coverage = 0;
    double minElevation = 0;
    double maxElevation = 0;
    bool zeroBands = true;  // rows of the zero bands hold 0; off: computed like any other
};

// Elevation of row i and relative azimuth of column j, at texel centres.
double remapRowElevation(const RemapGrid& grid, int i);
double remapColumnAzimuth(const RemapGrid& grid, int j);

// True for elevations strictly inside (−0.4π, −0.35π) or (0.35π, 0.4π): such rows hold 0
// while the grid keeps its zero bands.
bool inRemapZeroBand(double phi);

// U = u·65535 and V = v·65535 truncated toward zero; the word is the low 32 bits of
// (U << 16) | V on 64-bit integers. Far outside the image U and V saturate at the 32-bit
// range, and a NaN reads as 0, so that no direction gives an undefined conversion.
uint32_t remapTexelWord(double u, double v);

// The reference: the plain camera model evaluated for every texel with the standard math
// functions. `words` holds kRemapTexels entries, row 0 first.
void fillRemapWordsPlain(const CameraModel& model, const RemapGrid& grid, uint32_t* words);

// Row and column terms hoisted out of the texel loop; standard math functions, so the
// words equal the reference's.
void fillRemapWordsHoisted(const CameraModel& model, const RemapGrid& grid, uint32_t* words);

// Hoisted, four texels at a time with AVX2 and FMA and a rational arc tangent; words
// within 1 per half of the reference (in practice identical). False (nothing written) when
// the processor lacks AVX2 or FMA.
bool fillRemapWordsAvx2(const CameraModel& model, const RemapGrid& grid, uint32_t* words);

// The fastest of the above that this processor runs.
void fillRemapWords(const CameraModel& model, const RemapGrid& grid, uint32_t* words);

}  // namespace vellara

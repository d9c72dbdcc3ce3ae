// The renderer's row drawers for frames without gains: each run of a row gathered and blended
// straight into the output plane, on the fastest road its maps and the band's kernels allow.
#pragma once

#include <cstdint>
#include <vector>

#include "render/cpu/band_kernels.h"

namespace vellara::cpu {

// Scratch rows of one worker, as long as the longest row.
struct RowScratch {
    std::vector<uint8_t> first, second, firstV, secondV;
    void fit(int32_t n) {
        if (static_cast<int32_t>(first.size()) < n) {
            for (auto* v : {&first, &second, &firstV, &secondV}) v->resize(static_cast<std::size_t>(n));
        }
    }
};

// A camera's chroma planes, camera by camera: U of camera i is u[i], V v[i].
struct ChromaPlanes {
    const SourcePlane* u;
    const SourcePlane* v;
};

// One luma row of a band (row counted from the band's first).
void drawLumaRow(const BandKernels& k, const PlaneBand& band, int row, const SourcePlane* planes, uint8_t* dst,
                 RowScratch& scratch);

// One chroma row of both planes: runs that have windows, and seams, in one pass over U and V
// where the kernels can; every other run plane by plane.
void drawChromaRow(const BandKernels& k, const PlaneBand& band, int row, ChromaPlanes planes, uint8_t* dstU,
                   uint8_t* dstV, RowScratch& scratch);

}  // namespace vellara::cpu

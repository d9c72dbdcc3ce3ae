// The nadir patch in the CPU renderer's terms: the patch's band (render/nadir_patch.h) laid
// into each viewport of the layout and turned into Y'CbCr with alpha per luma sample and per
// chroma sample, once per map; each frame then blends it over its rows like the logo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/nadir_patch.h"

namespace vellara::cpu {

struct NadirLayer {
    struct Span {
        int32_t row;  // plane row
        int32_t x, count;
        uint32_t first;  // pair index into the values
    };
    std::vector<Span> luma, chroma;
    std::vector<uint8_t> lumaValues;        // (Y, alpha) pairs
    std::vector<uint8_t> uValues, vValues;  // (U, alpha) and (V, alpha) pairs, chroma's spans
    bool empty() const { return luma.empty(); }
    std::size_t bytes() const;
};

// The layer of the patch for an output of width x height, a layout and a vertical scale;
// empty without a picture or a layout without views. Chroma samples take
// the mean alpha of the luma samples they cover and their alpha-weighted colour.
NadirLayer buildNadirLayer(const NadirSetting& patch, int32_t layout, int32_t width, int32_t height, float verticalScale);

// Blends the layer over luma rows [row0, row1) and their chroma rows of an I420 output.
void blendNadirRows(const NadirLayer& layer, int32_t row0, int32_t row1, uint8_t* const* out,
                    const std::ptrdiff_t* strides);

}  // namespace vellara::cpu

// How a delivered NV12 picture lies in its buffer, guessed from the buffer's length alone:
// tightly packed, or with both dimensions padded to multiples of 16. Pure arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellara::decode {

struct PlaneLayout {
    uint32_t rowPitch = 0;     // bytes per row, both planes (W)
    uint32_t planeHeight = 0;  // rows of the Y plane before the UV plane starts (H)
    size_t chromaOffset() const { return size_t(rowPitch) * planeHeight; }
};

// length - 1.5 x width x height, in double precision truncated toward zero: 0 means tight,
// anything else padded.
PlaneLayout guessPlaneLayout(size_t currentLength, uint32_t width, uint32_t height);

// Bytes an upload of a width x height picture reads through `layout` (luma rows at the
// pitch, then height/2 chroma rows of width/2 two-byte texels): a buffer shorter than this
// would be read past its end.
size_t bytesReadByUpload(const PlaneLayout& layout, uint32_t width, uint32_t height);

}  // namespace vellara::decode

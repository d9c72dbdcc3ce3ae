// How a delivered NV12 picture lies in its buffer: as its sample states it (the planes'
// offsets and strides), checked against what an upload reads; and the older guess from the
// buffer's length alone (tightly packed, or both dimensions padded to multiples of 16).
// Pure arithmetic.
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

// The planes of an NV12 picture as its sample states them, in bytes.
struct Nv12Planes {
    size_t lumaOffset = 0;
    size_t chromaOffset = 0;
    int64_t lumaStride = 0;
    int64_t chromaStride = 0;  // of the plane of U/V pairs
};

enum class UploadCheck {
    Fits,             // the upload reads inside the buffer
    ShortBuffer,      // it would read past the buffer's end
    UnusableStrides,  // rows shorter than the picture, bottom up, or chroma rows that do not
                      // hold whole U/V pairs (GL takes their length in two-byte texels)
};

// Whether a width x height upload (luma rows of width bytes, then height/2 chroma rows of
// width/2 U/V pairs) can read the picture through these planes from a buffer of `length`.
UploadCheck checkNv12Upload(const Nv12Planes& planes, size_t length, uint32_t width,
                            uint32_t height);

}  // namespace vellara::decode

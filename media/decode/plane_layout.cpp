// The NV12 layout guess.
#include "media/decode/plane_layout.h"

namespace vellara::decode {

namespace {
// Adding 15 before the whole-number division rounds up, and multiples of 16 stay put: 1080 gives
// 1095 / 16 = 68, so 1088, while 1920 stays 1920.
uint32_t roundUp16(uint32_t v) { return (v + 15u) / 16u * 16u; }
}

PlaneLayout guessPlaneLayout(size_t currentLength, uint32_t width, uint32_t height) {
    const double excess = static_cast<double>(currentLength) - 1.5 * width * static_cast<double>(height);
    // Truncation absorbs the half byte an odd-sized picture leaves: 3x3 needs 13.5, so lengths 13
    // and 14 both count as tight. A shorter buffer leaves a negative excess and gets the padded
    // layout too.
    if (static_cast<int64_t>(excess) == 0) return {width, height};
    return {roundUp16(width), roundUp16(height)};
}

size_t bytesReadByUpload(const PlaneLayout& l, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return 0;
    // The last row ends after width bytes, so its padding is not required to be present.
    const size_t luma = size_t(height - 1) * l.rowPitch + width;
    const uint32_t cw = width / 2, ch = height / 2;
    if (cw == 0 || ch == 0) return luma;
    const size_t chroma = l.chromaOffset() + size_t(ch - 1) * l.rowPitch + size_t(cw) * 2;
    return luma > chroma ? luma : chroma;
}

UploadCheck checkNv12Upload(const Nv12Planes& p, size_t length, uint32_t width, uint32_t height) {
    // GL takes row lengths as a GLint; strides this long belong to no picture anyway.
    constexpr int64_t kMaxStride = int64_t(1) << 30;
    if (width == 0 || height == 0) return UploadCheck::Fits;
    const uint32_t cw = width / 2, ch = height / 2;
    // A negative stride fails the first comparison, which is made in 64 bits, so the casts to
    // size_t below only see positive values.
    if (p.lumaStride < width || p.lumaStride > kMaxStride) return UploadCheck::UnusableStrides;
    if (cw > 0 && ch > 0 &&
        (p.chromaStride < int64_t(cw) * 2 || p.chromaStride > kMaxStride || p.chromaStride % 2 != 0))
        return UploadCheck::UnusableStrides;
    auto fits = [length](size_t offset, size_t bytes) {
        // Comparing against the remaining bytes avoids forming offset + bytes, which could wrap
        // and pass for a small number.
        return offset <= length && bytes <= length - offset;
    };
    if (!fits(p.lumaOffset, size_t(height - 1) * size_t(p.lumaStride) + width))
        return UploadCheck::ShortBuffer;
    if (cw > 0 && ch > 0 && !fits(p.chromaOffset, size_t(ch - 1) * size_t(p.chromaStride) + size_t(cw) * 2))
        return UploadCheck::ShortBuffer;
    return UploadCheck::Fits;
}

}  // namespace vellara::decode

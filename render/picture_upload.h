// Pictures in memory into the texture pair the stitch draws a camera from, as the decoder
// pool fills its own: luma as GL_RED at the picture's size, chroma as GL_RG (U, V) at half
// its width and height, rounded down.
#pragma once

#include <cstdint>

namespace vellara::render {

// A 4:2:0 picture: I420 (Y, U, V) or NV12 (Y, then U and V interleaved).
struct PlanarPicture {
    int32_t width = 0;
    int32_t height = 0;
    bool interleaved = false;  // NV12
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int32_t strides[3] = {0, 0, 0};
};

// The chroma texture's size: half the picture's, rounded down.
constexpr int32_t chromaExtent(int32_t lumaExtent) { return lumaExtent / 2; }

// Whether the picture can be uploaded: at least 2 x 2, planes present, and every stride
// positive and at least its plane's row as the upload reads it.
bool uploadable(const PlanarPicture& p);

// Writes `width` (U, V) pairs a row for `height` rows into `out`, packed, from I420's planes.
void interleaveChroma(const uint8_t* u, int32_t uStride, const uint8_t* v, int32_t vStride,
                      int32_t width, int32_t height, uint8_t* out);

// Uploads the picture into the two textures (in the current context), making a texture
// whose name is 0. False, with nothing changed, for a picture that is not uploadable.
bool uploadPicture(const PlanarPicture& p, uint32_t& luma, uint32_t& chroma);

}  // namespace vellara::render

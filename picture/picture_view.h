// A picture in memory as the renderers and the exposure code read and write it: format,
// size, planes with their strides, and time. It owns nothing; the caller keeps the bytes
// alive while it is used. Rows run top first; a negative stride runs them bottom up.
#pragma once

#include <cstdint>

namespace vellara {

enum class PictureFormat : int32_t {
    I420 = 0,  // planar 4:2:0: Y, then U and V at half width and height
    Nv12 = 1,  // Y, then U and V interleaved at half width and height
    Rgba = 2,  // one plane of 4 bytes a pixel (R, G, B, A)
};

struct PictureView {
    PictureFormat format = PictureFormat::I420;
    int32_t width = 0, height = 0;
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};  // unused ones null
    int32_t strides[3] = {0, 0, 0};                     // bytes from one row to the next
    double time = 0.0;                                  // seconds
};

}  // namespace vellara

// The library's own view of a caller's picture: the same planes, strides and time.
#pragma once

#include "api/VellaraEngine.h"
#include "picture/picture_view.h"

namespace vellara::api {

static_assert(int32_t(PictureFormat::I420) == VELLARA_PICTURE_I420);
static_assert(int32_t(PictureFormat::Nv12) == VELLARA_PICTURE_NV12);
static_assert(int32_t(PictureFormat::Rgba) == VELLARA_PICTURE_RGBA);

// A format the library does not know stays a value no reader accepts.
inline PictureView pictureViewOf(const VellaraPicture& p) {
    PictureView v;
    v.format = static_cast<PictureFormat>(p.format);
    v.width = p.width;
    v.height = p.height;
    for (int i = 0; i < 3; ++i) {
        v.planes[i] = p.planes[i];
        v.strides[i] = p.strides[i];
    }
    v.time = p.time;
    return v;
}

}  // namespace vellara::api

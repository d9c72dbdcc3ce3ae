// The upload export: a picture in memory into a camera's texture pair for eng_render.
#include "api/VellaraEngine.h"
#include "render/picture_upload.h"

namespace r = vellara::render;

namespace {

int32_t upload(const VellaraPicture* picture, uint32_t* luma, uint32_t* chroma) {
    if (!picture || !luma || !chroma) return 0;
    // With other formats refused here, a false interleaved flag below can only mean I420.
    if (picture->format != VELLARA_PICTURE_I420 && picture->format != VELLARA_PICTURE_NV12) return 0;
    r::PlanarPicture p;
    p.width = picture->width;
    p.height = picture->height;
    p.interleaved = picture->format == VELLARA_PICTURE_NV12;
    // All three entries are copied for either format, though NV12 has just two planes, its chroma
    // samples interleaved in the second.
    for (int k = 0; k < 3; ++k) {
        p.planes[k] = picture->planes[k];
        p.strides[k] = picture->strides[k];
    }
    return r::uploadPicture(p, *luma, *chroma) ? 1 : 0;
}

}  // namespace

extern "C" {

VELLARA_API int32_t uploadPicture(const struct VellaraPicture* picture, uint32_t* luma,
                                  uint32_t* chroma) {
    // An exception gives the same 0 as a null pointer, a refused format or a failed upload.
    try { return upload(picture, luma, chroma); } catch (...) { return 0; }
}

}  // extern "C"

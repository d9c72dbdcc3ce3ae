// The picture-file exports: a PNG written, an image file read, through the media layer.
#include "api/VellaraEngine.h"

#include <cstring>
#include <string>

#include "media/platform/image_file.h"

namespace {

namespace m = vellara::media;

// Writes and reads picture files by handing paths and buffers to the media layer and returning its
// result as a plain number. The layer's enum goes out by a bare cast, which relies on this
// assertion: a failure code changed on one side alone stops the build. Reading can take two calls,
// one to learn the size and one with a buffer large enough.
static_assert(int32_t(m::ImageResult::NoPicture) == VELLARA_IMAGE_NO_PICTURE &&
              int32_t(m::ImageResult::NoEncoder) == VELLARA_IMAGE_NO_ENCODER &&
              int32_t(m::ImageResult::CannotCreate) == VELLARA_IMAGE_CANNOT_CREATE &&
              int32_t(m::ImageResult::CannotWrite) == VELLARA_IMAGE_CANNOT_WRITE &&
              int32_t(m::ImageResult::CannotOpen) == VELLARA_IMAGE_CANNOT_OPEN &&
              int32_t(m::ImageResult::NotAPicture) == VELLARA_IMAGE_NOT_A_PICTURE &&
              int32_t(m::ImageResult::CannotDecode) == VELLARA_IMAGE_CANNOT_DECODE &&
              int32_t(m::ImageResult::Empty) == VELLARA_IMAGE_EMPTY &&
              int32_t(m::ImageResult::OutOfMemory) == VELLARA_IMAGE_OUT_OF_MEMORY,
              "the header's picture-file results are the layer's");

int32_t writePng(const char* path, const uint8_t* pixels, int32_t width, int32_t height,
                 int32_t stride, int32_t order) {
    // Checked first because the choice below takes whatever is not BGRA for RGBA.
    if (order != VELLARA_PIXELS_BGRA && order != VELLARA_PIXELS_RGBA) return VELLARA_IMAGE_NO_PICTURE;
    if (!path) return VELLARA_IMAGE_CANNOT_CREATE;
    return int32_t(m::writePngFile(path, pixels,
                                   order == VELLARA_PIXELS_BGRA ? m::PixelOrder::Bgra : m::PixelOrder::Rgba,
                                   width, height, stride));
}

int32_t readPicture(const char* path, uint8_t* rgba, int64_t capacity, int32_t* width, int32_t* height) {
    if (!path) return VELLARA_IMAGE_CANNOT_OPEN;
    m::RgbaPicture picture;
    if (m::ImageResult r = m::readImageFile(path, &picture); r != m::ImageResult::Ok) return int32_t(r);
    // Written before the buffer is looked at, so that a call with a null buffer still learns the
    // size; after a failed read both stay untouched.
    if (width) *width = picture.width;
    if (height) *height = picture.height;
    // The sign is tested before the cast, as -1 would turn into a huge unsigned capacity and pass.
    // For 4000 bytes of pixels, a capacity of 3999 returns 1 and copies nothing, while 4000 copies
    // them all.
    if (!rgba || capacity < 0 || uint64_t(capacity) < picture.rgba.size()) return 1;
    std::memcpy(rgba, picture.rgba.data(), picture.rgba.size());
    return 0;
}

}  // namespace

extern "C" {

VELLARA_API int32_t writePngImage(const char* path, const uint8_t* pixels, int32_t width,
                                  int32_t height, int32_t stride, int32_t order) {
    try { return writePng(path, pixels, width, height, stride, order); } catch (...) {
        return VELLARA_IMAGE_OUT_OF_MEMORY;
    }
}

VELLARA_API int32_t readImage(const char* path, uint8_t* rgba, int64_t capacity, int32_t* width,
                              int32_t* height) {
    try { return readPicture(path, rgba, capacity, width, height); } catch (...) {
        return VELLARA_IMAGE_OUT_OF_MEMORY;
    }
}

}  // extern "C"

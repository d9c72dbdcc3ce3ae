// PNG output through the library's picture-file export, its results in the program's words.
#include "host/png_writer.h"

#include "api/VellaraEngine.h"

namespace vellara::host {
namespace {

// Hands pixels to the library's PNG export and turns its result into a message. Both writers
// return explain's text directly, so result 0 has to map to the empty string that callers take as
// success. The writers differ in pixel order and in who gives the row length.
std::string explain(int32_t result, const std::string& path) {
    switch (result) {
    case 0: return {};
    case VELLARA_IMAGE_NO_PICTURE: return "no picture to write";
    case VELLARA_IMAGE_NO_ENCODER: return "cannot encode the PNG: no PNG encoder";
    case VELLARA_IMAGE_CANNOT_CREATE: return "cannot create " + path;
    case VELLARA_IMAGE_CANNOT_WRITE: return "cannot write " + path;
    case VELLARA_IMAGE_OUT_OF_MEMORY: return "out of memory";
    default: return "cannot write " + path + " (result " + std::to_string(result) + ")";
    }
}

}  // namespace

std::string writePng(const std::string& path, const uint8_t* bgra, int32_t width, int32_t height) {
    // Rows are taken as gapless, so the stride follows from the width: 4096 pixels make 16384
    // bytes.
    return explain(writePngImage(path.c_str(), bgra, width, height, width * 4, VELLARA_PIXELS_BGRA), path);
}

std::string writePngRgba(const std::string& path, const uint8_t* rgba, int32_t width,
                         int32_t height, int32_t stride) {
    return explain(writePngImage(path.c_str(), rgba, width, height, stride, VELLARA_PIXELS_RGBA), path);
}

}  // namespace vellara::host

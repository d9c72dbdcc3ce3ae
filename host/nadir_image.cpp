// The nadir picture through the library's image reader: its size first, then its pixels.
#include "host/nadir_image.h"

#include <utility>
#include <vector>

#include "api/VellaraEngine.h"

namespace vellara::host {
namespace {

// Reads a picture file in two calls of the library's reader, one without a buffer for the size and
// one that fills a buffer of that size, and puts failures into words. The caller's image is
// assigned only after both succeed, so a failure leaves it as it was.
std::string explain(int32_t result, const std::string& path) {
    switch (result) {
    case VELLARA_IMAGE_CANNOT_OPEN: return "cannot open " + path;
    case VELLARA_IMAGE_NOT_A_PICTURE: return path + " is not a picture";
    case VELLARA_IMAGE_CANNOT_DECODE: return path + " cannot be decoded";
    case VELLARA_IMAGE_EMPTY: return path + ": the file holds no picture";
    case VELLARA_IMAGE_OUT_OF_MEMORY: return path + ": out of memory";
    default: return path + " gives no picture (result " + std::to_string(result) + ")";
    }
}

}  // namespace

std::string readNadirImage(const std::string& path, RgbaImage& image) {
    int32_t width = 0, height = 0;
    int32_t result = readImage(path.c_str(), nullptr, 0, &width, &height);
    if (result != 1) return explain(result, path);
    // Widened before multiplying, so the product is not limited to 32 bits: 4000 x 3000 needs
    // 48,000,000 bytes.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    result = readImage(path.c_str(), rgba.data(), int64_t(rgba.size()), &width, &height);
    // The file changed between the two reads.
    if (result == 1 || size_t(width) * size_t(height) * 4 != rgba.size())
        return path + " changed while it was read";
    if (result != 0) return explain(result, path);
    // These are the second read's sizes, the ones that belong to the pixels in rgba.
    image.width = width;
    image.height = height;
    image.rgba = std::move(rgba);
    return {};
}

}  // namespace vellara::host

// The picture of the nadir patch, read from a PNG or JPEG file through the library's image
// reader, as RGBA rows for eng_setNadir.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellara::host {

struct RgbaImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top first, 4 bytes a pixel, no gaps
};

// Empty on success (image filled), else why the file gives no picture, in words.
std::string readNadirImage(const std::string& path, RgbaImage& image);

}  // namespace vellara::host

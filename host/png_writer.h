// Writes a picture as a PNG file through the library.
#pragma once

#include <cstdint>
#include <string>

namespace vellara::host {

// `bgra`: width x height pixels of 4 bytes (blue, green, red, alpha), rows of width x 4
// bytes without gaps, the first row the top of the picture. The PNG is RGB (the engine's
// alpha is a sum of blend weights, not a coverage a viewer should see). Returns an empty
// string on success, else why it failed.
std::string writePng(const std::string& path, const uint8_t* bgra, int32_t width, int32_t height);

// The same for pixels in R, G, B, A order (the CPU renderer's), rows of `stride` bytes.
std::string writePngRgba(const std::string& path, const uint8_t* rgba, int32_t width,
                         int32_t height, int32_t stride);

}  // namespace vellara::host

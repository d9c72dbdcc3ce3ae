// Still pictures as files: a PNG written from 4-byte pixels, and the one picture of an image
// file (PNG, JPEG, or any still the demuxers recognise) read back as RGBA rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellara::media {

// Results of the picture files, as the exports give them.
enum class ImageResult : int32_t {
    Ok = 0,
    NoPicture = -1,     // nothing to write: no pixels, a size of 0, rows shorter than the width
    NoEncoder = -2,     // the PNG encoder is missing or refused the picture
    CannotCreate = -3,  // the file cannot be created (a missing folder, no permission)
    CannotWrite = -4,   // the file was created but not written whole (a full disk)
    CannotOpen = -5,    // the file cannot be opened or read
    NotAPicture = -6,   // its content is no picture format, or holds no picture stream
    CannotDecode = -7,  // the picture is there but cannot be decoded
    Empty = -8,         // the file holds no picture (nothing decodes, or 0 x 0)
    OutOfMemory = -9,
};

enum class PixelOrder { Bgra, Rgba };

// Writes width x height pixels of 4 bytes in `order`, rows of `stride` bytes, the first row
// the top, as an RGB PNG (the fourth byte is dropped: the engine's alpha is a sum of blend
// weights, not a coverage a viewer should see).
ImageResult writePngFile(const std::string& path, const uint8_t* pixels, PixelOrder order,
                         int32_t width, int32_t height, int32_t stride);

struct RgbaPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top first, 4 bytes a pixel, no gaps
};

// The first picture of the file (found by its content, through the file protocol only),
// converted to RGBA. On failure `out` is left as it was.
ImageResult readImageFile(const std::string& path, RgbaPicture* out);

}  // namespace vellara::media

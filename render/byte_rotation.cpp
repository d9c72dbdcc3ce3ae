// Two-bit rotations over a whole block, each the other's inverse for every length >= 1.
#include "render/byte_rotation.h"

namespace vellara {

void restoreBlock(uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    const uint8_t last = bytes[n - 1];
    // Downwards, so that bytes[k - 1] still holds its stored value when it is read.
    for (std::size_t k = n - 1; k >= 1; --k)
        bytes[k] = static_cast<uint8_t>((bytes[k - 1] << 6) | (bytes[k] >> 2));
    bytes[0] = static_cast<uint8_t>((last << 6) | (bytes[0] >> 2));
}

void scrambleBlock(uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    const uint8_t first = bytes[0];
    for (std::size_t k = 0; k + 1 < n; ++k)
        bytes[k] = static_cast<uint8_t>((bytes[k] << 2) | (bytes[k + 1] >> 6));
    bytes[n - 1] = static_cast<uint8_t>((bytes[n - 1] << 2) | (first >> 6));
}

}  // namespace vellara

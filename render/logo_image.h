// The logo image built into the library: 2182 x 562 RGBA bytes, first row the top of the
// word mark (drawn along each logo's bottom edge, which reads upright in the encoded video).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellara {

inline constexpr std::size_t kLogoImageBytes = 2182u * 562u * 4u;
const uint8_t* logoImage();

}  // namespace vellara

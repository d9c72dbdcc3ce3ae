// The upload of a camera's lookup texture (the words come from rig/remap_texels.h).
#pragma once

#include <cstdint>

namespace vellara {

// Uploads 2048 × 2048 words into `texture` as GL_RGBA / GL_UNSIGNED_BYTE with linear
// filtering and edge clamping; the texture stays bound to GL_TEXTURE_2D.
void uploadRemapTexture(uint32_t texture, const uint32_t* words);

}  // namespace vellara

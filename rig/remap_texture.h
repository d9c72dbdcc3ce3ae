// The GL side of the lookup textures: building them for the rig in the store, and the
// upload of one (the words come from rig/remap_texels.h).
#pragma once

#include <cstdint>

namespace vellara {

// Uploads 2048 × 2048 words into `texture` as GL_RGBA / GL_UNSIGNED_BYTE with linear
// filtering and edge clamping; the texture stays bound to GL_TEXTURE_2D.
void uploadRemapTexture(uint32_t texture, const uint32_t* words);

// True when a GL context is current on this thread (GL answers a version string only then).
bool glContextCurrent();

// Computes and uploads the lookup texture of every camera of the prepared rig in the store
// and hands them to the store (installRemapTextures). Needs a current GL context; throws
// std::bad_alloc when the words' buffer cannot be had (the store then has no textures).
// `zeroBands`: the rows of 63-72 degrees hold the word 0 (the output's zero bands mark).
void buildRemapTextures(bool zeroBands);

}  // namespace vellara

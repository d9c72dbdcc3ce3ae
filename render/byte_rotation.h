// The stored form of the shader store: a block read as one bit string, rotated by 2 bits.
// Pure byte arithmetic, shared by the library and the build-time tool that scrambles texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellara {

// Stored form to plain text, in place: rotation right by 2 bits over the whole block.
void restoreBlock(uint8_t* bytes, std::size_t n);

// Plain text to stored form, in place: rotation left by 2 bits over the whole block.
void scrambleBlock(uint8_t* bytes, std::size_t n);

}  // namespace vellara

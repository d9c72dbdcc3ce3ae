// The start and stop of the media layer for the host, and the single-picture grab: one
// BGRX picture of a file at a time, as a GL texture, without a pool decoder.
#pragma once

#include <cstdint>

namespace vellara::decode {

// Starts the media layer; every later media call relies on it. Safe to call twice (it is
// counted; each start wants its stop). Returns 0, or a negative result code.
int32_t startDecoder();
// Ends one start.
void closeDecoder();

// The picture the reader delivers first after positioning at t (the key frame at or before
// t) as a new GL_RGB texture of the picture's size, which the caller deletes; writes the
// width. 0 when the file cannot be opened ("Error opening input file: %s %x\n" printed),
// when no picture comes, or when its bytes cannot be had.
uint32_t getRawImageFromVideoAtTime(const char16_t* path, float seconds, int32_t* width);

}  // namespace vellara::decode

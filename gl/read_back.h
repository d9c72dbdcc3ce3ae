// Reading the bound framebuffer back into memory, after everything drawn has finished.
#pragma once

#include <cstdint>

namespace vellara {

// Finishes the GL work in flight, then reads `width` x `height` pixels from (0, 0) of the
// bound read framebuffer as BGRA bytes into `data`, GL's bottom row first, rows packed as
// GL_PACK_ALIGNMENT says.
void readBackBgra(uint32_t width, uint32_t height, uint8_t* data);

}  // namespace vellara

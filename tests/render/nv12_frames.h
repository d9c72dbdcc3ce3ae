// Synthetic NV12 frames as GL plane textures, output textures and their read-back, for the
// engine's suites and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "gl/gl_handles.h"

namespace vellara::testing {

struct Nv12Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> y;   // width x height, row 0 the top
    std::vector<uint8_t> uv;  // width/2 x height/2 pairs (U, V)
};

// A frame of one colour.
Nv12Frame flatFrame(int width, int height, uint8_t y, uint8_t u, uint8_t v);
// A frame whose luma is luma(x, y) and chroma (U, V) = chroma(x/2, y/2).
Nv12Frame paintedFrame(int width, int height, const std::function<uint8_t(int, int)>& luma,
                       const std::function<std::pair<uint8_t, uint8_t>(int, int)>& chroma);

struct FrameTextures {
    Texture luma, chroma;
};
FrameTextures uploadFrame(const Nv12Frame& frame);

// An RGBA8 texture of the given size, cleared to `fill`.
Texture makeOutputTexture(int width, int height, uint32_t fill = 0);
// RGBA bytes of a 2D texture, bottom row first.
std::vector<uint8_t> readTexture(uint32_t texture, int width, int height);

inline const uint8_t* pixel(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
}

}  // namespace vellara::testing

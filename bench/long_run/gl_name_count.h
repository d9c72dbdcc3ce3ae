// Live GL names of the current context, counted per kind by asking glIs* about every name up
// to a bound; what the long run compares before and after its frames.
#pragma once

#include <cstdint>
#include <string>

namespace vellara::bench {

struct GlNameCount {
    int64_t textures = 0, buffers = 0, framebuffers = 0, renderbuffers = 0, vertexArrays = 0;
    int64_t programs = 0, shaders = 0;

    int64_t total() const {
        return textures + buffers + framebuffers + renderbuffers + vertexArrays + programs + shaders;
    }
    bool operator==(const GlNameCount& o) const;
    bool operator!=(const GlNameCount& o) const { return !(*this == o); }
    // "textures 3, buffers 1, ..." for the report.
    std::string text() const;
};

// Counts the names of the current context (GLEW loaded). Names are asked about from 1 to the
// larger of `floor` and twice the newest name the context hands out now, so that a leak shows
// whether the driver reuses freed names (then live names lie low) or counts on (then the
// newest name lies beyond every live one).
GlNameCount countGlNames(uint32_t floor = 4096);

}  // namespace vellara::bench

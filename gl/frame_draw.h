// The decoder pool's frame draw: its vertex shader, its quad buffer, and one draw of a
// frame's two planes through its program. The matrices come from the caller, already made.
#pragma once

#include <cstdint>

#include "gl/gl_handles.h"

namespace vellara {

// Compiles `text` as a vertex shader and asks for its status, which decides nothing.
Shader compileVertexShader(const char* text);

// A buffer of `corners` (four vertices of three floats, drawn as a triangle fan), left bound
// to GL_ARRAY_BUFFER as attribute 0.
Buffer makeQuadBuffer(const float (&corners)[12]);

// Draws the quad of `quadBuffer` with `program`: luma on unit 0 ("tex0"), chroma on unit 1
// ("tex1"), "m" a column-major 4 x 4 and "mm" a column-major 3 x 3 matrix.
void drawFrameQuad(uint32_t program, uint32_t quadBuffer, uint32_t luma, uint32_t chroma,
                   const float* m, const float* mm);

}  // namespace vellara

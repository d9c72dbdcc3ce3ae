// One fragment shader linked with a vertex shader owned elsewhere: the unit in which the
// engine and the decoder pool hold their GL programs.
#pragma once

#include <cstdint>

namespace vellara {

struct ShaderProgram {
    uint32_t fragmentShader = 0;
    uint32_t program = 0;
};

// Compiles `fragmentText` and links it with the already compiled `vertexShader`, attribute
// "vin" at location 0. A text that fails to compile or link still gives both names: the
// caller decides nothing on the outcome, so nothing is reported.
ShaderProgram* buildShaderProgram(const char* fragmentText, uint32_t vertexShader);

// Deletes the fragment shader and the program and frees `p`; the vertex shader stays.
// A null `p` is ignored.
void releaseShaderProgram(ShaderProgram* p);

}  // namespace vellara

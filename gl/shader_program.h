// One fragment shader linked with a vertex shader owned elsewhere: the unit in which the
// engine and the decoder pool hold their GL programs.
#pragma once

#include <cstdint>
#include <memory>

#include "gl/gl_handles.h"

namespace vellara {

// Owns its fragment shader and its program. Destroying it deletes the fragment shader, then
// the program (the order the engine's clean-up gives); the vertex shader stays. Lives and
// dies on the GL thread, like every handle.
class ShaderProgram {
public:
    uint32_t fragmentShader() const { return fragmentShader_.get(); }
    uint32_t program() const { return program_.get(); }

private:
    friend std::unique_ptr<ShaderProgram> buildShaderProgram(const char*, uint32_t);
    // Declared in the reverse of their deletion order.
    Program program_;
    Shader fragmentShader_;
};

// Compiles `fragmentText` and links it with the already compiled `vertexShader`, attribute
// "vin" at location 0. A text that fails to compile or link still gives both names: the
// caller decides nothing on the outcome, so nothing is reported.
std::unique_ptr<ShaderProgram> buildShaderProgram(const char* fragmentText, uint32_t vertexShader);

}  // namespace vellara

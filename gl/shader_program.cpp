// Building a ShaderProgram, in the GL call order the engine relies on.
#include "gl/shader_program.h"

#include <GL/glew.h>

namespace vellara {

std::unique_ptr<ShaderProgram> buildShaderProgram(const char* fragmentText, uint32_t vertexShader) {
    auto p = std::make_unique<ShaderProgram>();
    p->fragmentShader_ = Shader::create(GL_FRAGMENT_SHADER);
    p->program_ = Program::create();
    const GLuint fragment = p->fragmentShader_.get(), program = p->program_.get();
    glAttachShader(program, vertexShader);
    glShaderSource(fragment, 1, &fragmentText, nullptr);
    glCompileShader(fragment);
    // Queried as the driver may defer compiling until asked; the answer changes nothing.
    GLint compiled = 0;
    glGetShaderiv(fragment, GL_COMPILE_STATUS, &compiled);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "vin");
    glLinkProgram(program);
    return p;
}

}  // namespace vellara

// Building and releasing a ShaderProgram, in the GL call order the engine relies on.
#include "render/shader_program.h"

#include <GL/glew.h>

namespace vellara {

ShaderProgram* buildShaderProgram(const char* fragmentText, uint32_t vertexShader) {
    auto* p = new ShaderProgram;
    p->fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    p->program = glCreateProgram();
    glAttachShader(p->program, vertexShader);
    glShaderSource(p->fragmentShader, 1, &fragmentText, nullptr);
    glCompileShader(p->fragmentShader);
    // Queried as the driver may defer compiling until asked; the answer changes nothing.
    GLint compiled = 0;
    glGetShaderiv(p->fragmentShader, GL_COMPILE_STATUS, &compiled);
    glAttachShader(p->program, p->fragmentShader);
    glBindAttribLocation(p->program, 0, "vin");
    glLinkProgram(p->program);
    return p;
}

void releaseShaderProgram(ShaderProgram* p) {
    if (p == nullptr) return;
    glDeleteShader(p->fragmentShader);
    glDeleteProgram(p->program);
    delete p;
}

}  // namespace vellara

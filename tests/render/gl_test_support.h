// Small GL helpers of the render suites: compile states and a shared vertex shader.
#pragma once

#include <GL/glew.h>

#include <string>

namespace vellara::testing {

inline bool compiled(GLuint shader) {
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE;
}

inline bool linked(GLuint program) {
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok == GL_TRUE;
}

inline std::string infoLog(GLuint program) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    return log;
}

}  // namespace vellara::testing

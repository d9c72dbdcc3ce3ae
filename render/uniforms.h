// Uniform setters by name: locations are looked up at every use, never cached, so a
// program rebuilt by a new engine set-up is always addressed correctly.
#pragma once

#include <GL/glew.h>

namespace vellara {

inline void setInt(GLuint program, const char* name, GLint value) {
    glUniform1i(glGetUniformLocation(program, name), value);
}
inline void setFloat(GLuint program, const char* name, GLfloat value) {
    glUniform1f(glGetUniformLocation(program, name), value);
}
inline void setFloats(GLuint program, const char* name, GLsizei count, const GLfloat* values) {
    glUniform1fv(glGetUniformLocation(program, name), count, values);
}
inline void setMatrix4(GLuint program, const char* name, const GLfloat* columnMajor) {
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, columnMajor);
}
inline void setMatrix3(GLuint program, const char* name, const GLfloat* columnMajor) {
    glUniformMatrix3fv(glGetUniformLocation(program, name), 1, GL_FALSE, columnMajor);
}

// uv = (0.5 x + 0.5, 0.5 y + 0.5): the quad shows its texture whole.
inline constexpr GLfloat kWholeTexture[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 1};

}  // namespace vellara

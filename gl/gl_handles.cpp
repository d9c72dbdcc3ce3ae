// The GL calls of the name owners' traits.
#include "gl/gl_handles.h"

#include <GL/glew.h>

namespace vellara {

// Supplies the GL calls behind GlHandle, whose create() and reset() reach them through the traits.
// Names cross this boundary as uint32_t, which the assertion keeps lossless.
static_assert(sizeof(GLuint) == sizeof(uint32_t), "GL names are 32-bit unsigned");

// If GL writes no name, n stays 0 and the handle owns nothing.
uint32_t TextureTraits::create() { GLuint n = 0; glGenTextures(1, &n); return n; }
void TextureTraits::destroy(uint32_t n) { GLuint name = n; glDeleteTextures(1, &name); }

uint32_t FramebufferTraits::create() { GLuint n = 0; glGenFramebuffers(1, &n); return n; }
void FramebufferTraits::destroy(uint32_t n) { GLuint name = n; glDeleteFramebuffers(1, &name); }

uint32_t BufferTraits::create() { GLuint n = 0; glGenBuffers(1, &n); return n; }
void BufferTraits::destroy(uint32_t n) { GLuint name = n; glDeleteBuffers(1, &name); }

uint32_t ProgramTraits::create() { return glCreateProgram(); }
void ProgramTraits::destroy(uint32_t n) {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // With 7 current, destroying 5 leaves 7 in use; only destroying 7 itself unbinds first.
    if (GLuint(current) == n) glUseProgram(0);
    glDeleteProgram(n);
}

uint32_t ShaderTraits::create(uint32_t type) { return glCreateShader(type); }
void ShaderTraits::destroy(uint32_t n) { glDeleteShader(n); }

}  // namespace vellara

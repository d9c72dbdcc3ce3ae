// glIs* answers true only for names that exist in the context (for textures, buffers and
// framebuffers: once bound), which every name the library draws with has been.
#include "bench/long_run/gl_name_count.h"

#include <GL/glew.h>

#include <algorithm>

namespace vellara::bench {

bool GlNameCount::operator==(const GlNameCount& o) const {
    return textures == o.textures && buffers == o.buffers && framebuffers == o.framebuffers &&
           renderbuffers == o.renderbuffers && vertexArrays == o.vertexArrays &&
           programs == o.programs && shaders == o.shaders;
}

std::string GlNameCount::text() const {
    return "textures " + std::to_string(textures) + ", buffers " + std::to_string(buffers) +
           ", framebuffers " + std::to_string(framebuffers) + ", renderbuffers " +
           std::to_string(renderbuffers) + ", vertex arrays " + std::to_string(vertexArrays) +
           ", programs " + std::to_string(programs) + ", shaders " + std::to_string(shaders);
}

namespace {

// The newest name of each kind the context would hand out: generated, then deleted again
// (a generated name that was never bound does not exist for glIs*, so it changes no count).
GLuint newestName() {
    GLuint n[5] = {};
    glGenTextures(1, &n[0]);
    glGenBuffers(1, &n[1]);
    glGenFramebuffers(1, &n[2]);
    glGenRenderbuffers(1, &n[3]);
    glGenVertexArrays(1, &n[4]);
    glDeleteTextures(1, &n[0]);
    glDeleteBuffers(1, &n[1]);
    glDeleteFramebuffers(1, &n[2]);
    glDeleteRenderbuffers(1, &n[3]);
    glDeleteVertexArrays(1, &n[4]);
    // Programs and shaders share one name space; a shader made and deleted at once shows it.
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    glDeleteShader(shader);
    return std::max({n[0], n[1], n[2], n[3], n[4], shader});
}

}  // namespace

GlNameCount countGlNames(uint32_t floor) {
    const GLuint last = std::max<GLuint>(floor, 2 * newestName());
    GlNameCount c;
    for (GLuint name = 1; name <= last; ++name) {
        c.textures += glIsTexture(name) ? 1 : 0;
        c.buffers += glIsBuffer(name) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        c.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
        c.vertexArrays += glIsVertexArray(name) ? 1 : 0;
        c.programs += glIsProgram(name) ? 1 : 0;
        c.shaders += glIsShader(name) ? 1 : 0;
    }
    return c;
}

}  // namespace vellara::bench

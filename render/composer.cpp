// Immediate-mode quads of the compatibility profile, so the composer shares nothing with
// the engine's programs and buffers.
#include "render/composer.h"

#include <GL/glew.h>

#include "gl/gl_handles.h"

namespace vellara {

// The framebuffer is reused from call to call; releaseComposer deletes it on the GL thread.
uint32_t composerFramebufferName(const GlEngine& gl) { return gl.composerFramebuffer.get(); }

void releaseComposer(GlEngine& gl) { gl.composerFramebuffer.reset(); }

void composeSideBySide(GlEngine& gl, const uint32_t* textures) {
    if (textures == nullptr) return;
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    Framebuffer& framebuffer = gl.composerFramebuffer;
    if (!framebuffer) framebuffer = Framebuffer::create();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[3], 0);
    glViewport(0, 0, 3840, 2160);
    // After a frame render the logo's program is still in use and would shape these quads.
    glUseProgram(0);
    for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        const float x0 = static_cast<float>(i * 2.0 / 3.0 - 1.0);
        const float x1 = static_cast<float>((i + 1) * 2.0 / 3.0 - 1.0);
        glBegin(GL_QUADS);
        glTexCoord2f(1, 0); glVertex2f(x0, -1);
        glTexCoord2f(1, 1); glVertex2f(x0, 1);
        glTexCoord2f(0, 1); glVertex2f(x1, 1);
        glTexCoord2f(0, 0); glVertex2f(x1, -1);
        glEnd();
    }
    glFlush();
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
}

}  // namespace vellara

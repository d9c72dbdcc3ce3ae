// The read-back's GL calls.
#include "gl/read_back.h"

#include <GL/glew.h>

namespace vellara {

// Waits for earlier drawing, then fills `data`, which needs at least width * height * 4 bytes.
void readBackBgra(uint32_t width, uint32_t height, uint8_t* data) {
    glFlush();
    glFinish();
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                 GL_UNSIGNED_BYTE, data);
}

}  // namespace vellara

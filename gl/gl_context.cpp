// The context queries, through the same GL headers as the rest of gl/.
#include "gl/gl_context.h"

#include <GL/glew.h>

namespace vellara {

void loadGlEntryPoints() { glewInit(); }

bool glContextCurrent() {
    // Without a current context GL's dispatch answers every call with 0.
    return glGetString(GL_VERSION) != nullptr;
}

const char* glVendorString() { return reinterpret_cast<const char*>(glGetString(GL_VENDOR)); }

}  // namespace vellara

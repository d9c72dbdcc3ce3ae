// The two GL calls a camera record makes, answered without a context, so that the project
// readers run in a fuzzing process that has no GL: names are handed out, deletes ignored.
#include <GL/gl.h>

extern "C" {

GLAPI void GLAPIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) textures[i] = next++;
}

GLAPI void GLAPIENTRY glDeleteTextures(GLsizei, const GLuint*) {}

}  // extern "C"

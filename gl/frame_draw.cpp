// The frame draw's GL calls, in the order the decoder pool has always made them.
#include "gl/frame_draw.h"

#include <GL/glew.h>

namespace vellara {

// Compiles the vertex shader, fills the quad's buffer and draws one frame from two textures. The
// first two hand back owning handles, while the draw takes plain names and deletes nothing. The
// draw sets attribute 0 up again from the buffer it is given, so it does not rely on what
// makeQuadBuffer left bound.
Shader compileVertexShader(const char* text) {
    Shader shader = Shader::create(GL_VERTEX_SHADER);
    glShaderSource(shader.get(), 1, &text, nullptr);
    glCompileShader(shader.get());
    GLint compiled = 0;  // queried, not acted upon
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &compiled);
    return shader;
}

Buffer makeQuadBuffer(const float (&corners)[12]) {
    Buffer buffer = Buffer::create();
    glBindBuffer(GL_ARRAY_BUFFER, buffer.get());
    // The array reference keeps its length, so sizeof gives all 48 bytes, not a pointer's size.
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    return buffer;
}

void drawFrameQuad(uint32_t program, uint32_t quadBuffer, uint32_t luma, uint32_t chroma,
                   const float* m, const float* mm) {
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "tex0"), 0);
    glUniform1i(glGetUniformLocation(program, "tex1"), 1);
    glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, m);
    glUniformMatrix3fv(glGetUniformLocation(program, "mm"), 1, GL_FALSE, mm);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, luma);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, chroma);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    glEnableVertexAttribArray(0);
    // Reads from the buffer bound just above: 12 bytes per vertex, starting at offset 0.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

}  // namespace vellara

// Six columns by four rows of small logos in each viewport of the layout.
#include "render/logo_overlay.h"

#include <GL/glew.h>

#include "render/engine.h"
#include "render/strip_math.h"
#include "render/uniforms.h"

namespace vellara {

// Draws the logo once per grid cell and viewport, 24 times for each viewport. One matrix is reused
// throughout: its scale (m[0], m[5]) is set once, its translation (m[12], m[13]) per cell.
void drawLogoOverlay(GlEngine& gl, int32_t layout, float verticalScale) {
    const EngineObjects& e = *engineObjects(gl);
    const EngineSettings& s = engineSettings(gl);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, e.logoTexture.get());

    const LogoGrid grid = logoGrid(layout, s.outputWidth, s.outputHeight, verticalScale);
    GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[0] = grid.sx;
    m[5] = grid.sy;
    const GLuint program = e.copyProgram->program();
    for (int i = 1; i <= 6; ++i) {
        for (int j = 0; j <= 3; ++j) {
            m[12] = logoColumnCentre(i);
            m[13] = logoRowCentre(j);
            glUseProgram(program);
            setInt(program, "tex0", 0);
            setMatrix4(program, "m", m);
            setMatrix3(program, "mm", kWholeTexture);
            // Cell positions are relative to the viewport, so moving the viewport repeats the same
            // logo without touching the uniforms.
            for (int v = 0; v < grid.viewportCount; ++v) {
                const Viewport& vp = grid.viewports[v];
                glViewport(vp.x, vp.y, vp.width, vp.height);
                glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            }
        }
    }
}

}  // namespace vellara

// One band texture per engine, cached by the patch's generation, the viewport size and the
// vertical scale: the layouts' viewports all have one size, so one band serves them all.
#include "render/nadir_overlay.h"

#include <GL/glew.h>

#include "render/engine.h"
#include "render/nadir_patch.h"
#include "render/strip_math.h"
#include "render/uniforms.h"

namespace vellara {
namespace {

void uploadBand(EngineObjects& e, const NadirBand& band) {
    if (!e.nadirTexture) e.nadirTexture = Texture::create();
    glBindTexture(GL_TEXTURE_2D, e.nadirTexture.get());
    // One texel per output pixel: nearest keeps the band's pixels where they were made.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, band.width, band.rows, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 band.rgba.data());
}

}  // namespace

void drawNadirOverlay(GlEngine& gl, int32_t layout, float verticalScale, const NadirSetting& patch) {
    EngineObjects& e = *engineObjects(gl);
    const EngineSettings& s = engineSettings(gl);
    if (patch.image.width <= 0) return;
    const LayoutViews views = layoutViews(layout, s.outputWidth, s.outputHeight, verticalScale);
    if (views.count == 0) return;
    const Viewport& first = views.views[0].viewport;

    NadirBandKey key{patch.generation, first.width, first.height, verticalScale};
    if (!(key == e.nadirKey)) {
        const NadirBand band = buildNadirBand(patch.image, patch.sizeDegrees, first.width,
                                              first.height, verticalScale);
        e.nadirRows = band.rows;
        e.nadirFirstRow = band.firstRow;
        if (band.rows > 0) uploadBand(e, band);
        e.nadirKey = key;
    }
    if (e.nadirRows <= 0) return;

    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, e.nadirTexture.get());
    // The quad spans the band's rows across the whole viewport; texture row 0 at its bottom.
    GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[5] = GLfloat(double(e.nadirRows) / first.height);
    m[13] = GLfloat((2.0 * e.nadirFirstRow + e.nadirRows) / first.height - 1.0);
    const GLuint program = e.copyProgram->program();
    glUseProgram(program);
    setInt(program, "tex0", 0);
    setMatrix4(program, "m", m);
    setMatrix3(program, "mm", kWholeTexture);
    for (int i = 0; i < views.count; ++i) {
        const Viewport& v = views.views[i].viewport;
        glViewport(v.x, v.y, v.width, v.height);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
}

}  // namespace vellara

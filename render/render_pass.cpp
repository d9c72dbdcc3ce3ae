// The frame render pass on the engine's objects and the rig store.
#include "render/render_pass.h"

#include <GL/glew.h>

#include "render/engine.h"
#include "render/logo_overlay.h"
#include "render/strip_math.h"
#include "render/uniforms.h"
#include "rig/camera_record.h"
#include "rig/rig_store.h"

namespace vellara {

namespace {

constexpr GLfloat kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

StripCamera stripCamera(const CameraRecord& c) {
    return {c.yaw, c.coverage, c.minElevation, c.maxElevation};
}

// Sets "m" and "mm" and draws the strip at each of its longitudes; `setOthers` gives the
// program's remaining inputs, sent again before every draw.
template <class SetOthers>
void drawStrip(GLuint program, const CameraRecord& camera, double cen, double hw,
               float verticalScale, SetOthers setOthers) {
    StripPlacement p = placeStrip(stripCamera(camera), cen, hw, verticalScale, pi);
    for (int d = 0; d < p.drawCount; ++d) {
        p.m[12] = p.longitudes[d];
        setInt(program, "tex0", 0);
        setMatrix4(program, "m", p.m.data());
        setMatrix3(program, "mm", p.mm.data());
        setOthers();
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
}

}  // namespace

void drawBlendRun(const CameraRecord& camera, double anchor, double length,
                  ShaderProgram* const* programs, int sign, float verticalScale) {
    const RunRamps ramps = runRamps(camera.coverage, anchor, length, sign);
    for (int i = 0; i < kStripsPerRun; ++i) {
        const StripSpan span = runStrip(anchor, length, i);
        const GLuint program = programs[i]->program;
        glUseProgram(program);
        drawStrip(program, camera, span.cen, span.hw, verticalScale, [&] {
            setFloats(program, "a", i + 1, ramps.a.data());
            setFloats(program, "b", i + 1, ramps.b.data());
        });
    }
}

void drawSoloStrip(const CameraRecord& camera, double from, double to, float verticalScale) {
    const GLuint program = engineObjects()->copyProgram->program;
    glUseProgram(program);
    drawStrip(program, camera, (from + to) / 2, (to - from) / 2, verticalScale, [] {});
}

void renderView(const CameraRecord& c, int k, float verticalScale) {
    const EngineObjects& e = *engineObjects();
    drawBlendRun(c, c.seamStart[k], c.fadeInStart[k] - c.seamStart[k], e.outerBlendPrograms, -1,
                 verticalScale);
    drawBlendRun(c, c.seamStart[k], c.soloStart[k] - c.seamStart[k], e.innerBlendPrograms, +1,
                 verticalScale);
    // View 0 decides for every view whether the camera has a solo part at all.
    if (c.soloStart[0] != c.soloEnd[0]) drawSoloStrip(c, c.soloStart[k], c.soloEnd[k], verticalScale);
    drawBlendRun(c, c.seamEnd[k], c.soloEnd[k] - c.seamEnd[k], e.innerBlendPrograms, +1,
                 verticalScale);
    drawBlendRun(c, c.seamEnd[k], c.fadeOutEnd[k] - c.seamEnd[k], e.outerBlendPrograms, -1,
                 verticalScale);
}

void renderCamera(const CameraRecord& camera, uint32_t output, uint32_t luma, uint32_t chroma,
                  int32_t layout, float verticalScale) {
    const EngineObjects& e = *engineObjects();
    const EngineSettings& s = engineSettings();

    glDisable(GL_BLEND);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           e.intermediateTexture.get(), 0);
    glViewport(0, 0, kIntermediateSize, kIntermediateSize);

    const GLuint program = s.inputTarget == GL_TEXTURE_2D ? e.cameraProgram->program
                                                          : e.cameraProgramAlt->program;
    glUseProgram(program);
    setInt(program, "tex0", 0);
    setInt(program, "tex1", 1);
    setInt(program, "tex2", 2);
    setMatrix4(program, "m", kIdentity4);
    setMatrix3(program, "mm", kWholeTexture);
    setFloat(program, "w", static_cast<float>(camera.width));
    setFloat(program, "h", static_cast<float>(camera.height));

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(s.inputTarget, luma);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, camera.remapTexture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, chroma);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

    // Unit 2 is still active; the strips minify trilinearly from the regenerated chain.
    glBindTexture(GL_TEXTURE_2D, e.intermediateTexture.get());
    glGenerateMipmap(GL_TEXTURE_2D);

    glEnable(GL_BLEND);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s.outputTarget, output, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, e.intermediateTexture.get());

    const LayoutViews views = layoutViews(layout, s.outputWidth, s.outputHeight, verticalScale);
    for (int i = 0; i < views.count; ++i) {
        const Viewport& v = views.views[i].viewport;
        glViewport(v.x, v.y, v.width, v.height);
        renderView(camera, views.views[i].view, verticalScale);
    }
}

void renderFrame(const uint32_t* textures, int32_t layout, float verticalScale) {
    const EngineObjects* e = engineObjects();
    if (e == nullptr || textures == nullptr) return;
    const EngineSettings& s = engineSettings();
    // An unprepared rig (refused after allocation) keeps its count, so the output is still
    // entry 2n, but none of its cameras is drawn.
    const int32_t n = cameraCount > 0 && cameras != nullptr ? cameraCount : 0;
    const uint32_t output = textures[2 * n];

    glBindFramebuffer(GL_FRAMEBUFFER, e->framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s.outputTarget, output, 0);
    glBlendFunc(GL_ONE, GL_ONE);
    glClear(GL_COLOR_BUFFER_BIT);
    if (rigPrepared()) {
        for (int32_t i = 0; i < n; ++i)
            renderCamera(cameras[i], output, textures[i], textures[n + i], layout, verticalScale);
    }
    drawLogoOverlay(layout, verticalScale);
    glFlush();
    glFinish();
}

}  // namespace vellara

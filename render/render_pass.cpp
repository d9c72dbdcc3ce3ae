// The frame render pass on the engine's objects and the rig.
#include "render/render_pass.h"

#include <GL/glew.h>

#include <algorithm>
#include <new>

#include "render/engine.h"
#include "render/logo_overlay.h"
#include "render/nadir_overlay.h"
#include "render/strip_math.h"
#include "render/uniforms.h"
#include "rig/camera_record.h"
#include "rig/output_marks.h"
#include "render/remap_texture.h"

namespace vellara {

static_assert(kIntermediateSize == kIntermediateTexels, "one intermediate size");

namespace {

constexpr GLfloat kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// GL's initial top level: the whole chain, whatever the texture's size.
constexpr GLint kWholeChain = 1000;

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

ViewAngles viewAngles(const CameraRecord& c, int k) {
    return {c.fadeInStart[k], c.seamStart[k], c.soloStart[k], c.soloEnd[k], c.seamEnd[k],
            c.fadeOutEnd[k]};
}

// Draws the intermediate pass's quad within `columns` only, within the host's own scissor
// box if it has one, and leaves the scissor state as it found it.
void drawWithinColumns(const ColumnRange& columns) {
    if (columns.first == 0 && columns.end == kIntermediateSize) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        return;
    }
    const GLboolean hostScissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint hostBox[4] = {0, 0, kIntermediateSize, kIntermediateSize};
    if (hostScissor) glGetIntegerv(GL_SCISSOR_BOX, hostBox);
    int x0 = columns.first, x1 = columns.end, y0 = 0, y1 = kIntermediateSize;
    if (hostScissor) {
        x0 = std::max(x0, hostBox[0]);
        x1 = std::min(x1, hostBox[0] + hostBox[2]);
        y0 = std::max(y0, hostBox[1]);
        y1 = std::min(y1, hostBox[1] + hostBox[3]);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    if (hostScissor) glScissor(hostBox[0], hostBox[1], hostBox[2], hostBox[3]);
    else glDisable(GL_SCISSOR_TEST);
}

}  // namespace

void drawBlendRun(const CameraRecord& camera, double anchor, double length,
                  const std::unique_ptr<ShaderProgram>* programs, int sign, float verticalScale) {
    const RunRamps ramps = runRamps(camera.coverage, anchor, length, sign);
    for (int i = 0; i < kStripsPerRun; ++i) {
        const StripSpan span = runStrip(anchor, length, i);
        const GLuint program = programs[i]->program();
        glUseProgram(program);
        drawStrip(program, camera, span.cen, span.hw, verticalScale, [&] {
            setFloats(program, "a", i + 1, ramps.a.data());
            setFloats(program, "b", i + 1, ramps.b.data());
        });
    }
}

void drawSoloStrip(const GlEngine& gl, const CameraRecord& camera, double from, double to,
                   float verticalScale) {
    const GLuint program = engineObjects(gl)->copyProgram->program();
    glUseProgram(program);
    drawStrip(program, camera, (from + to) / 2, (to - from) / 2, verticalScale, [] {});
}

void renderView(const GlEngine& gl, const CameraRecord& c, int k, float verticalScale) {
    const EngineObjects& e = *engineObjects(gl);
    drawBlendRun(c, c.seamStart[k], c.fadeInStart[k] - c.seamStart[k], e.outerBlendPrograms, -1,
                 verticalScale);
    drawBlendRun(c, c.seamStart[k], c.soloStart[k] - c.seamStart[k], e.innerBlendPrograms, +1,
                 verticalScale);
    // View 0 decides for every view whether the camera has a solo part at all.
    if (c.soloStart[0] != c.soloEnd[0])
        drawSoloStrip(gl, c, c.soloStart[k], c.soloEnd[k], verticalScale);
    drawBlendRun(c, c.seamEnd[k], c.soloEnd[k] - c.seamEnd[k], e.innerBlendPrograms, +1,
                 verticalScale);
    drawBlendRun(c, c.seamEnd[k], c.fadeOutEnd[k] - c.seamEnd[k], e.outerBlendPrograms, -1,
                 verticalScale);
}

void renderCamera(const GlEngine& gl, const CameraRecord& camera, uint32_t output, uint32_t luma,
                  uint32_t chroma, int32_t layout, float verticalScale) {
    const EngineObjects& e = *engineObjects(gl);
    const EngineSettings& s = engineSettings(gl);
    const PassCuts& cuts = gl.cuts;

    glDisable(GL_BLEND);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           e.intermediateTexture.get(), 0);
    glViewport(0, 0, kIntermediateSize, kIntermediateSize);

    const GLuint program = s.inputTarget == GL_TEXTURE_2D ? e.cameraProgram->program()
                                                          : e.cameraProgramAlt->program();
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

    // Only what the strips of this layout can read is drawn and filtered down: on a
    // software rasteriser the pass and the chain are most of the frame's cost.
    const LayoutViews views = layoutViews(layout, s.outputWidth, s.outputHeight, verticalScale);
    const int topLevel = mipLevelsNeeded(camera.coverage, camera.minElevation,
                                         camera.maxElevation, views, verticalScale,
                                         e.largestBlendBias);
    ColumnRange columns;
    if (cuts.sampledColumnsOnly) {
        ViewAngles angles[2];
        for (int i = 0; i < views.count; ++i) angles[i] = viewAngles(camera, views.views[i].view);
        columns = sampledColumns(camera.coverage, angles, views.count, topLevel);
    }
    drawWithinColumns(columns);

    // Unit 2 is still active; the strips minify trilinearly from the regenerated chain.
    glBindTexture(GL_TEXTURE_2D, e.intermediateTexture.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                    cuts.neededLevelsOnly ? topLevel : kWholeChain);
    glGenerateMipmap(GL_TEXTURE_2D);

    glEnable(GL_BLEND);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s.outputTarget, output, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, e.intermediateTexture.get());

    for (int i = 0; i < views.count; ++i) {
        const Viewport& v = views.views[i].viewport;
        glViewport(v.x, v.y, v.width, v.height);
        renderView(gl, camera, views.views[i].view, verticalScale);
    }
}

void renderFrame(GlEngine& gl, RigStore& rig, const uint32_t* textures, int32_t layout,
                 float verticalScale, const OutputMarks& marks, const NadirSetting& nadir) {
    const EngineObjects* e = engineObjects(gl);
    if (e == nullptr || textures == nullptr) return;
    const EngineSettings& s = engineSettings(gl);
    // An unprepared rig (refused after allocation) keeps its count, so the output is still
    // entry 2n, but none of its cameras is drawn.
    const int32_t n = rig.cameraCount > 0 && rig.cameras != nullptr ? rig.cameraCount : 0;
    const uint32_t output = textures[2 * n];

    glBindFramebuffer(GL_FRAMEBUFFER, e->framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s.outputTarget, output, 0);
    glBlendFunc(GL_ONE, GL_ONE);
    glClear(GL_COLOR_BUFFER_BIT);
    bool drawable = rigPrepared(rig);
    if (drawable && !remapTexturesInstalled(gl, rig)) {
        // Loaded without a context: the lookup textures are built now, once.
        try {
            buildRemapTextures(gl, rig, marks.bands);
        } catch (const std::bad_alloc&) {
            drawable = false;
        }
    }
    if (drawable) {
        for (int32_t i = 0; i < n; ++i)
            renderCamera(gl, rig.cameras[i], output, textures[i], textures[n + i], layout,
                         verticalScale);
    }
    drawNadirOverlay(gl, layout, verticalScale, nadir);
    if (marks.logo) drawLogoOverlay(gl, layout, verticalScale);
    glFlush();
    glFinish();
}

}  // namespace vellara

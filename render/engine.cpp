// Engine set-up and teardown, in the order the passes and the host rely on.
#include "render/engine.h"

#include <GL/glew.h>

#include "render/logo_image.h"
#include "render/shader_store.h"
#include "render/shader_texts.h"
#include "render/strip_math.h"

namespace vellara {

// Builds the GL objects and state that the passes draw with, and releases them again. engineInit
// clears whatever is loaded, then makes the programs, the quad with its fixed state, and the
// textures, all held in gl.objects; engineClean resets them one by one and leaves that pointer
// null, which marks the engine as not ready. Settings and blend form live outside the objects, so
// they survive a clean and shape the next init. Both calls need a current GL context with GLEW's
// entry points loaded.
static_assert(kGlTexture2D == GL_TEXTURE_2D && kGlUnsignedByte == GL_UNSIGNED_BYTE,
              "the settings' GL values");

namespace {

// Corners run around the edge of the square, as a triangle fan needs: vertices 0, 1, 2 and 0, 2, 3
// form its two halves.
constexpr float kQuadCorners[12] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};

// Texts are restored first and scrambled again last, so every storeText call has to stay between
// the two. The per-band store is touched only when that form is built.
void buildPrograms(EngineObjects& e, BlendForm form) {
    restoreShaderStore();
    if (form == BlendForm::PerBand) restoreStore(perBandBlendStore);

    e.vertexShader = Shader::create(GL_VERTEX_SHADER);
    const char* vertexText = storeText(shaderStore, kVertexBlock);
    glShaderSource(e.vertexShader.get(), 1, &vertexText, nullptr);
    glCompileShader(e.vertexShader.get());
    GLint compiled = 0;  // queried as the engine always has; nothing depends on it
    glGetShaderiv(e.vertexShader.get(), GL_COMPILE_STATUS, &compiled);

    const GLuint vs = e.vertexShader.get();
    const ShaderStore& blends = form == BlendForm::PerBand ? perBandBlendStore : shaderStore;
    // The per-band store holds nothing ahead of its blends: outer programs use blocks 0 to 4 and
    // inner ones 5 to 9. The camera and copy programs do not depend on the form.
    const int outer0 = form == BlendForm::PerBand ? 0 : kOuterBlendBlock0;
    const int inner0 = outer0 + kBlendProgramCount;
    e.cameraProgram = buildShaderProgram(kCameraFragmentText, vs);
    e.cameraProgramAlt = buildShaderProgram(storeText(shaderStore, kCameraAltBlock), vs);
    for (int k = 0; k < kBlendProgramCount; ++k)
        e.outerBlendPrograms[k] = buildShaderProgram(storeText(blends, outer0 + k), vs);
    for (int k = 0; k < kBlendProgramCount; ++k)
        e.innerBlendPrograms[k] = buildShaderProgram(storeText(blends, inner0 + k), vs);
    e.copyProgram = buildShaderProgram(storeText(shaderStore, kCopyBlock), vs);
    e.largestBlendBias = form == BlendForm::PerBand ? 4 : 0;

    if (form == BlendForm::PerBand) scrambleStore(perBandBlendStore);
    scrambleShaderStore();
}

void createBuffersAndState(EngineObjects& e) {
    e.quadBuffer = Buffer::create();
    glBindBuffer(GL_ARRAY_BUFFER, e.quadBuffer.get());
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadCorners, kQuadCorners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // The pointer call records the buffer bound at that moment, so the quad has to be bound first.
    // The stride of 12 bytes is three floats.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);

    // With GL's default alignment of 4, rows whose byte length is not a multiple of 4 would be
    // taken as padded.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
}

void createTextures(EngineObjects& e, const EngineSettings& settings) {
    e.framebuffer = Framebuffer::create();
    glBindFramebuffer(GL_FRAMEBUFFER, e.framebuffer.get());

    e.intermediateTexture = Texture::create();
    glBindTexture(GL_TEXTURE_2D, e.intermediateTexture.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // This last min filter is the one in force. It needs a complete mipmap chain, or the texture
    // cannot be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kIntermediateSize, kIntermediateSize, 0, GL_RGBA,
                 settings.pixelType, nullptr);
    // No pixels were supplied, so this call serves to allocate the smaller levels: 2048 down to 1
    // makes 12 levels in all.
    glGenerateMipmap(GL_TEXTURE_2D);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           e.intermediateTexture.get(), 0);

    e.logoTexture = Texture::create();
    glBindTexture(GL_TEXTURE_2D, e.logoTexture.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kLogoWidth, kLogoHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, logoImage());
}

}  // namespace

void engineInit(GlEngine& gl, RigStore& rig) {
    if (gl.objects) engineClean(gl, rig);
    releaseRig(rig);  // the store starts empty; an earlier rig is released, not dropped

    gl.objects = std::make_unique<EngineObjects>();
    EngineObjects& e = *gl.objects;
    buildPrograms(e, gl.form);
    createBuffersAndState(e);
    createTextures(e, gl.settings);
    // createTextures leaves the engine's framebuffer bound; unbinding it keeps later drawing from
    // landing in the intermediate texture.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A new size needs no new init: the overlays read it at each draw, and the intermediate texture
// has a fixed size.
void engineSetInOutput(GlEngine& gl, int32_t width, int32_t height) {
    EngineSettings& settings = gl.settings;
    settings.outputWidth = width;
    settings.outputHeight = height;
    settings.inputTarget = GL_TEXTURE_2D;
    settings.outputTarget = GL_TEXTURE_2D;
    settings.pixelType = GL_UNSIGNED_BYTE;
}

void engineClean(GlEngine& gl, RigStore& rig) {
    // This stands before the null check so that a rig loaded without a ready engine is released
    // too.
    releaseRig(rig);
    if (!gl.objects) return;
    EngineObjects& e = *gl.objects;
    e.logoTexture.reset();
    e.nadirTexture.reset();
    e.intermediateTexture.reset();
    // Array 0 still points into the quad buffer, so it is switched off before that buffer goes.
    glDisableVertexAttribArray(0);
    // Slot by slot, each its fragment shader then its program.
    e.cameraProgram.reset();
    e.cameraProgramAlt.reset();
    for (auto& p : e.outerBlendPrograms) p.reset();
    for (auto& p : e.innerBlendPrograms) p.reset();
    e.copyProgram.reset();
    e.vertexShader.reset();
    e.quadBuffer.reset();
    e.framebuffer.reset();
    // Left to the destructor, members would go in reverse order of declaration; the resets above
    // set the order instead.
    gl.objects.reset();
}

}  // namespace vellara

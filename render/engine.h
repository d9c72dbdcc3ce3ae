// The engine's process-wide GL objects and settings: built by engineInit, released by
// engineClean, read by the render pass and the logo overlay.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <memory>

#include "gl/gl_handles.h"
#include "gl/shader_program.h"

namespace vellara {

inline constexpr int kBlendProgramCount = 5;
inline constexpr int kIntermediateSize = 2048;

struct EngineSettings {
    int32_t outputWidth = 4096;
    int32_t outputHeight = 2048;
    GLenum inputTarget = GL_TEXTURE_2D;
    GLenum outputTarget = GL_TEXTURE_2D;
    GLenum pixelType = GL_UNSIGNED_BYTE;
};

// How the blend programs weight a camera across a seam.
enum class BlendForm {
    SingleWeight,  // one weight for the whole colour
    PerBand,       // one weight per mipmap detail band
};

// What the nadir band texture was built for.
struct NadirBandKey {
    uint64_t generation = ~uint64_t(0);
    int32_t width = 0, height = 0;
    float verticalScale = 0;
    bool operator==(const NadirBandKey& o) const {
        return generation == o.generation && width == o.width && height == o.height &&
               verticalScale == o.verticalScale;
    }
};

struct EngineObjects {
    Shader vertexShader;
    std::unique_ptr<ShaderProgram> cameraProgram;
    std::unique_ptr<ShaderProgram> cameraProgramAlt;
    std::unique_ptr<ShaderProgram> outerBlendPrograms[kBlendProgramCount];
    std::unique_ptr<ShaderProgram> innerBlendPrograms[kBlendProgramCount];
    std::unique_ptr<ShaderProgram> copyProgram;
    Buffer quadBuffer;
    Framebuffer framebuffer;
    Texture intermediateTexture;
    Texture logoTexture;
    // The largest level-of-detail bias the built blend programs add to their fetches (the
    // per-band form reads detail up to four levels coarser); bounds the levels strips select.
    int largestBlendBias = 0;
    // The nadir patch's band over one viewport (render/nadir_overlay.cpp).
    Texture nadirTexture;
    NadirBandKey nadirKey;
    int32_t nadirFirstRow = 0, nadirRows = 0;
};

EngineSettings& engineSettings();

// The engine's objects, or null when the engine is not ready (before init, after clean).
EngineObjects* engineObjects();

// The form that the next engineInit builds; single weight unless chosen otherwise.
void setBlendForm(BlendForm form);
BlendForm blendForm();

// Builds every object and the GL state the passes rely on. Over a ready engine or a loaded
// rig it releases those first, so nothing leaks.
void engineInit();

// Stores the output size; no GL call, any time.
void engineSetInOutput(int32_t width, int32_t height);

// Releases the rig and every engine object. A second call finds nothing and does nothing.
void engineClean();

}  // namespace vellara

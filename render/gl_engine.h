// The GL renderer's state, one object per session: the engine's objects and settings, the
// blend form, the pass cuts, the lookup textures of the rig and the composer's framebuffer.
// Includes no GL header: GL names are plain unsigned ints here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/gl_handles.h"
#include "gl/shader_program.h"

namespace vellara {

inline constexpr int kBlendProgramCount = 5;
inline constexpr int kIntermediateSize = 2048;
// GL_TEXTURE_2D and GL_UNSIGNED_BYTE (render/engine.cpp checks them against GL's headers).
inline constexpr uint32_t kGlTexture2D = 0x0DE1;
inline constexpr uint32_t kGlUnsignedByte = 0x1401;

struct EngineSettings {
    int32_t outputWidth = 4096;
    int32_t outputHeight = 2048;
    uint32_t inputTarget = kGlTexture2D;
    uint32_t outputTarget = kGlTexture2D;
    uint32_t pixelType = kGlUnsignedByte;
};

// How the blend programs weight a camera across a seam.
enum class BlendForm {
    SingleWeight,  // one weight for the whole colour
    PerBand,       // one weight per mipmap detail band
};

// Each camera's pass is cut to what its strips can read: the columns their angles reach
// (a scissor) and the mipmap levels they can select (the chain's top level). Switched off,
// the pass draws the whole intermediate texture and regenerates its whole chain, the
// reference that the cut passes must match pixel for pixel. Both on unless changed.
struct PassCuts {
    bool sampledColumnsOnly = true;
    bool neededLevelsOnly = true;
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

// Every GL name in it is released by the engine's clean-up (engineClean, releaseComposer) on
// the GL thread, in the order the host relies on; a session that is never destroyed (the
// library's default one) so never calls GL at process exit.
struct GlEngine {
    GlEngine() = default;
    GlEngine(const GlEngine&) = delete;
    GlEngine& operator=(const GlEngine&) = delete;

    EngineSettings settings;
    // Null when the engine is not ready (before init, after clean).
    std::unique_ptr<EngineObjects> objects;
    // The form that the next engineInit builds.
    BlendForm form = BlendForm::SingleWeight;
    PassCuts cuts;
    // The rig's lookup textures, one per camera in index order (render/remap_texture.h).
    std::vector<Texture> lookupTextures;
    bool lookupTexturesInstalled = false;
    // The composer's framebuffer: 0 until the first composition, then reused.
    Framebuffer composerFramebuffer;
};

}  // namespace vellara

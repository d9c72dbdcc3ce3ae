// The GL side of the lookup textures: one 16 MiB buffer, alive only while the textures are
// computed and uploaded one camera after another; the names, held by the GlEngine until the
// rig goes.
#include "render/remap_texture.h"

#include <GL/glew.h>

#include <memory>
#include <new>
#include <vector>

#include "gl/gl_context.h"
#include "gl/gl_handles.h"
#include "rig/camera_model.h"
#include "rig/camera_record.h"
#include "rig/output_marks.h"
#include "rig/remap_texels.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"

namespace vellara {

// Gives each camera of a rig its lookup texture and ties the textures to the rig's life.
// loadRigWithTextures builds them inside loadRig's callback when a context is current.
// buildRemapTextures computes and uploads one camera at a time, then installRemapTextures moves
// the set into the engine, writes the names into the records and leaves a hook on the rig that
// calls releaseRemapTextures. The engine's vector, the records' names and the installed flag have
// to change together.
void uploadRemapTexture(uint32_t texture, const uint32_t* words) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRemapSize, kRemapSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, words);
}

void buildRemapTextures(GlEngine& gl, RigStore& rig, bool zeroBands) {
    const std::unique_ptr<uint32_t[]> words(new uint32_t[kRemapTexels]);
    std::vector<Texture> textures;
    textures.reserve(static_cast<std::size_t>(rig.cameraCount));
    for (int32_t i = 0; i < rig.cameraCount; ++i) {
        const CameraRecord& c = rig.cameras[i];
        RemapGrid grid;
        grid.coverage = c.coverage;
        grid.minElevation = c.minElevation;
        grid.maxElevation = c.maxElevation;
        grid.zeroBands = zeroBands;
        // One buffer serves every camera: glTexImage2D has copied the words when it returns, so
        // the next turn may overwrite them.
        fillRemapWords(cameraModelOf(c), grid, words.get());
        textures.push_back(Texture::create());
        uploadRemapTexture(textures.back().get(), words.get());
    }
    installRemapTextures(gl, rig, std::move(textures));
}

void releaseRemapTextures(GlEngine& gl, RigStore& rig) {
    std::vector<Texture>& textures = gl.lookupTextures;
    while (!textures.empty()) textures.pop_back();  // reverse order
    for (int32_t i = 0; i < rig.cameraCount; ++i) rig.cameras[i].remapTexture = 0;
    gl.lookupTexturesInstalled = false;
}

void installRemapTextures(GlEngine& gl, RigStore& rig, std::vector<Texture> textures) {
    // With 3 textures for 4 cameras nothing is touched, and an earlier set stays installed.
    if (static_cast<int64_t>(textures.size()) != rig.cameraCount) return;
    // Has to come before the move: it empties gl.lookupTextures, so afterwards it would delete the
    // new set.
    releaseRemapTextures(gl, rig);
    gl.lookupTextures = std::move(textures);
    for (int32_t i = 0; i < rig.cameraCount; ++i)
        rig.cameras[i].remapTexture = gl.lookupTextures[static_cast<std::size_t>(i)].get();
    gl.lookupTexturesInstalled = true;
    // The hook holds gl by reference, so gl must outlive every call of it.
    rig.beforeRelease = [&gl](RigStore& released) { releaseRemapTextures(gl, released); };
}

bool remapTexturesInstalled(const GlEngine& gl, const RigStore& rig) {
    return gl.lookupTexturesInstalled || rig.cameraCount == 0;
}

int32_t loadRigWithTextures(GlEngine& gl, RigStore& rig, const char* path, int32_t count,
                            int32_t* order, const OutputMarks& marks) {
    const bool zeroBands = marks.bands;
    return loadRig(rig, path, count, order, [&gl, zeroBands](RigStore& loaded) {
        try {
            // No context still counts as success: renderFrame builds the textures when it finds
            // them not installed.
            if (glContextCurrent()) buildRemapTextures(gl, loaded, zeroBands);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
}

}  // namespace vellara

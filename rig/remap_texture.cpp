// The GL side of the lookup texture: one 16 MiB buffer, alive only while the textures are
// computed and uploaded one camera after another.
#include "rig/remap_texture.h"

#include <GL/glew.h>

#include <memory>
#include <vector>

#include "render/gl_handles.h"
#include "rig/camera_model.h"
#include "rig/camera_record.h"
#include "rig/remap_texels.h"
#include "rig/rig_store.h"

namespace vellara {

void uploadRemapTexture(uint32_t texture, const uint32_t* words) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRemapSize, kRemapSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, words);
}

bool glContextCurrent() {
    // Without a current context GL's dispatch answers every call with 0.
    return glGetString(GL_VERSION) != nullptr;
}

void buildRemapTextures(bool zeroBands) {
    const std::unique_ptr<uint32_t[]> words(new uint32_t[kRemapTexels]);
    std::vector<Texture> textures;
    textures.reserve(static_cast<std::size_t>(cameraCount));
    for (int32_t i = 0; i < cameraCount; ++i) {
        const CameraRecord& c = cameras[i];
        RemapGrid grid;
        grid.coverage = c.coverage;
        grid.minElevation = c.minElevation;
        grid.maxElevation = c.maxElevation;
        grid.zeroBands = zeroBands;
        fillRemapWords(cameraModelOf(c), grid, words.get());
        textures.push_back(Texture::create());
        uploadRemapTexture(textures.back().get(), words.get());
    }
    installRemapTextures(std::move(textures));
}

}  // namespace vellara

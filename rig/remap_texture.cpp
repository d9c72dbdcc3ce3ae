// The GL side of the lookup texture: one 16 MiB buffer per camera, alive only while that
// camera's texture is computed and uploaded.
#include "rig/remap_texture.h"

#include <GL/glew.h>

#include <memory>

#include "rig/camera_model.h"
#include "rig/camera_record.h"
#include "rig/remap_texels.h"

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

void CameraRecord::buildRemapTexture() {
    const std::unique_ptr<uint32_t[]> words(new uint32_t[kRemapTexels]);
    RemapGrid grid;
    grid.coverage = coverage;
    grid.minElevation = minElevation;
    grid.maxElevation = maxElevation;
    fillRemapWords(cameraModelOf(*this), grid, words.get());
    uploadRemapTexture(remapTexture, words.get());
}

}  // namespace vellara

// The GL pass's lookup textures of the rig: building them for the rig in the store, owning
// them, letting go of them with the rig, and the upload of one (the words come from
// rig/remap_texels.h).
#pragma once

#include <cstdint>
#include <vector>

#include "gl/gl_handles.h"

namespace vellara {

// Uploads 2048 × 2048 words into `texture` as GL_RGBA / GL_UNSIGNED_BYTE with linear
// filtering and edge clamping; the texture stays bound to GL_TEXTURE_2D.
void uploadRemapTexture(uint32_t texture, const uint32_t* words);

// Computes and uploads the lookup texture of every camera of the prepared rig in the store,
// deletes those of an earlier call, and writes each name into its record's `remapTexture`.
// Needs a current GL context; throws std::bad_alloc when the words' buffer cannot be had
// (the rig then has no textures).
void buildRemapTextures();

// Deletes the lookup textures (in reverse order; needs the context they were made in) and
// zeroes the records' names. The rig store calls it before every release of its records.
void releaseRemapTextures();

// The lookup textures of the rig's cameras, one per record in index order: owned here from
// now on, each name written into its record's `remapTexture`. Textures of an earlier call are
// deleted first. A count other than `cameraCount` installs nothing.
void installRemapTextures(std::vector<Texture> textures);

// True once the rig in the store has its lookup textures (a rig of no camera needs none).
bool remapTexturesInstalled();

// eng_load on the GL renderer: loadRig (rig/rig_load.h), building the lookup textures before
// the rig is called prepared when a GL context is current (without one the first frame
// render builds them, and the CPU renderer needs none); a failed build refuses the rig.
int32_t loadRigWithTextures(const char* path, int32_t count, int32_t* order);

}  // namespace vellara

// The process-wide rig store: `cameraCount` and `cameras` (rig/camera_record.h), who
// replaces them and who releases them, and the GL pass's lookup textures of the rig.
#pragma once

#include <cstdint>
#include <vector>

#include "render/gl_handles.h"

namespace vellara {

// Allocates and constructs `count` records in one block (none for count <= 0) and makes
// them the rig, releasing the earlier rig after the new block exists. Throws
// std::bad_alloc before touching the store when memory runs out. The new rig is not
// prepared and has no lookup textures. Makes no GL call unless an earlier rig had textures.
void installRig(int32_t count);

// Deletes the lookup textures (if any; needs the context they were made in), destroys the
// records in reverse order, frees the block, and leaves `cameras` null and `cameraCount` 0.
// Safe to call on an empty store. The engine's clean-up calls it.
void releaseRig();

// True only after a load has prepared the rig in the store. A rig refused after allocation
// stays unprepared and must not be drawn.
bool rigPrepared();
void markRigPrepared();

// The lookup textures of the rig's cameras, one per record in index order: the store owns
// them from here on and writes each name into the record's `remapTexture`. Textures of an
// earlier call are deleted first. A count other than `cameraCount` installs nothing.
void installRemapTextures(std::vector<Texture> textures);
// True once the rig in the store has its lookup textures (a rig of no camera needs none).
bool remapTexturesInstalled();

}  // namespace vellara

// The process-wide rig store: `cameraCount` and `cameras` (rig/camera_record.h), who
// replaces them and who releases them. Everything here runs on the GL thread.
#pragma once

#include <cstdint>

namespace vellara {

// Allocates and constructs `count` records in one block (none for count <= 0) and makes
// them the rig, releasing the earlier rig after the new block exists. Throws
// std::bad_alloc before touching the store when memory runs out. The new rig is not
// prepared.
void installRig(int32_t count);

// Destroys the records in reverse order (deleting their texture names), frees the block,
// and leaves `cameras` null and `cameraCount` 0. Safe to call on an empty store. The
// engine's clean-up calls it.
void releaseRig();

// True only after a load has prepared the rig in the store and built its textures. A rig
// refused after allocation stays unprepared and must not be drawn.
bool rigPrepared();
void markRigPrepared();

}  // namespace vellara

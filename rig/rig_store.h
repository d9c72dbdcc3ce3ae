// The process-wide rig store: `cameraCount` and `cameras` (rig/camera_record.h), who
// replaces them and who releases them. Records only: what a renderer builds for the rig
// (the GL pass's lookup textures) it owns itself, and lets go of when the store says so.
#pragma once

#include <cstdint>

namespace vellara {

// Allocates and constructs `count` records in one block (none for count <= 0) and makes
// them the rig, releasing the earlier rig after the new block exists. Throws
// std::bad_alloc before touching the store when memory runs out. The new rig is not
// prepared.
void installRig(int32_t count);

// Calls the release hook (if one is set), destroys the records in reverse order, frees the
// block, and leaves `cameras` null and `cameraCount` 0. Safe to call on an empty store. The
// engine's clean-up calls it.
void releaseRig();

// Called by every release of the rig, before its records go (so also by installRig over an
// earlier rig): what was made for the records is let go of there, in the order of old. Null
// calls nothing.
using RigReleaseHook = void (*)();
void setRigReleaseHook(RigReleaseHook hook);

// True only after a load has prepared the rig in the store. A rig refused after allocation
// stays unprepared and must not be drawn.
bool rigPrepared();
void markRigPrepared();

}  // namespace vellara

// The rig store: `cameraCount` records in one block at `cameras`, who replaces them and who
// releases them. Records only: what a renderer builds for the rig (the GL pass's lookup
// textures) it owns itself, and lets go of when the store tells it to.
#pragma once

#include <cstdint>
#include <functional>

#include "rig/camera_record.h"

namespace vellara {

struct RigStore {
    RigStore() = default;
    RigStore(const RigStore&) = delete;
    RigStore& operator=(const RigStore&) = delete;
    // Frees the records only: whatever was made for them must have been let go of already
    // (the engine's clean-up does), since no context may be current here.
    ~RigStore() { delete[] cameras; }

    int32_t cameraCount = 0;
    CameraRecord* cameras = nullptr;
    // True only after a load has prepared the rig. A rig refused after allocation stays
    // unprepared and must not be drawn.
    bool prepared = false;
    // Called by the next release of the rig, before its records go (so also by installRig
    // over an earlier rig), and then cleared: what was made for these records is let go of
    // there. Empty calls nothing.
    std::function<void(RigStore&)> beforeRelease;
};

// Allocates and constructs `count` records in one block (none for count <= 0) and makes
// them the rig, releasing the earlier rig after the new block exists. Throws
// std::bad_alloc before touching the store when memory runs out. The new rig is not
// prepared.
void installRig(RigStore& rig, int32_t count);

// Calls `beforeRelease`, destroys the records in reverse order, frees the block, and leaves
// `cameras` null and `cameraCount` 0, unprepared. Safe to call on an empty store. The
// engine's clean-up calls it.
void releaseRig(RigStore& rig);

inline bool rigPrepared(const RigStore& rig) { return rig.prepared; }
inline void markRigPrepared(RigStore& rig) { rig.prepared = true; }

}  // namespace vellara

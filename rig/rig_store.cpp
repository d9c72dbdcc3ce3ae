// The store's one owner: allocation, replacement and release of the rig.
#include "rig/rig_store.h"

#include "rig/camera_record.h"

namespace vellara {

int32_t cameraCount = 0;
CameraRecord* cameras = nullptr;

namespace {
bool prepared = false;
RigReleaseHook releaseHook = nullptr;
}  // namespace

void installRig(int32_t count) {
    // new[] constructs in order and delete[] destroys in reverse order, in one block.
    CameraRecord* fresh = count > 0 ? new CameraRecord[static_cast<std::size_t>(count)] : nullptr;
    releaseRig();
    cameras = fresh;
    cameraCount = count > 0 ? count : 0;
}

void releaseRig() {
    if (releaseHook != nullptr) releaseHook();
    delete[] cameras;
    cameras = nullptr;
    cameraCount = 0;
    prepared = false;
}

void setRigReleaseHook(RigReleaseHook hook) { releaseHook = hook; }

bool rigPrepared() { return prepared; }
void markRigPrepared() { prepared = true; }

}  // namespace vellara

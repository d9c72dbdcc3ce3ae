// The store's one owner: allocation, replacement and release of the rig.
#include "rig/rig_store.h"

#include <utility>

namespace vellara {

void installRig(RigStore& rig, int32_t count) {
    // new[] constructs in order and delete[] destroys in reverse order, in one block.
    CameraRecord* fresh = count > 0 ? new CameraRecord[static_cast<std::size_t>(count)] : nullptr;
    releaseRig(rig);
    rig.cameras = fresh;
    rig.cameraCount = count > 0 ? count : 0;
}

void releaseRig(RigStore& rig) {
    // Once per set of records: whatever is made for the next rig sets its own.
    const std::function<void(RigStore&)> hook = std::move(rig.beforeRelease);
    rig.beforeRelease = nullptr;
    if (hook) hook(rig);
    delete[] rig.cameras;
    rig.cameras = nullptr;
    rig.cameraCount = 0;
    rig.prepared = false;
}

}  // namespace vellara

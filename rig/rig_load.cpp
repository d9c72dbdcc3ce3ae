// eng_load's work: read, prepare, let the renderer finish its part, and only then call the
// rig prepared.
#include "rig/rig_load.h"

#include <new>
#include <vector>

#include "rig/camera_record.h"
#include "rig/load_result.h"
#include "rig/project_kind.h"
#include "rig/pto_reader.h"
#include "rig/pts_reader.h"
#include "rig/rig_prepare.h"
#include "rig/rig_store.h"

namespace vellara {

int32_t loadRig(RigStore& rig, const char* path, int32_t count, int32_t* order,
                const std::function<bool(RigStore&)>& beforePrepared) {
    const ProjectKind kind = projectKindOf(path);
    if (kind == ProjectKind::kNone) return kUnknownProject;
    int32_t read;
    try {
        read = kind == ProjectKind::kPts ? readPtsProject(rig, path, count)
                                       : readPtoProject(rig, path, count);
    } catch (const std::bad_alloc&) {
        // The new block could not be made; the store still holds what it held.
        return kWrongImageCount;
    }
    if (read != kLoaded) return read;

    std::vector<int32_t> yawOrder(static_cast<std::size_t>(rig.cameraCount));
    prepareRig(rig.cameras, rig.cameraCount, yawOrder.data());
    if (beforePrepared && !beforePrepared(rig)) return kBadImage;  // unprepared: never drawn
    markRigPrepared(rig);
    if (order != nullptr) {
        for (int32_t k = 0; k < rig.cameraCount; ++k)
            order[k] = yawOrder[static_cast<std::size_t>(k)];
    }
    return overlapResult(rig.cameras, rig.cameraCount);
}

}  // namespace vellara

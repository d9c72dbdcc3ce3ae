// eng_load's work: read, prepare, build the lookup textures when GL is at hand, and only
// then call the rig prepared.
#include "rig/rig_load.h"

#include <new>
#include <vector>

#include "rig/camera_record.h"
#include "rig/load_result.h"
#include "rig/project_kind.h"
#include "rig/pto_reader.h"
#include "rig/pts_reader.h"
#include "rig/remap_texture.h"
#include "rig/rig_prepare.h"
#include "rig/rig_store.h"

namespace vellara {

int32_t loadRig(const char* path, int32_t count, int32_t* order, const OutputMarks& marks) {
    const ProjectKind kind = projectKindOf(path);
    if (kind == ProjectKind::kNone) return kUnknownProject;
    int32_t read;
    try {
        read = kind == ProjectKind::kPts ? readPtsProject(path, count) : readPtoProject(path, count);
    } catch (const std::bad_alloc&) {
        // The new block could not be made; the store still holds what it held.
        return kWrongImageCount;
    }
    if (read != kLoaded) return read;

    std::vector<int32_t> yawOrder(static_cast<std::size_t>(cameraCount));
    prepareRig(cameras, cameraCount, yawOrder.data());
    try {
        // Without a context the first eng_render builds them; the CPU renderer needs none.
        if (glContextCurrent()) buildRemapTextures(marks.bands);
    } catch (const std::bad_alloc&) {
        return kBadImage;  // the rig stays unprepared and is not drawn
    }
    markRigPrepared();
    if (order != nullptr) {
        for (int32_t k = 0; k < cameraCount; ++k) order[k] = yawOrder[static_cast<std::size_t>(k)];
    }
    return overlapResult(cameras, cameraCount);
}

}  // namespace vellara

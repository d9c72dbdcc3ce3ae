// The overlap plan's view of a prepared rig: each record's model, yaw, reach and mono seam
// with its next neighbour, read from the records as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "exposure/overlap_plan.h"
#include "rig/camera_record.h"

namespace vellara {

std::vector<OverlapCamera> overlapCamerasOf(const CameraRecord* rig, int32_t count);

}  // namespace vellara

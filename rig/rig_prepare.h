// Rig preparation: lens shifts into image-plane units, the reach of the lens, each
// camera's elevation range and coverage, the yaw order and neighbour ring, and the seams,
// solo ranges and fades of the three views. Pure arithmetic on the records, no GL.
#pragma once

#include <cstdint>

#include "rig/camera_record.h"

namespace vellara {

// Pixel shifts into image-plane units, then `maxLensAngle` from them.
void normaliseShift(CameraRecord& record);
void setMaxLensAngle(CameraRecord& record);

// `minElevation`, `maxElevation` (1° scans) and `coverage` (0.1° runs over the band).
void measureCoverage(const CameraRecord& record, double& minElevation, double& maxElevation,
                     double& coverage);
void measureCoverage(CameraRecord& record);

// order[k] = index of the camera with the k-th smallest yaw; equal yaws keep file order.
void orderByYaw(const CameraRecord* rig, int32_t count, int32_t* order);

// `prev` and `next` around the yaw order (a single camera is its own neighbour).
void linkNeighbours(CameraRecord* rig, int32_t count, const int32_t* order);

// Offsets, seams, solo ranges and fades of every view; needs coverages and neighbours.
void setSeams(CameraRecord* rig, int32_t count);

// 1 when the coverages add up to more than 4.2π, otherwise 0.
int32_t overlapResult(const CameraRecord* rig, int32_t count);

// Everything above in order, for a rig just read; `order` receives count entries.
void prepareRig(CameraRecord* rig, int32_t count, int32_t* order);

// An angle brought into (0, 2π] by whole turns; a value that is not finite stays as it is.
double wrapIntoTurn(double angle);

}  // namespace vellara

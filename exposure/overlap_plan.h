// Where neighbouring cameras see the same directions: for each camera and its next neighbour
// around the ring, a grid of directions around their seam that both cameras' images show,
// with the position of each in both images. Pure arithmetic on the camera model.
#pragma once

#include <cstdint>
#include <vector>

#include "rig/camera_model.h"

namespace vellara {

// What the plan reads of one prepared camera.
struct OverlapCamera {
    CameraModel model;
    double yaw = 0;
    double coverage = 0;
    double minElevation = 0, maxElevation = 0;
    double seamEnd = 0;     // the mono view's seam with the next camera, relative to yaw
    double nextOffset = 0;  // the next camera's yaw relative to this one, in (0, 2 pi]
    int32_t next = 0;       // index of the next camera
};

// True when both lists hold the same cameras, field for field (a plan made for one serves
// the other).
bool sameCameras(const std::vector<OverlapCamera>& a, const std::vector<OverlapCamera>& b);

// One direction both cameras see: texture coordinates (0..1) in camera a and in camera b.
struct OverlapSample {
    float ua, va, ub, vb;
};

struct OverlapPair {
    int32_t a = 0, b = 0;
    std::vector<OverlapSample> samples;
};

// The grid around each seam: `columns` azimuths across at most ±kSeamReach of it (less
// where the cameras' coverages overlap less), `rows` elevations over the band both cameras
// reach, kept within ±kBandLimit so that sky, sun and tripod stay out.
inline constexpr double kSeamReachDegrees = 10.0;
inline constexpr double kBandLimitDegrees = 60.0;

// One pair per camera whose next neighbour is another camera; a pair whose grid no
// direction of survives both cameras' guarded models has no samples.
std::vector<OverlapPair> planOverlaps(const std::vector<OverlapCamera>& cameras, int columns = 16,
                                      int rows = 24);

}  // namespace vellara

// One camera of the rig: the parameters a project file gives, what preparation derives,
// and the name of the camera's lookup texture. A rig store (rig/rig_store.h) holds one
// contiguous array of these. Plain values: a record makes no GL call.
#pragma once

#include <cstdint>

namespace vellara {

constexpr int kLensTableSize = 4096;
constexpr int kViewCount = 3;  // view 0 mono, views 1 and 2 the stereo pair

// Every field starts at 0 (pointers null) so that a record a reader refused half-way
// holds defined values.
struct CameraRecord {
    CameraRecord() = default;
    CameraRecord(const CameraRecord&) = delete;
    CameraRecord& operator=(const CameraRecord&) = delete;

    // The guarded camera model: true when the direction (panorama azimuth, elevation phi,
    // radians) lands on the image, with u and v written then. Non-finite values answer
    // false. Pure arithmetic (rig/camera_model.cpp).
    bool projectDirection(double azimuth, double phi, double& u, double& v) const;

    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    double width = 0;
    double height = 0;
    double maxLensAngle = 0;
    double maxRadiusSq = 0;
    double centerU = 0;
    double centerV = 0;
    double scaleU = 0;
    double scaleV = 0;
    double shiftX = 0;
    double shiftY = 0;
    double lensA = 0;
    double lensB = 0;
    double lensC = 0;
    double angleScale = 0;
    double coverage = 0;
    double minElevation = 0;
    double maxElevation = 0;
    double fadeInStart[kViewCount] = {};
    double seamStart[kViewCount] = {};
    double soloStart[kViewCount] = {};
    double soloEnd[kViewCount] = {};
    double seamEnd[kViewCount] = {};
    double fadeOutEnd[kViewCount] = {};
    double prevOffset = 0;
    double nextOffset = 0;
    CameraRecord* prev = nullptr;
    CameraRecord* next = nullptr;
    // The name of the GL pass's lookup texture, owned by the GL renderer
    // (render/remap_texture.h); 0 until it is built, which needs a GL context.
    uint32_t remapTexture = 0;
    double lensTable[kLensTableSize] = {};
};

// 4·atan(1), computed once when the library is loaded.
extern const double pi;

}  // namespace vellara

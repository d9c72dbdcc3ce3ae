// One camera of the rig: the parameters a project file gives, what preparation derives,
// and the camera's lookup texture. The rig store holds one contiguous array of these.
#pragma once

#include <cstdint>

namespace vellara {

constexpr int kLensTableSize = 4096;
constexpr int kViewCount = 3;  // view 0 mono, views 1 and 2 the stereo pair

struct CameraRecord {
    // Generates the record's GL texture name; needs a current GL context.
    CameraRecord();
    // Deletes that name; needs a current GL context.
    ~CameraRecord();
    CameraRecord(const CameraRecord&) = delete;
    CameraRecord& operator=(const CameraRecord&) = delete;

    // The guarded camera model: true when the direction (panorama azimuth, elevation phi,
    // radians) lands on the image, with u and v written then.
    bool projectDirection(double azimuth, double phi, double& u, double& v) const;

    double yaw;
    double pitch;
    double roll;
    double width;
    double height;
    double maxLensAngle;
    double maxRadiusSq;
    double centerU;
    double centerV;
    double scaleU;
    double scaleV;
    double shiftX;
    double shiftY;
    double lensA;
    double lensB;
    double lensC;
    double angleScale;
    double coverage;
    double minElevation;
    double maxElevation;
    double fadeInStart[kViewCount];
    double seamStart[kViewCount];
    double soloStart[kViewCount];
    double soloEnd[kViewCount];
    double seamEnd[kViewCount];
    double fadeOutEnd[kViewCount];
    double prevOffset;
    double nextOffset;
    CameraRecord* prev;
    CameraRecord* next;
    uint32_t remapTexture;
    double lensTable[kLensTableSize];
};

// The rig store: process-wide, one rig at a time.
extern int32_t cameraCount;
extern CameraRecord* cameras;

// 4·atan(1), computed once when the library is loaded.
extern const double pi;

}  // namespace vellara

// The camera model: from a viewing direction (relative azimuth, elevation) to a position
// (u, v) in the camera's image. Pure arithmetic on values, no GL.
#pragma once

namespace vellara {

struct CameraRecord;

// The fields of a record that the model reads, as plain values (so tests and the remap
// builder need no GL-constructed record).
struct CameraModel {
    double pitch = 0;
    double roll = 0;
    double maxLensAngle = 0;
    double maxRadiusSq = 0;
    double centerU = 0;
    double centerV = 0;
    double scaleU = 0;
    double scaleV = 0;
    double shiftX = 0;  // normalised image-plane units
    double shiftY = 0;
    double lensA = 0;
    double lensB = 0;
    double lensC = 0;
    double angleScale = 0;
};

CameraModel cameraModelOf(const CameraRecord& record);

// The lens polynomial R(r) = r·(((a·r + b)·r + c)·r + (1 − a − b − c)), in that nesting.
inline double lensRadius(const CameraModel& m, double r) {
    const double d = 1.0 - m.lensA - m.lensB - m.lensC;
    return r * (((m.lensA * r + m.lensB) * r + m.lensC) * r + d);
}

// The model with its orientation's sines and cosines worked out once, for callers that
// evaluate many directions of one camera; the results equal the free functions' below.
class CameraProjector {
public:
    explicit CameraProjector(const CameraModel& model);
    // alpha relative to the yaw; the elevation given as tan φ.
    void plain(double alpha, double tanPhi, double& u, double& v) const;
    // The same with alpha's sine and cosine given, for callers that reuse them.
    void plainAt(double sinAlpha, double cosAlpha, double tanPhi, double& u, double& v) const;
    // plainAt for n directions of one elevation at once (a row of an output picture), four at a
    // time where the processor has AVX2. The same arithmetic in the same order, but for the arc
    // tangent, which the C library's vector form (libmvec) may round differently in its last
    // bits (within 4 units in the last place): the positions agree to about 1e-13 of a picture.
    void plainRow(const double* sinAlpha, const double* cosAlpha, double tanPhi, int n, double* u,
                  double* v) const;
    bool guarded(double alpha, double tanPhi, double& u, double& v) const;

private:
    CameraModel m_;
    double cp_, sp_, cr_, sr_;
};

// Plain form: (u, v) for any direction, no checks. alpha is relative to the camera's yaw.
void projectPlain(const CameraModel& m, double alpha, double phi, double& u, double& v);

// Guarded form: true when the direction lands on the image (u, v written then). A value
// that is not finite anywhere along the way answers false.
bool projectGuarded(const CameraModel& m, double alpha, double phi, double& u, double& v);

// The AVX2 body of CameraProjector::plainRow for n a multiple of four; rotation holds cos and
// sin of the pitch, then of the roll.
void plainRow_AVX2(const CameraModel& m, const double rotation[4], const double* sinAlpha,
                   const double* cosAlpha, double tanPhi, int n, double* u, double* v);

}  // namespace vellara

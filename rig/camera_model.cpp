// The camera model on the unit cylinder: pitch, then roll, then the lens polynomial.
#include "rig/camera_model.h"

#include <cmath>

#include "rig/camera_record.h"

namespace vellara {

const double pi = 4.0 * std::atan(1.0);

CameraModel cameraModelOf(const CameraRecord& r) {
    CameraModel m;
    m.pitch = r.pitch;
    m.roll = r.roll;
    m.maxLensAngle = r.maxLensAngle;
    m.maxRadiusSq = r.maxRadiusSq;
    m.centerU = r.centerU;
    m.centerV = r.centerV;
    m.scaleU = r.scaleU;
    m.scaleV = r.scaleV;
    m.shiftX = r.shiftX;
    m.shiftY = r.shiftY;
    m.lensA = r.lensA;
    m.lensB = r.lensB;
    m.lensC = r.lensC;
    m.angleScale = r.angleScale;
    return m;
}

namespace {

// Steps shared by both forms: the direction rotated into the camera's frame.
struct Rotated {
    double x2, y2, z1;
};

Rotated rotate(const CameraModel& m, double alpha, double phi) {
    const double sx = std::sin(alpha);
    const double ty = std::tan(phi);
    const double cz = std::cos(alpha);
    const double cp = std::cos(m.pitch), sp = std::sin(m.pitch);
    const double cr = std::cos(m.roll), sr = std::sin(m.roll);
    const double y1 = cp * ty - sp * cz;
    const double z1 = cp * cz + sp * ty;
    return {cr * sx - sr * y1, cr * y1 + sr * sx, z1};
}

}  // namespace

void projectPlain(const CameraModel& m, double alpha, double phi, double& u, double& v) {
    const Rotated d = rotate(m, alpha, phi);
    const double rho = std::sqrt(d.x2 * d.x2 + d.y2 * d.y2);
    const double r = std::atan2(rho, d.z1) * m.angleScale;
    const double k = rho == 0.0 ? 1.0 : lensRadius(m, r) / rho;
    const double X = k * d.x2 + m.shiftX;
    const double Y = k * d.y2 + m.shiftY;
    u = X * m.scaleU + m.centerU;
    v = Y * m.scaleV + m.centerV;
}

bool projectGuarded(const CameraModel& m, double alpha, double phi, double& u, double& v) {
    const Rotated d = rotate(m, alpha, phi);
    const double rho = std::sqrt(d.x2 * d.x2 + d.y2 * d.y2);
    const double r = std::atan2(rho, d.z1) * m.angleScale;
    // Written as "not within" so that a NaN on either side counts as outside.
    if (!(r <= m.maxLensAngle) || !std::isfinite(r)) return false;
    const double k = rho == 0.0 ? 1.0 : lensRadius(m, r) / rho;
    const double X = k * d.x2 + m.shiftX;
    const double Y = k * d.y2 + m.shiftY;
    if (!(X * X + Y * Y <= m.maxRadiusSq)) return false;
    const double uu = X * m.scaleU + m.centerU;
    const double vv = Y * m.scaleV + m.centerV;
    if (!(uu >= 0.0 && uu <= 1.0 && vv >= 0.0 && vv <= 1.0)) return false;
    u = uu;
    v = vv;
    return true;
}

bool CameraRecord::projectDirection(double azimuth, double phi, double& u, double& v) const {
    return projectGuarded(cameraModelOf(*this), azimuth - yaw, phi, u, v);
}

}  // namespace vellara

// The camera model on the unit cylinder: pitch, then roll, then the lens polynomial.
#include "rig/camera_model.h"

#include <cmath>

#include "rig/camera_record.h"

namespace vellara {

// Projects a viewing direction to an image position: the point (sin alpha, tan phi, cos alpha) is
// rotated by pitch and roll, then the lens polynomial turns its angle off the optical axis into an
// image-plane radius. A projector fixes the rotation's sines and cosines at construction. plain
// and the scalar part of plainRow end in plainAt, while guarded repeats that arithmetic with
// rejections in between.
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

CameraProjector::CameraProjector(const CameraModel& m)
    : m_(m), cp_(std::cos(m.pitch)), sp_(std::sin(m.pitch)), cr_(std::cos(m.roll)),
      sr_(std::sin(m.roll)) {}

void CameraProjector::plain(double alpha, double ty, double& u, double& v) const {
    plainAt(std::sin(alpha), std::cos(alpha), ty, u, v);
}

void CameraProjector::plainAt(double sx, double cz, double ty, double& u, double& v) const {
    const double y1 = cp_ * ty - sp_ * cz;  // pitch
    const double z1 = cp_ * cz + sp_ * ty;
    const double x2 = cr_ * sx - sr_ * y1;  // roll
    const double y2 = cr_ * y1 + sr_ * sx;
    const double rho = std::sqrt(x2 * x2 + y2 * y2);
    // Only the ratio of rho to z1 counts, so the cylinder point needs no normalising; equal
    // positive values give 45° before scaling.
    const double r = std::atan2(rho, z1) * m_.angleScale;
    // On the axis rho is 0 and the division would turn u and v into NaN; x2 and y2 are 0 too, so
    // any finite k serves.
    const double k = rho == 0.0 ? 1.0 : lensRadius(m_, r) / rho;
    u = (k * x2 + m_.shiftX) * m_.scaleU + m_.centerU;
    v = (k * y2 + m_.shiftY) * m_.scaleV + m_.centerV;
}

void CameraProjector::plainRow(const double* sx, const double* cz, double ty, int n, double* u,
                               double* v) const {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    int i = 0;
    if (avx2) {
        const double rotation[4] = {cp_, sp_, cr_, sr_};
        // With n = 10 the vector body does 0 to 7 and the loop below 8 and 9; without AVX2 the
        // loop does all ten.
        i = n / 4 * 4;
        plainRow_AVX2(m_, rotation, sx, cz, ty, i, u, v);
    }
    for (; i < n; ++i) plainAt(sx[i], cz[i], ty, u[i], v[i]);
}

bool CameraProjector::guarded(double alpha, double ty, double& u, double& v) const {
    const double sx = std::sin(alpha), cz = std::cos(alpha);
    const double y1 = cp_ * ty - sp_ * cz;
    const double z1 = cp_ * cz + sp_ * ty;
    const double x2 = cr_ * sx - sr_ * y1;
    const double y2 = cr_ * y1 + sr_ * sx;
    const double rho = std::sqrt(x2 * x2 + y2 * y2);
    const double r = std::atan2(rho, z1) * m_.angleScale;
    // Written as "not within" so that a NaN on either side counts as outside.
    if (!(r <= m_.maxLensAngle) || !std::isfinite(r)) return false;
    const double k = rho == 0.0 ? 1.0 : lensRadius(m_, r) / rho;
    const double X = k * x2 + m_.shiftX;
    const double Y = k * y2 + m_.shiftY;
    // Measured after the shift, so the limiting circle is centred on (centerU, centerV).
    if (!(X * X + Y * Y <= m_.maxRadiusSq)) return false;
    const double uu = X * m_.scaleU + m_.centerU;
    const double vv = Y * m_.scaleV + m_.centerV;
    if (!(uu >= 0.0 && uu <= 1.0 && vv >= 0.0 && vv <= 1.0)) return false;
    // Written only once every check has passed: a refusal leaves the caller's u and v untouched.
    u = uu;
    v = vv;
    return true;
}

void projectPlain(const CameraModel& m, double alpha, double phi, double& u, double& v) {
    CameraProjector(m).plain(alpha, std::tan(phi), u, v);
}

bool projectGuarded(const CameraModel& m, double alpha, double phi, double& u, double& v) {
    return CameraProjector(m).guarded(alpha, std::tan(phi), u, v);
}

bool CameraRecord::projectDirection(double azimuth, double phi, double& u, double& v) const {
    // The model carries no yaw, so it is subtracted here; the difference needs no wrapping, as
    // only its sine and cosine are used.
    return projectGuarded(cameraModelOf(*this), azimuth - yaw, phi, u, v);
}

}  // namespace vellara

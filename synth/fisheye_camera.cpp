// Fisheye camera model: forward mapping and its numerical inverse.
#include "synth/fisheye_camera.h"

#include <cmath>

namespace vellara::synth {

FisheyeModel modelOf(const FisheyeCamera& cam) {
  FisheyeModel m{};
  m.yaw = radians(cam.yaw);
  m.pitch = radians(cam.pitch);
  m.roll = radians(cam.roll);
  m.a = cam.a;
  m.b = cam.b;
  m.c = cam.c;
  m.width = cam.width;
  m.height = cam.height;
  m.angleScale = 360.0 / (cam.hfov * kPi);
  // Centring: the unit is half the short side; a landscape image measures its angles so that
  // half the field of view still reaches the left and right edges.
  m.centerU = m.centerV = 0.5;
  m.scaleU = 0.5;
  m.scaleV = double(cam.width) * -0.5 / cam.height;
  if (cam.width > cam.height) {
    m.scaleU = double(cam.height) * 0.5 / cam.width;
    m.scaleV = -0.5;
    m.angleScale *= double(cam.width) / cam.height;
  }
  m.shiftX = cam.shiftX / (m.scaleU * cam.width);
  m.shiftY = cam.shiftY / (cam.height * m.scaleV);
  m.risingLimit = monotoneLensAngle(m);
  return m;
}

double lensRadius(const FisheyeModel& m, double r) {
  return r * (((m.a * r + m.b) * r + m.c) * r + (1.0 - m.a - m.b - m.c));
}

double monotoneLensAngle(const FisheyeModel& m) {
  const double limit = kPi * m.angleScale;
  const double d = 1.0 - m.a - m.b - m.c;
  constexpr int kSteps = 4096;
  for (int i = 1; i <= kSteps; ++i) {
    const double r = limit * i / kSteps;
    if (((4.0 * m.a * r + 3.0 * m.b) * r + 2.0 * m.c) * r + d <= 0.0) return limit * (i - 1) / kSteps;
  }
  return limit;
}

void projectDirection(const FisheyeModel& m, double azimuth, double elevation, double& u, double& v) {
  const double alpha = azimuth - m.yaw;
  // The direction (sin a, tan e, cos a) scaled by cos e: the same ray, defined at the poles too.
  // Every later step is invariant to that scale (an angle and ratios of x and y).
  const double sx = std::cos(elevation) * std::sin(alpha);
  const double ty = std::sin(elevation);
  const double cz = std::cos(elevation) * std::cos(alpha);
  const double y1 = std::cos(m.pitch) * ty - std::sin(m.pitch) * cz;
  const double z1 = std::cos(m.pitch) * cz + std::sin(m.pitch) * ty;
  const double x2 = std::cos(m.roll) * sx - std::sin(m.roll) * y1;
  const double y2 = std::cos(m.roll) * y1 + std::sin(m.roll) * sx;
  const double rho = std::sqrt(x2 * x2 + y2 * y2);
  const double r = std::atan2(rho, z1) * m.angleScale;
  const double k = rho == 0.0 ? 1.0 : lensRadius(m, r) / rho;
  const double X = k * x2 + m.shiftX, Y = k * y2 + m.shiftY;
  u = X * m.scaleU + m.centerU;
  v = Y * m.scaleV + m.centerV;
}

bool unprojectPoint(const FisheyeModel& m, double u, double v, double& azimuth, double& elevation) {
  const double X = (u - m.centerU) / m.scaleU - m.shiftX;
  const double Y = (v - m.centerV) / m.scaleV - m.shiftY;
  const double R = std::hypot(X, Y);
  // Solve lensRadius(r) = R on the rising part of the lens curve by bisection.
  double lo = 0.0, hi = m.risingLimit;
  if (R > lensRadius(m, hi)) return false;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (lensRadius(m, mid) < R ? lo : hi) = mid;
  }
  const double theta = 0.5 * (lo + hi) / m.angleScale;
  double x2 = 0, y2 = 0;
  if (R > 0) {
    x2 = std::sin(theta) * X / R;
    y2 = std::sin(theta) * Y / R;
  }
  const double z1 = std::cos(theta);
  // Undo the roll, then the pitch (both rotations).
  const double sx = std::cos(m.roll) * x2 + std::sin(m.roll) * y2;
  const double y1 = -std::sin(m.roll) * x2 + std::cos(m.roll) * y2;
  const double ty = std::cos(m.pitch) * y1 + std::sin(m.pitch) * z1;
  const double cz = -std::sin(m.pitch) * y1 + std::cos(m.pitch) * z1;
  azimuth = wrapAzimuth(std::atan2(sx, cz) + m.yaw);
  elevation = std::atan2(ty, std::hypot(sx, cz));
  return true;
}

double wrapAzimuth(double azimuth) {
  double a = std::fmod(azimuth + kPi, 2.0 * kPi);
  if (a < 0) a += 2.0 * kPi;
  return a - kPi == -kPi ? kPi : a - kPi;
}

}  // namespace vellara::synth

// The fisheye camera model: where known directions land, its sign conventions, and the
// numerical inverse against the forward mapping.
#include "synth/fisheye_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellara::synth {
namespace {

FisheyeCamera camera(int w, int h, double hfov, double yaw = 30) {
  FisheyeCamera c;
  c.width = w;
  c.height = h;
  c.hfov = hfov;
  c.yaw = yaw;
  return c;
}

// Anchors that follow from the project format's geometry: half the horizontal field of view
// reaches the left and right edges, the unit is half the short side, shifts are in pixels.
TEST(FisheyeCamera, KnownDirectionsLandWhereTheGeometrySays) {
  struct Case {
    const char* name;
    FisheyeCamera cam;
    double azimuthFromYaw, elevation;  // degrees
    double u, v;
  };
  FisheyeCamera shiftedRight = camera(480, 480, 200);
  shiftedRight.shiftX = 12;
  FisheyeCamera shiftedDown = camera(480, 480, 200);
  shiftedDown.shiftY = 12;
  FisheyeCamera lens = camera(480, 480, 200);
  lens.a = 0.01;
  lens.b = -0.03;
  lens.c = 0.02;
  const Case kCases[] = {
      {"axis", camera(480, 480, 200), 0, 0, 0.5, 0.5},
      {"right edge", camera(480, 480, 200), 100, 0, 1.0, 0.5},
      {"left edge", camera(480, 480, 200), -100, 0, 0.0, 0.5},
      {"zenith, square", camera(480, 480, 200), 0, 90, 0.5, 0.5 - 0.5 * 0.9},
      {"landscape right edge", camera(1920, 1080, 180), 90, 0, 1.0, 0.5},
      {"landscape left edge", camera(1920, 1080, 180), -90, 0, 0.0, 0.5},
      // The same pixels per degree both ways: 960 / 90 across, so 45 degrees up is 480 pixels.
      {"landscape up", camera(1920, 1080, 180), 0, 45, 0.5, 0.5 - 480.0 / 1080},
      {"portrait right edge", camera(1080, 1920, 180), 90, 0, 1.0, 0.5},
      {"portrait up", camera(1080, 1920, 180), 0, 45, 0.5, 0.5 - 270.0 / 1920},  // 540 / 90 per degree
      {"shift right", shiftedRight, 0, 0, 0.5 + 12.0 / 480, 0.5},
      {"shift down", shiftedDown, 0, 0, 0.5, 0.5 + 12.0 / 480},
      {"lens keeps the edges", lens, 100, 0, 1.0, 0.5},
      {"yaw wraps", camera(480, 480, 200, 170), -340, 0, 0.6, 0.5},  // azimuth -170 is yaw + 20
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    double u = -1, v = -1;
    projectDirection(modelOf(c.cam), radians(c.cam.yaw + c.azimuthFromYaw), radians(c.elevation), u, v);
    EXPECT_NEAR(u, c.u, 1e-12);
    EXPECT_NEAR(v, c.v, 1e-12);
  }
}

TEST(FisheyeCamera, SignConventions) {
  const double yaw = 30;
  auto land = [&](FisheyeCamera cam, double dAz, double el, double& u, double& v) {
    projectDirection(modelOf(cam), radians(yaw + dAz), radians(el), u, v);
  };
  double u, v;
  land(camera(480, 480, 200, yaw), 10, 0, u, v);  // to the right of the axis: right in the image
  EXPECT_GT(u, 0.5);
  EXPECT_NEAR(v, 0.5, 1e-12);
  land(camera(480, 480, 200, yaw), 0, 10, u, v);  // above the horizon: above the centre
  EXPECT_LT(v, 0.5);
  FisheyeCamera pitched = camera(480, 480, 200, yaw);
  pitched.pitch = 10;  // looking up: the horizon ahead drops below the centre
  land(pitched, 0, 0, u, v);
  EXPECT_NEAR(u, 0.5, 1e-12);
  EXPECT_GT(v, 0.5);
  land(pitched, 0, 10, u, v);
  EXPECT_NEAR(v, 0.5, 1e-12);
  FisheyeCamera rolled = camera(480, 480, 200, yaw);
  rolled.roll = 10;  // x' = cos r x - sin r y: a point straight above moves to the left
  land(rolled, 0, 20, u, v);
  EXPECT_LT(u, 0.5);
  EXPECT_LT(v, 0.5);
}

TEST(FisheyeCamera, InverseAndForwardAgree) {
  FisheyeCamera tilted = camera(480, 480, 200, -120);
  tilted.pitch = 12;
  tilted.roll = -7;
  tilted.a = 0.01;
  tilted.b = -0.03;
  tilted.c = 0.02;
  FisheyeCamera shifted = camera(640, 480, 190, 75);
  shifted.shiftX = 9;
  shifted.shiftY = -14;
  shifted.b = 0.05;
  const FisheyeCamera kCameras[] = {camera(480, 480, 200), camera(1920, 1080, 180), camera(1080, 1920, 150), tilted,
                                    shifted};
  for (const FisheyeCamera& cam : kCameras) {
    SCOPED_TRACE(::testing::Message() << cam.width << "x" << cam.height << " yaw " << cam.yaw);
    const FisheyeModel m = modelOf(cam);
    // Image to direction and back.
    for (int j = 0; j <= 20; ++j) {
      for (int i = 0; i <= 20; ++i) {
        const double u = 0.01 + 0.98 * i / 20, v = 0.01 + 0.98 * j / 20;
        double az = 0, el = 0, u2 = 0, v2 = 0;
        ASSERT_TRUE(unprojectPoint(m, u, v, az, el));
        EXPECT_LE(std::abs(az), kPi);
        projectDirection(m, az, el, u2, v2);
        EXPECT_NEAR(u2, u, 1e-9);
        EXPECT_NEAR(v2, v, 1e-9);
      }
    }
    // Direction to image and back, over the front half.
    for (int j = -6; j <= 6; ++j) {
      for (int i = -9; i <= 9; ++i) {
        const double az = radians(cam.yaw + 10.0 * i), el = radians(12.0 * j);
        double u = 0, v = 0, az2 = 0, el2 = 0;
        projectDirection(m, az, el, u, v);
        ASSERT_TRUE(unprojectPoint(m, u, v, az2, el2));
        EXPECT_NEAR(std::remainder(az2 - az, 2 * kPi), 0.0, 1e-9);
        EXPECT_NEAR(el2, el, 1e-9);
      }
    }
  }
}

TEST(FisheyeCamera, NoDirectionBeyondWhereTheLensStopsGrowing) {
  FisheyeCamera cam = camera(480, 480, 200);
  cam.a = -0.3;  // the lens radius peaks near r = 1.03, just past the image's side edges
  const FisheyeModel m = modelOf(cam);
  EXPECT_NEAR(monotoneLensAngle(m), std::cbrt(1.3 / 1.2), 1e-3);
  double az, el;
  EXPECT_TRUE(unprojectPoint(m, 0.5, 0.5, az, el));
  EXPECT_TRUE(unprojectPoint(m, 0.99, 0.5, az, el));
  EXPECT_FALSE(unprojectPoint(m, 0.999, 0.999, az, el));  // a corner: radius 1.41
  // An undistorted lens reaches straight behind: r = pi * angleScale, radius 1.8 for 200 degrees.
  const FisheyeModel plain = modelOf(camera(480, 480, 200));
  EXPECT_NEAR(monotoneLensAngle(plain), 1.8, 1e-12);
  EXPECT_TRUE(unprojectPoint(plain, 0.999, 0.999, az, el));
  EXPECT_NEAR(wrapAzimuth(3 * kPi), kPi, 1e-12);
  EXPECT_NEAR(wrapAzimuth(-kPi), kPi, 1e-12);
  EXPECT_NEAR(wrapAzimuth(-0.5), -0.5, 1e-15);
}

}  // namespace
}  // namespace vellara::synth

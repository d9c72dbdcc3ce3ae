// The synthetic scene: smooth, continuous over the sphere, yet sharp enough that a small
// stitching error shows; fisheye pictures that agree with the camera model; index panels that
// read back from panoramas and from camera pictures.
#include "synth/scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synth/frame_index_code.h"

namespace vellara::synth {
namespace {

double difference(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST(Scene, ContinuousAtThePolesAndAcrossTheBackSeam) {
  const Scene scene;
  for (double el : {radians(89.99), radians(-89.99)}) {
    const Rgb ref = scene.colour(0.0, el);
    for (int i = 1; i < 36; ++i) EXPECT_LT(difference(scene.colour(radians(10.0 * i), el), ref), 0.01) << i;
  }
  for (int j = -8; j <= 8; ++j) {
    const double el = radians(10.0 * j);
    EXPECT_LT(difference(scene.colour(kPi - 1e-6, el), scene.colour(-kPi + 1e-6, el)), 1e-3) << j;
  }
}

// PSNR of the scene against itself turned by `degrees` in azimuth, over elevations within 60.
double psnrOfTurn(const Scene& scene, double turnDegrees) {
  RgbImage a(720, 240), b(720, 240);
  for (int y = 0; y < a.height; ++y) {
    const double el = radians(60.0 - 120.0 * (y + 0.5) / a.height);
    for (int x = 0; x < a.width; ++x) {
      const double az = equirectAzimuth(x, a.width);
      a.at(x, y) = scene.colour(az, el);
      b.at(x, y) = scene.colour(az + radians(turnDegrees), el);
    }
  }
  return psnr(a, b);
}

// The end-to-end check holds stitched panoramas to 30 dB: one degree of error must fail it,
// while a twentieth of a degree (less than a pixel of a large panorama) must pass easily.
TEST(Scene, OneDegreeOfErrorFailsAThirtyDecibelCheck) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Scene scene(SceneParams{seed});
    EXPECT_LT(psnrOfTurn(scene, 1.0), 30.0);
    EXPECT_GT(psnrOfTurn(scene, 0.05), 40.0);
  }
}

TEST(Scene, EquirectangularPictureIsUprightAndCentred) {
  const Scene scene;
  const RgbImage image = renderEquirect(scene, 360, 180);
  double topBlue = 0, topRed = 0, bottomBlue = 0, bottomRed = 0;
  for (int x = 0; x < image.width; ++x) {
    topBlue += image.at(x, 2).b;
    topRed += image.at(x, 2).r;
    bottomBlue += image.at(x, image.height - 3).b;
    bottomRed += image.at(x, image.height - 3).r;
  }
  EXPECT_GT(topBlue, 1.3 * topRed);        // sky at the top
  EXPECT_GT(bottomRed, 1.3 * bottomBlue);  // ground at the bottom
  EXPECT_NEAR(equirectAzimuth(0, 360), -kPi + kPi / 360, 1e-12);
  EXPECT_NEAR(equirectAzimuth(359, 360), kPi - kPi / 360, 1e-12);
  EXPECT_NEAR(equirectElevation(0, 180), kPi / 2 - kPi / 360, 1e-12);
  // The picture is the scene at the pixel centres.
  for (int k = 0; k < 20; ++k) {
    const int x = (k * 37) % 360, y = (k * 23) % 180;
    EXPECT_LT(difference(image.at(x, y), scene.colour(equirectAzimuth(x, 360), equirectElevation(y, 180))), 1e-6);
  }
}

RgbImage sampleBilinear(const RgbImage& img, double u, double v, Rgb& out) {
  const double fx = std::clamp(u * img.width - 0.5, 0.0, img.width - 1.0);
  const double fy = std::clamp(v * img.height - 0.5, 0.0, img.height - 1.0);
  const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, img.width - 1), y1 = std::min(y0 + 1, img.height - 1);
  const double ax = fx - x0, ay = fy - y0;
  auto lerp = [&](float Rgb::*ch) {
    return float((img.at(x0, y0).*ch * (1 - ax) + img.at(x1, y0).*ch * ax) * (1 - ay) +
                 (img.at(x0, y1).*ch * (1 - ax) + img.at(x1, y1).*ch * ax) * ay);
  };
  out = {lerp(&Rgb::r), lerp(&Rgb::g), lerp(&Rgb::b)};
  return {};
}

// Looking a direction up in the camera's picture through the forward model gives the scene's
// colour there: the picture and the model that the library uses agree.
TEST(Scene, FisheyePicturesAgreeWithTheForwardModel) {
  FisheyeCamera plain;
  plain.width = plain.height = 320;
  FisheyeCamera tilted = plain;
  tilted.yaw = -100;
  tilted.pitch = 9;
  tilted.roll = -6;
  tilted.b = -0.03;
  tilted.c = 0.02;
  FisheyeCamera wide = plain;
  wide.width = 400;
  wide.height = 240;
  wide.hfov = 180;
  wide.shiftX = 6;
  wide.shiftY = -4;
  const Scene scene;
  for (const FisheyeCamera& cam : {plain, tilted, wide}) {
    SCOPED_TRACE(::testing::Message() << "yaw " << cam.yaw << " " << cam.width << "x" << cam.height);
    const RgbImage picture = renderFisheye(scene, cam, 1, 2);
    const FisheyeModel m = modelOf(cam);
    double sum = 0;
    int n = 0;
    for (int j = -5; j <= 5; ++j) {
      for (int i = -8; i <= 8; ++i) {
        const double az = radians(cam.yaw + 10.0 * i + 0.37), el = radians(10.0 * j + 0.21);
        double u, v;
        projectDirection(m, az, el, u, v);
        if (u < 0.01 || u > 0.99 || v < 0.01 || v > 0.99) continue;
        Rgb seen;
        sampleBilinear(picture, u, v, seen);
        sum += difference(seen, scene.colour(az, el));
        ++n;
      }
    }
    ASSERT_GT(n, 60);
    EXPECT_LT(sum / n, 0.01);
  }
}

RgbImage withLumaOf(const RgbImage& image, std::vector<uint8_t>& luma) {
  YuvPicture pic(image.width, image.height, 1, 1);
  rgbToPlanes(image, pic.planes());
  luma = pic.y;
  return image;
}

TEST(IndexPanel, ReadsBackFromPanoramas) {
  const Scene scene;
  IndexPanel ahead;
  IndexPanel acrossTheSeam;  // straddles azimuth +-180
  acrossTheSeam.azimuth = radians(176);
  IndexPanel high;
  high.azimuth = radians(-60);
  high.elevation = radians(20);
  high.width = radians(30);
  const std::vector<PanelIndex> panels = {{ahead, 5}, {acrossTheSeam, 1000}, {high, 65535}};
  std::vector<uint8_t> luma;
  withLumaOf(renderEquirect(scene, 720, 360, panels), luma);
  for (const PanelIndex& p : panels) {
    SCOPED_TRACE(p.index);
    EXPECT_EQ(readPanelInEquirect(luma.data(), 720, 720, 360, p.panel), p.index);
  }
  // Where no panel is drawn, the scene never passes for one.
  for (int k = 0; k < 36; ++k) {
    IndexPanel nowhere;
    nowhere.azimuth = radians(20 + 8.0 * k);
    nowhere.elevation = radians(-40 + 2.0 * k);
    if (std::abs(nowhere.azimuth - radians(176)) < radians(25)) continue;
    EXPECT_EQ(readPanelInEquirect(luma.data(), 720, 720, 360, nowhere), -1) << k;
  }
  EXPECT_EQ(panelCell(ahead, radians(11.9), radians(7.9)), kCodeColumns - 1);
  EXPECT_EQ(panelCell(ahead, radians(-11.9), radians(-7.9)), kCodeColumns * (kCodeRows - 1));
  EXPECT_EQ(panelCell(ahead, radians(12.1), 0), -1);
}

TEST(IndexPanel, ReadsBackFromCameraPictures) {
  FisheyeCamera plain;
  plain.width = plain.height = 320;
  plain.yaw = 45;
  FisheyeCamera tilted = plain;
  tilted.pitch = 8;
  tilted.roll = -5;
  tilted.a = 0.01;
  tilted.b = -0.03;
  const Scene scene;
  for (const FisheyeCamera& cam : {plain, tilted}) {
    IndexPanel panel;
    panel.azimuth = radians(cam.yaw);
    const RgbImage still = renderFisheye(scene, cam, 1, 2);
    const std::vector<int> cells = fisheyePanelCells(cam, panel);
    for (int index : {0, 77, 4242}) {
      SCOPED_TRACE(::testing::Message() << "pitch " << cam.pitch << " index " << index);
      RgbImage picture = still;
      for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i] >= 0) picture.pixels[i] = panelColour(index, cells[i]);
      std::vector<uint8_t> luma;
      withLumaOf(picture, luma);
      EXPECT_EQ(readPanelInFisheye(luma.data(), cam.width, cam, panel), index);
      IndexPanel aside = panel;
      aside.azimuth += radians(40);
      EXPECT_EQ(readPanelInFisheye(luma.data(), cam.width, cam, aside), -1);
    }
  }
}

TEST(Psnr, MeasuresMeanSquaredErrorOverTheMask) {
  RgbImage a(4, 1), b(4, 1);
  for (int x = 0; x < 4; ++x) a.at(x, 0) = b.at(x, 0) = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(psnr(a, b), INFINITY);
  b.at(3, 0) = {0.6f, 0.6f, 0.6f};  // MSE over 12 values: 3 x 0.01 / 12
  EXPECT_NEAR(psnr(a, b), 10.0 * std::log10(12.0 / 0.03), 1e-4);
  EXPECT_EQ(psnr(a, b, {true, true, true, false}), INFINITY);
  EXPECT_NEAR(psnr(a, b, {false, false, false, true}), 20.0, 1e-4);
  EXPECT_EQ(psnr(a, RgbImage(3, 1)), -INFINITY);
}

}  // namespace
}  // namespace vellara::synth

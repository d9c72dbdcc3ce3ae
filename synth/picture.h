// Plain picture buffers of the synthetic media: planar Y'CbCr (limited range, BT.601) and linear
// RGB in [0, 1], with the conversions between them. No libav here: the writer wraps these planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellara::synth {

// A view of three 8-bit planes. Chroma is subsampled by 2^chromaShiftX, 2^chromaShiftY
// (1, 1 for 4:2:0; 0, 0 for 4:4:4); chroma sizes round up, as libav lays out odd sizes.
struct YuvPlanes {
  int width = 0;
  int height = 0;
  int chromaShiftX = 1;
  int chromaShiftY = 1;
  uint8_t* data[3] = {nullptr, nullptr, nullptr};
  std::ptrdiff_t stride[3] = {0, 0, 0};

  int chromaWidth() const { return -((-width) >> chromaShiftX); }
  int chromaHeight() const { return -((-height) >> chromaShiftY); }
};

// An owned planar picture (for tests and for rendering before encoding).
struct YuvPicture {
  YuvPicture() = default;
  YuvPicture(int width, int height, int chromaShiftX, int chromaShiftY);
  YuvPlanes planes();
  int width = 0, height = 0, chromaShiftX = 1, chromaShiftY = 1;
  std::vector<uint8_t> y, u, v;
};

struct Rgb {
  float r = 0, g = 0, b = 0;
};

// Row-major RGB picture, row 0 at the top.
struct RgbImage {
  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h)) {}
  Rgb& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
};

struct Yuv {
  uint8_t y = 16, u = 128, v = 128;
};

// BT.601 limited-range conversions, the ones a video player (and the library's decoder) applies.
Yuv rgbToYuv(const Rgb& c);
// Full-range 8-bit RGB for a limited-range sample, clamped.
void yuvToRgb8(const Yuv& c, uint8_t rgb[3]);
// Luma (limited range, unrounded) of an RGB colour.
double lumaOf(const Rgb& c);

// Writes an RGB image into planes of the same size; chroma is the mean of the covered pixels.
void rgbToPlanes(const RgbImage& image, const YuvPlanes& out);

}  // namespace vellara::synth

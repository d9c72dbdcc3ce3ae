// BT.601 limited-range colour conversion for the synthetic pictures.
#include "synth/picture.h"

#include <algorithm>
#include <cmath>

namespace vellara::synth {
namespace {

// Converts RGB in [0, 1] to 8-bit limited-range samples and back, and sets up the planes that hold
// them. The formulas work in double and clampByte rounds and limits as the last step, so
// rgbToPlanes averages a chroma block before rounding it. Single colours and whole images share
// the same luma and chroma formulas.
uint8_t clampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// The weights sum to zero, so any grey gives 128; pure blue gives 128 + 112 = 240.
double chromaU(const Rgb& c) { return 128.0 + 224.0 * (-0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b); }
double chromaV(const Rgb& c) { return 128.0 + 224.0 * (0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b); }

}  // namespace

YuvPicture::YuvPicture(int w, int h, int sx, int sy) : width(w), height(h), chromaShiftX(sx), chromaShiftY(sy) {
  YuvPlanes p;
  p.width = w;
  p.height = h;
  p.chromaShiftX = sx;
  p.chromaShiftY = sy;
  y.assign(std::size_t(w) * std::size_t(h), 16);
  // The temporary view rounds the chroma sizes up: 5 x 5 at shifts 1, 1 gets 3 x 3 samples.
  u.assign(std::size_t(p.chromaWidth()) * std::size_t(p.chromaHeight()), 128);
  v = u;
}

// The view points into the vectors, so it is valid only until they are resized or destroyed.
YuvPlanes YuvPicture::planes() {
  YuvPlanes p;
  p.width = width;
  p.height = height;
  p.chromaShiftX = chromaShiftX;
  p.chromaShiftY = chromaShiftY;
  p.data[0] = y.data();
  p.data[1] = u.data();
  p.data[2] = v.data();
  p.stride[0] = width;
  p.stride[1] = p.stride[2] = p.chromaWidth();
  return p;
}

double lumaOf(const Rgb& c) { return 16.0 + 219.0 * (0.299 * c.r + 0.587 * c.g + 0.114 * c.b); }

Yuv rgbToYuv(const Rgb& c) { return {clampByte(lumaOf(c)), clampByte(chromaU(c)), clampByte(chromaV(c))}; }

void yuvToRgb8(const Yuv& c, uint8_t rgb[3]) {
  const double y = 1.164383 * (c.y - 16.0), u = c.u - 128.0, v = c.v - 128.0;
  rgb[0] = clampByte(y + 1.596027 * v);
  rgb[1] = clampByte(y - 0.391762 * u - 0.812968 * v);
  rgb[2] = clampByte(y + 2.017232 * u);
}

void rgbToPlanes(const RgbImage& image, const YuvPlanes& out) {
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.data[0][y * out.stride[0] + x] = clampByte(lumaOf(image.at(x, y)));
  const int cw = out.chromaWidth(), ch = out.chromaHeight();
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      double su = 0, sv = 0;
      int n = 0;
      // Edge blocks stop at the picture: with width 5, chroma column 2 covers only x = 4. Dividing
      // by the counted n keeps their mean right.
      for (int y = cy << out.chromaShiftY; y < std::min(out.height, (cy + 1) << out.chromaShiftY); ++y)
        for (int x = cx << out.chromaShiftX; x < std::min(out.width, (cx + 1) << out.chromaShiftX); ++x, ++n) {
          su += chromaU(image.at(x, y));
          sv += chromaV(image.at(x, y));
        }
      out.data[1][cy * out.stride[1] + cx] = clampByte(su / n);
      out.data[2][cy * out.stride[2] + cx] = clampByte(sv / n);
    }
  }
}

}  // namespace vellara::synth

// The frame-index code: drawn pictures read back exactly, and damaged codes are refused.
#include "synth/frame_index_code.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vellara::synth {
namespace {

constexpr int kIndices[] = {0, 1, 2, 7, 255, 256, 1000, 4095, 4096, 30000, 65534, 65535};

struct Size {
  int width, height, shiftX, shiftY;
};
constexpr Size kSizes[] = {
    {64, 48, 1, 1},  // ordinary 4:2:0
    {33, 17, 0, 0},  // odd, 4:4:4
    {33, 17, 1, 1},  // odd, 4:2:0 (chroma rounds up)
    {6, 4, 1, 1},    // one pixel per cell, the smallest readable picture
    {1920, 1080, 1, 1},
};

TEST(FrameIndexCode, DrawnPicturesReadBackTheirIndex) {
  for (const Size& size : kSizes) {
    for (int index : kIndices) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " index " << index);
      YuvPicture pic(size.width, size.height, size.shiftX, size.shiftY);
      drawFrameIndex(index, pic.planes());
      EXPECT_EQ(readFrameIndex(pic.y.data(), pic.width, pic.width, pic.height), index);
    }
  }
}

TEST(FrameIndexCode, ReadsThroughARowStrideWiderThanThePicture) {
  constexpr int kW = 40, kH = 24, kStride = 64;
  YuvPicture pic(kW, kH, 1, 1);
  drawFrameIndex(1234, pic.planes());
  std::vector<uint8_t> padded(size_t(kStride) * kH, 0);  // padding black: must not be read
  for (int y = 0; y < kH; ++y) std::memcpy(&padded[size_t(y) * kStride], &pic.y[size_t(y) * kW], kW);
  EXPECT_EQ(readFrameIndex(padded.data(), kStride, kW, kH), 1234);
}

TEST(FrameIndexCode, EverySingleCellErrorIsDetected) {
  for (int index : kIndices) {
    const uint32_t word = codeWord(index);
    ASSERT_EQ(indexOfCodeWord(word), index);
    for (int bit = 0; bit < kCodeCells; ++bit) {
      SCOPED_TRACE(::testing::Message() << "index " << index << " bit " << bit);
      EXPECT_EQ(indexOfCodeWord(word ^ (1u << bit)), -1);
    }
  }
}

// A picture between two frames (a blend, or a cell edge smeared by scaling) must not read as
// some third index.
TEST(FrameIndexCode, BlendedAndWeakPicturesShowNoIndex) {
  constexpr int kW = 60, kH = 40;
  for (int a : {0, 100, 4096}) {
    for (int b : {1, 101, 65535}) {
      SCOPED_TRACE(::testing::Message() << a << " and " << b);
      YuvPicture pa(kW, kH, 1, 1), pb(kW, kH, 1, 1);
      drawFrameIndex(a, pa.planes());
      drawFrameIndex(b, pb.planes());
      std::vector<uint8_t> mixed(pa.y.size());
      for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = uint8_t((pa.y[i] + pb.y[i]) / 2);
      EXPECT_EQ(readFrameIndex(mixed.data(), kW, kW, kH), -1);
      // Contrast reduced to a third: every cell is too close to the threshold.
      for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = uint8_t(122 + (pa.y[i] - 122) / 3);
      EXPECT_EQ(readFrameIndex(mixed.data(), kW, kW, kH), -1);
      // Two thirds of the contrast still reads.
      for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = uint8_t(122 + (pa.y[i] - 122) * 2 / 3);
      EXPECT_EQ(readFrameIndex(mixed.data(), kW, kW, kH), a);
    }
  }
}

TEST(FrameIndexCode, PlainPicturesShowNoIndex) {
  constexpr uint8_t kLevels[] = {0, 16, 122, 128, 235, 255};
  std::vector<uint8_t> plane(64 * 48);
  for (uint8_t level : kLevels) {
    SCOPED_TRACE(int(level));
    std::fill(plane.begin(), plane.end(), level);
    EXPECT_EQ(readFrameIndex(plane.data(), 64, 64, 48), -1);
  }
  EXPECT_EQ(readFrameIndex(nullptr, 64, 64, 48), -1);
  EXPECT_EQ(readFrameIndex(plane.data(), 4, 4, 4), -1);  // fewer pixels than cells
}

TEST(FrameIndexCode, ColoursArePerCellAndIndependentOfTheIndex) {
  // Two indices that differ in cell 0: same chroma there, different luma.
  const Yuv a = frameIndexPixel(0, 1, 1, 50, 40), b = frameIndexPixel(1, 1, 1, 50, 40);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.v, b.v);
  EXPECT_NE(a.y, b.y);
  // Every cell's colour stays inside the RGB gamut for both lumas (no clamping), so a colour
  // check on a decoded picture knows what to expect.
  for (int row = 0; row < kCodeRows; ++row) {
    for (int column = 0; column < kCodeColumns; ++column) {
      for (uint8_t luma : {kCodeLumaSet, kCodeLumaClear}) {
        Yuv s = frameIndexPixel(0, column * 10 + 5, row * 10 + 5, kCodeColumns * 10, kCodeRows * 10);
        s.y = luma;
        const double y = 1.164383 * (s.y - 16.0), u = s.u - 128.0, v = s.v - 128.0;
        for (double c : {y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u}) {
          EXPECT_GE(c, 0.0);
          EXPECT_LE(c, 255.0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellara::synth

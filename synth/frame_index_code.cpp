// Frame-index code: cell words, drawing and reading back.
#include "synth/frame_index_code.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vellara::synth {
namespace {

constexpr int kDataBits = 16;
constexpr int kCheckBits = kCodeCells - kDataBits;
static_assert(kCheckBits == 8, "the check is a CRC-8");
// Constant folded into the check so that the all-clear word (a black frame) is invalid.
constexpr uint32_t kCheckSalt = 0xA5;

// CRC-8 (x^8 + x^2 + x + 1) of the 16 data bits: detects every error of up to two cells.
uint32_t check8(uint32_t data) {
  uint32_t crc = 0;
  for (int bit = kDataBits - 1; bit >= 0; --bit) {
    const uint32_t in = ((data >> bit) & 1u) ^ ((crc >> 7) & 1u);
    crc = ((crc << 1) & 0xFFu) ^ (in ? 0x07u : 0u);
  }
  return crc ^ kCheckSalt;
}

// Chroma of each cell: a small table of mild colours, kept inside the RGB gamut for both lumas.
constexpr uint8_t kCellU[kCodeCells] = {108, 148, 128, 112, 144, 128, 108, 148, 140, 116, 128, 136,
                                        148, 108, 116, 140, 128, 112, 144, 128, 148, 108, 120, 128};
constexpr uint8_t kCellV[kCodeCells] = {128, 128, 104, 152, 110, 146, 146, 110, 116, 140, 120, 136,
                                        152, 104, 140, 116, 128, 146, 110, 152, 128, 104, 136, 120};

}  // namespace

uint32_t codeWord(int index) {
  const uint32_t data = uint32_t(index) & 0xFFFFu;
  return data | (check8(data) << kDataBits);
}

int indexOfCodeWord(uint32_t word) {
  const uint32_t data = word & 0xFFFFu;
  if (((word >> kDataBits) & 0xFFu) != check8(data) || (word >> kCodeCells) != 0) return -1;
  return int(data);
}

bool cellIsSet(uint32_t word, int column, int row) { return (word >> (row * kCodeColumns + column)) & 1u; }

int readCode(const std::function<double(double, double, double, double)>& meanLuma) {
  const double threshold = 0.5 * (kCodeLumaSet + kCodeLumaClear);
  uint32_t word = 0;
  for (int row = 0; row < kCodeRows; ++row) {
    for (int column = 0; column < kCodeColumns; ++column) {
      // The middle half of each cell: away from the ringing and blur at cell edges.
      const double s0 = (column + 0.25) / kCodeColumns, s1 = (column + 0.75) / kCodeColumns;
      const double t0 = (row + 0.25) / kCodeRows, t1 = (row + 0.75) / kCodeRows;
      const double mean = meanLuma(s0, t0, s1, t1);
      if (!std::isfinite(mean) || std::abs(mean - threshold) < kCodeLumaMargin) return -1;
      if (mean > threshold) word |= 1u << (row * kCodeColumns + column);
    }
  }
  return indexOfCodeWord(word);
}

int cellColumn(int x, int width) { return int((int64_t(x) * kCodeColumns) / width); }
int cellRow(int y, int height) { return int((int64_t(y) * kCodeRows) / height); }

namespace {

Yuv pixelOfWord(uint32_t word, int x, int y, int width, int height) {
  const int column = cellColumn(x, width), row = cellRow(y, height);
  const int cell = row * kCodeColumns + column;
  return {cellIsSet(word, column, row) ? kCodeLumaSet : kCodeLumaClear, kCellU[cell], kCellV[cell]};
}

}  // namespace

Yuv frameIndexPixel(int index, int x, int y, int width, int height) {
  return pixelOfWord(codeWord(index), x, y, width, height);
}

void drawFrameIndex(int index, const YuvPlanes& p) {
  const uint32_t word = codeWord(index);
  // Rows within one cell row are equal: build each plane's row once per cell row and copy it.
  auto fillPlane = [&](int plane, int w, int h, int shiftX, int shiftY) {
    std::vector<uint8_t> row(size_t(std::max(w, 1)));
    int builtFor = -1;
    for (int y = 0; y < h; ++y) {
      const int cellRowHere = cellRow(y << shiftY, p.height);
      if (cellRowHere != builtFor) {
        for (int x = 0; x < w; ++x) {
          const Yuv s = pixelOfWord(word, x << shiftX, y << shiftY, p.width, p.height);
          row[size_t(x)] = plane == 0 ? s.y : plane == 1 ? s.u : s.v;
        }
        builtFor = cellRowHere;
      }
      std::copy_n(row.data(), w, p.data[plane] + y * p.stride[plane]);
    }
  };
  fillPlane(0, p.width, p.height, 0, 0);
  fillPlane(1, p.chromaWidth(), p.chromaHeight(), p.chromaShiftX, p.chromaShiftY);
  fillPlane(2, p.chromaWidth(), p.chromaHeight(), p.chromaShiftX, p.chromaShiftY);
}

int readFrameIndex(const uint8_t* luma, std::ptrdiff_t stride, int width, int height) {
  if (!luma || width < kCodeColumns || height < kCodeRows) return -1;
  return readCode([&](double s0, double t0, double s1, double t1) {
    const int x0 = std::clamp(int(std::floor(s0 * width)), 0, width - 1);
    const int x1 = std::clamp(int(std::ceil(s1 * width)), x0 + 1, width);
    const int y0 = std::clamp(int(std::floor(t0 * height)), 0, height - 1);
    const int y1 = std::clamp(int(std::ceil(t1 * height)), y0 + 1, height);
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += luma[y * stride + x];
    return sum / (double(x1 - x0) * double(y1 - y0));
  });
}

}  // namespace vellara::synth

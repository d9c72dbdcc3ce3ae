// The frame-index code: a frame's index drawn as a grid of large light and dark cells, so that it
// survives lossy compression and resampling, and read back from a decoded luma plane.
// 16 bits of index plus an 8-bit check, and every cell must be clearly light or dark: a black,
// white, blended or unrelated picture reads as "no index".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "synth/picture.h"

namespace vellara::synth {

constexpr int kCodeColumns = 6;
constexpr int kCodeRows = 4;
constexpr int kCodeCells = kCodeColumns * kCodeRows;
constexpr int kMaxCodedIndex = 65535;
// Luma of a set and a clear cell (limited range); reading thresholds halfway between them and
// refuses a cell whose mean lies within kCodeLumaMargin of that.
constexpr uint8_t kCodeLumaSet = 188;
constexpr uint8_t kCodeLumaClear = 56;
constexpr int kCodeLumaMargin = 24;

// The 24-bit cell word of an index in [0, kMaxCodedIndex]: bit (row * kCodeColumns + column) is
// the cell at that column and row.
uint32_t codeWord(int index);
// The index a cell word stands for, or -1 when its check bits disagree.
int indexOfCodeWord(uint32_t word);
bool cellIsSet(uint32_t word, int column, int row);

// Reads a code laid out over some region: meanLuma(s0, t0, s1, t1) returns the mean luma of the
// part of the region between fractions s0..s1 across and t0..t1 down (each in [0, 1]).
// Returns the index, or -1 when no valid code is seen.
int readCode(const std::function<double(double s0, double t0, double s1, double t1)>& meanLuma);

// ---- The full-frame layout used by frame-index videos: the grid covers the whole picture. ----

// Column and row of the cell that holds pixel (x, y) of a width x height picture.
int cellColumn(int x, int width);
int cellRow(int y, int height);
// The Y'CbCr sample at pixel (x, y) of frame `index` (chroma differs per cell, not per bit, so
// that a colour check knows what to expect independently of the index).
Yuv frameIndexPixel(int index, int x, int y, int width, int height);
// Fills planes of any chroma subsampling with frame `index`.
void drawFrameIndex(int index, const YuvPlanes& planes);
// Reads the index of a frame-index picture from its luma plane (row 0 at the top, `stride` bytes
// between rows). Returns -1 when the picture shows no valid code.
int readFrameIndex(const uint8_t* luma, std::ptrdiff_t stride, int width, int height);

}  // namespace vellara::synth

// The taps' encodings for the planes they are read from: a camera's taps moved from one
// layout into another, a seam's taps as 16-bit steps, and runs' taps as windows.
#pragma once

#include <cstdint>
#include <vector>

#include "render/cpu/sample_map.h"

namespace vellara::cpu {

// Puts every camera's taps of one plane band from layout from[c] into to[c] (one entry per
// camera each); the positions they name stay the same.
void relayoutTaps(PlaneBand& band, const std::vector<TapLayout>& from, const std::vector<TapLayout>& to);

// One camera's n taps as steps (the first 0, then each tap less the one before): false when a
// tap lies beyond `limit` (wideTapLimit of its plane) or a step does not fit 16 bits.
bool tapSteps(const uint32_t* taps, int n, long long limit, int16_t* steps);

// Remakes the steps of every Seam run of a band that has no windows and whose two cameras'
// taps all pass tapSteps, each with its camera's limit (-1: none of its runs); the other runs
// get none.
void buildSeamSteps(PlaneBand& band, const std::vector<long long>& limits);

// One camera's n taps (in layout l, whose stride is positive) as windowCount(n) windows: false
// when eight of them lie in more than three rows or further apart than a window holds, or a
// window cannot start at or before `limit` (windowTapLimit of its plane).
bool tapWindows(const uint32_t* taps, int n, const TapLayout& l, long long limit, TapWindow* windows);

// Remakes the windows of every Copy and Seam run of a band whose cameras' taps all pass
// tapWindows, each with its camera's layout and limit (-1: none of its runs); the other runs
// get none.
void buildRunWindows(PlaneBand& band, const std::vector<TapLayout>& layouts, const std::vector<long long>& limits);

}  // namespace vellara::cpu

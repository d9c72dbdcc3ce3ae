// The gains the CPU renderer applies, per camera and colour channel, and the Y'CbCr
// corrections they make. Process-wide like the rest of the library's settings; set and
// read on the thread that renders.
#pragma once

#include <cstdint>
#include <vector>

#include "exposure/linear_light.h"

namespace vellara {

// Stores 3 gains per camera (R, G, B, camera after camera); null or a count of 0 sets
// every gain back to 1. False, and nothing changed, for a count that is negative or not a
// multiple of 3, or a gain that is not a finite positive number.
bool setCameraGains(const float* gains, int32_t count);

// The stored gains (empty: every gain 1).
const std::vector<float>& cameraGains();

// The correction of camera i: the identity for a camera without stored gains.
YcbcrCorrection cameraCorrection(int32_t camera);

// True when some stored gain differs from 1.
bool anyCameraGain();

}  // namespace vellara

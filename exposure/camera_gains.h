// The gains the CPU renderer applies, per camera and colour channel, and the Y'CbCr
// corrections they make, worked out once when the gains are set rather than every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "exposure/linear_light.h"

namespace vellara {

class CameraGains {
public:
    // Stores 3 gains per camera (R, G, B, camera after camera); null or a count of 0 sets
    // every gain back to 1. False, and nothing changed, for a count that is negative or not a
    // multiple of 3, or a gain that is not a finite positive number.
    bool set(const float* gains, int32_t count);

    // The stored gains (empty: every gain 1).
    const std::vector<float>& values() const { return stored_; }

    // The correction of camera i: the identity for a camera without stored gains.
    YcbcrCorrection correction(int32_t camera) const;

    // True when some stored gain differs from 1.
    bool any() const;

private:
    std::vector<float> stored_;
    std::vector<YcbcrCorrection> corrections_;
};

}  // namespace vellara

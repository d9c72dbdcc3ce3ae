// One vector of gains and the corrections derived from it when it is set.
#include "exposure/camera_gains.h"

#include <cmath>

namespace vellara {

// All checks and all derivation finish on local vectors before either member changes, so a false
// return leaves the earlier gains and corrections intact and still matching each other.
bool CameraGains::set(const float* gains, int32_t count) {
    if (gains == nullptr || count == 0) {
        stored_.clear();
        corrections_.clear();
        return true;
    }
    if (count < 0 || count % 3 != 0) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(gains[i]) || !(gains[i] > 0.0f)) return false;
    std::vector<float> stored(gains, gains + count);
    std::vector<YcbcrCorrection> corrections(size_t(count / 3));
    for (size_t c = 0; c < corrections.size(); ++c)
        corrections[c] = correctionForGains({stored[3 * c], stored[3 * c + 1], stored[3 * c + 2]});
    stored_ = std::move(stored);
    corrections_ = std::move(corrections);
    return true;
}

YcbcrCorrection CameraGains::correction(int32_t camera) const {
    // An index past the end, which after a reset means every index, gets a default-constructed
    // correction, whose matrix is the identity and whose offset is zero.
    if (camera < 0 || size_t(camera) >= corrections_.size()) return YcbcrCorrection{};
    return corrections_[size_t(camera)];
}

bool CameraGains::any() const {
    // Exact comparison: a gain of 1.0001 counts as a change, while an empty list gives false.
    for (float g : stored_)
        if (g != 1.0f) return true;
    return false;
}

}  // namespace vellara

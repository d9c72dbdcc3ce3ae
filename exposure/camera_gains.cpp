// One vector of gains and the corrections derived from it when it is set.
#include "exposure/camera_gains.h"

#include <cmath>

namespace vellara {
namespace {

// Keeps the gains and one derived Y'CbCr map per camera as two vectors that change together, so a
// reader gets a ready map without recomputing it. New gains are checked in full before either
// vector is touched.
std::vector<float> stored;
std::vector<YcbcrCorrection> corrections;

}  // namespace

bool setCameraGains(const float* gains, int32_t count) {
    // Tested before the count is validated, so a null pointer resets the gains even with a
    // negative count.
    if (gains == nullptr || count == 0) {
        stored.clear();
        corrections.clear();
        return true;
    }
    if (count < 0 || count % 3 != 0) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(gains[i]) || !(gains[i] > 0.0f)) return false;
    stored.assign(gains, gains + count);
    corrections.resize(size_t(count / 3));
    for (size_t c = 0; c < corrections.size(); ++c)
        corrections[c] = correctionForGains({stored[3 * c], stored[3 * c + 1], stored[3 * c + 2]});
    return true;
}

const std::vector<float>& cameraGains() { return stored; }

YcbcrCorrection cameraCorrection(int32_t camera) {
    if (camera < 0 || size_t(camera) >= corrections.size()) return YcbcrCorrection{};
    return corrections[size_t(camera)];
}

bool anyCameraGain() {
    for (float g : stored)
        if (g != 1.0f) return true;
    return false;
}

}  // namespace vellara

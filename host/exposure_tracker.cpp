// A bounded first-order follower per gain, and the summary's words.
#include "host/exposure_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellara::host {

// Smooths the colour gains of a clip so that a jump in the estimates reaches the picture
// gradually. An estimate only replaces target_; next() moves applied_ towards it once per frame
// and widens low_ and high_, which summary() reports. start() has to come before the first next(),
// since it overwrites the gains and their range together.
std::vector<double> spreadTimes(double clipSeconds) {
    if (!(clipSeconds > 0) || !std::isfinite(clipSeconds)) return {0.0};
    std::vector<double> times;
    // The end of the clip is left out: 16 seconds give 0, 2, 4 and so on up to 14.
    for (int k = 0; k < kSpreadFrames; ++k) times.push_back(clipSeconds * k / kSpreadFrames);
    return times;
}

ExposureTracker::ExposureTracker(ExposureMode mode, int32_t cameras)
    : mode_(mode), applied_(size_t(std::max(cameras, 0)) * 3, 1.0f), target_(applied_),
      low_(applied_), high_(applied_) {}

void ExposureTracker::start(const std::vector<float>& gains) {
    // A list of the wrong length is ignored, which leaves the neutral gains of 1.0 in place.
    if (mode_ == ExposureMode::Off || gains.size() != applied_.size()) return;
    applied_ = target_ = low_ = high_ = gains;
}

bool ExposureTracker::wantsEstimate(int64_t frame) const {
    return mode_ == ExposureMode::Auto && frame > 0 && frame % kEstimateEvery == 0;
}

void ExposureTracker::setTarget(const std::vector<float>& estimate) {
    if (mode_ == ExposureMode::Auto && estimate.size() == target_.size()) target_ = estimate;
}

const std::vector<float>& ExposureTracker::next() {
    // The counter rises in all modes, and the first call skips the move so that frame 0 gets the
    // start gains unchanged.
    if (frames_++ > 0 && mode_ == ExposureMode::Auto) {
        for (size_t i = 0; i < applied_.size(); ++i) {
            const double g = applied_[i], limit = kMaxStep * g;
            // From 1.0 towards 1.1 the follow rate asks for 0.035, but the limit allows 0.005,
            // giving 1.005; towards 1.01 the step is 0.0035 and the limit does not act.
            const double move = std::clamp((target_[i] - g) * kFollowRate, -limit, limit);
            applied_[i] = float(g + move);
            low_[i] = std::min(low_[i], applied_[i]);
            high_[i] = std::max(high_[i], applied_[i]);
        }
    }
    return applied_;
}

std::string ExposureTracker::summary() const {
    if (mode_ == ExposureMode::Off) return "exposure off";
    std::string text = std::string("exposure ") + std::string(exposureModeName(mode_)) + ", gains R/G/B:";
    char buf[96];
    for (size_t c = 0; c + 2 < applied_.size(); c += 3) {
        std::snprintf(buf, sizeof buf, " %zu: %.3f/%.3f/%.3f", c / 3, applied_[c], applied_[c + 1],
                      applied_[c + 2]);
        text += buf;
        if (mode_ == ExposureMode::Auto) {
            // The range covers the three channels of a camera together, not each one.
            const float lo = std::min({low_[c], low_[c + 1], low_[c + 2]});
            const float hi = std::max({high_[c], high_[c + 1], high_[c + 2]});
            std::snprintf(buf, sizeof buf, " (%.3f-%.3f over the clip)", lo, hi);
            text += buf;
        }
    }
    return text;
}

}  // namespace vellara::host

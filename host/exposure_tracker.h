// Exposure gains through a clip: where to estimate them, and how the gains the renderer
// applies follow the estimates without flicker. The applied gains move towards the latest
// estimate by 35% of the gap a frame, and never by more than kMaxStep of their value
// from one frame to the next; fixed and off never move after the start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/publish_options.h"

namespace vellara::host {

inline constexpr double kMaxStep = 0.005;      // relative change of a gain per frame, at most
inline constexpr double kFollowRate = 0.35;    // fraction of the gap closed per frame
inline constexpr int64_t kEstimateEvery = 3;   // auto: frames between estimates
inline constexpr int kSpreadFrames = 8;        // sets read over the clip before the first frame

// Output times (seconds from the first output frame) of the sets read before the first
// frame: kSpreadFrames spread evenly over [0, clipSeconds), the first at 0; one at 0 for a
// clip of unknown or no length.
std::vector<double> spreadTimes(double clipSeconds);

class ExposureTracker {
public:
    ExposureTracker(ExposureMode mode, int32_t cameras);

    // The gains of the first frame (3 per camera); auto starts from them and follows later
    // estimates, fixed keeps them, off ignores them.
    void start(const std::vector<float>& gains);
    // Whether output frame `frame` should be estimated from (auto only, every kEstimateEvery
    // frames after the first).
    bool wantsEstimate(int64_t frame) const;
    void setTarget(const std::vector<float>& estimate);
    // The gains for the next frame; the first call gives the start gains.
    const std::vector<float>& next();

    // "gains R/G/B per camera ..." for the summary, with the range over the clip for auto.
    std::string summary() const;
    // The gains the next call of next() starts from (the start gains before the first frame).
    const std::vector<float>& current() const { return applied_; }
    float lowest(size_t i) const { return low_[i]; }
    float highest(size_t i) const { return high_[i]; }

private:
    ExposureMode mode_;
    std::vector<float> applied_, target_, low_, high_;
    int64_t frames_ = 0;
};

}  // namespace vellara::host

// Demo rig numbers.
#include "host/demo_rig.h"

#include <algorithm>
#include <cmath>

namespace vellara::host {

std::vector<double> demoStartTimes(int32_t cameras, double seconds) {
    std::vector<double> starts;
    if (cameras <= 0) return starts;
    const auto spread = static_cast<int64_t>(std::floor(0.15 * seconds * kDemoOffsetRate));
    // A fixed scramble of the cameras (7 is prime to every count up to 12), so that the
    // latest camera is not simply the last one, and an odd sample count on every step so
    // that no two offsets are equal or round to a common frame.
    for (int32_t i = 0; i < cameras; ++i) {
        const int64_t rank = (static_cast<int64_t>(i) * 7) % cameras;
        const int64_t samples =
            cameras == 1 ? 0 : (spread * rank) / (cameras - 1) - ((rank * 37) % 101);
        starts.push_back(static_cast<double>(std::max<int64_t>(samples, 0)) / kDemoOffsetRate);
    }
    return starts;
}

std::vector<double> shiftsForStartTimes(const std::vector<double>& startTimes) {
    std::vector<double> shifts;
    if (startTimes.empty()) return shifts;
    const double latest = *std::max_element(startTimes.begin(), startTimes.end());
    for (double s : startTimes) shifts.push_back(latest - s);
    return shifts;
}

int32_t commonWholeSeconds(const std::vector<double>& startTimes, double seconds) {
    if (startTimes.empty()) return 0;
    const auto [lo, hi] = std::minmax_element(startTimes.begin(), startTimes.end());
    return static_cast<int32_t>(std::floor(seconds - (*hi - *lo)));
}

FrameSize demoOutputSize(int32_t cameraSize) {
    const int32_t height = std::min(2048, 2 * (cameraSize / 2));
    return {2 * height, height};
}

}  // namespace vellara::host

// Demo rig numbers.
#include "host/demo_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/sound_sync.h"

namespace vellara::host {

// Turns the recording starts planted in the demo rig into skips, frame numbers and an output size,
// and sets planted skips against recovered ones in whole samples at kSyncAnalysisRate.
float demoSyncSeconds(double seconds) { return static_cast<float>(seconds); }

std::vector<int64_t> plantedShiftSamples(const std::vector<int64_t>& startSamples) {
    std::vector<int64_t> shifts;
    if (startSamples.empty()) return shifts;
    const int64_t latest = *std::max_element(startSamples.begin(), startSamples.end());
    // The camera that started last skips nothing and no shift is negative: starts of 0, 800 and
    // 300 give 800, 0 and 500.
    for (int64_t s : startSamples) shifts.push_back(latest - s);
    return shifts;
}

int64_t worldFrameIndex(int64_t startSamples, double frameRate) {
    // 1413 samples at 30 frames a second are 5.3 frames, so the panel starts at 5.
    return std::llround(static_cast<double>(startSamples) * frameRate / kSyncAnalysisRate);
}

std::string offsetReportLine(int camera, int64_t plantedSamples, float foundSeconds) {
    const long found = shiftInSamples(foundSeconds);
    const long off = std::labs(found - static_cast<long>(plantedSamples));
    char buf[200];
    std::snprintf(buf, sizeof buf, "camera %d: planted %.6f s (%lld samples), found %.6f s (%ld samples): ",
                  camera, static_cast<double>(plantedSamples) / kSyncAnalysisRate,
                  static_cast<long long>(plantedSamples), static_cast<double>(foundSeconds), found);
    std::string line = buf;
    if (off == 0) return line + "exact";
    return line + "off by " + std::to_string(off) + (off == 1 ? " sample" : " samples");
}

FrameSize demoOutputSize(int32_t cameraSize) {
    // Halving and doubling drops an odd last pixel: 641 gives a height of 640 and a width of 1280.
    const int32_t height = std::min(2048, 2 * (cameraSize / 2));
    return {2 * height, height};
}

}  // namespace vellara::host

// One pass of the library's audio synchronisation over a list of inputs: the pass result and
// every input's shift. The media platform must have been started.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vellara::host {

// The syncer's sample rate while it resamples: shifts are whole samples at this rate.
constexpr int kSyncAnalysisRate = 8000;

struct SyncOutcome {
    int32_t result = 103;
    std::vector<float> shifts;  // seconds to skip at each input's start
};

// `paths` must be valid UTF-8 (checked by the caller).
SyncOutcome synchroniseSound(const std::vector<std::string>& paths, float seconds);

// The shift in whole samples at the analysis rate.
inline long shiftInSamples(float seconds) {
    return std::lround(static_cast<double>(seconds) * kSyncAnalysisRate);
}

}  // namespace vellara::host

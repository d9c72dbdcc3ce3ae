// The built-in demo rig's numbers: how late each camera starts recording, the output size
// and how much sound the synchronisation compares. Pure, so that the planted offsets are
// known to stay inside what the estimate can find.
#pragma once

#include <cstdint>
#include <vector>

#include "host/stitch_options.h"

namespace vellara::host {

// The analysis rate of the syncer: planted offsets are whole samples at this rate.
constexpr int kDemoOffsetRate = 8000;

// The world time (seconds) at which camera i starts recording: 0 for one camera and
// different, irregular multiples of 1/8000 s for the others, spread over at most 15% of the
// recording, so that every offset stays below 0.4 x the whole seconds of common sound.
std::vector<double> demoStartTimes(int32_t cameras, double seconds);

// The seconds each input must skip so that all start at the same instant: the latest start
// minus its own.
std::vector<double> shiftsForStartTimes(const std::vector<double>& startTimes);

// The whole seconds of sound that all inputs of `seconds` each share, given their starts.
int32_t commonWholeSeconds(const std::vector<double>& startTimes, double seconds);

// The demo's output: a mono 2:1 panorama as high as a camera picture (even, at most 2048),
// which keeps about the cameras' own resolution at the horizon for a lens of about 180°.
FrameSize demoOutputSize(int32_t cameraSize);

}  // namespace vellara::host

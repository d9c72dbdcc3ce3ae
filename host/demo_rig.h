// The built-in demo rig's numbers: the output size, the shifts that the planted recording
// starts ask for, and the report that compares them with the recovered ones. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/stitch_options.h"

namespace vellara::host {

// The seconds of sound the demo's synchronisation compares: the whole recording.
float demoSyncSeconds(double seconds);

// Per camera, how many samples (at 8000 Hz) it must skip so that all start together: the
// latest recording start minus its own.
std::vector<int64_t> plantedShiftSamples(const std::vector<int64_t>& startSamples);

// The frame index a camera's panel starts counting from, so that panels of cameras that
// started at different moments show the same number for the same instant.
int64_t worldFrameIndex(int64_t startSamples, double frameRate);

// "camera 2: planted 0.176625 s (1413 samples), found 0.176625 s (1413 samples): exact"
// or "... off by 3 samples".
std::string offsetReportLine(int camera, int64_t plantedSamples, float foundSeconds);

// The demo's output: a mono 2:1 panorama as high as a camera picture (even, at most 2048),
// which keeps about the cameras' own resolution at the horizon for a lens of about 180°.
FrameSize demoOutputSize(int32_t cameraSize);

}  // namespace vellara::host

// How one stitch takes part in a job split into segments: the planning step's record of the
// whole job, and a segment's request, narrowed to its frames by the job's plan.
#pragma once

#include <string>
#include <vector>

#include "host/frame_plan.h"
#include "host/renderer_choice.h"
#include "host/requests.h"
#include "host/segments.h"

namespace vellara::host {

// Fills in the job from a stitch planned up to its first frame: `total` output frames (-1
// when the inputs' length is unknown), the sound of `soundPath` ("" for none) from the time
// of the picture its input shows first. Returns an exit code, printing why it failed.
int fillJobPlan(const StitchRequest& request, const FramePlan& plan, Renderer renderer, int64_t total,
                const std::string& soundPath, float soundFirstTime,
                const std::vector<float>& shifts, JobPlan& job);

// Gains of 3 per camera as the job file holds them (one R, G, B triple per camera), and back.
std::vector<std::vector<float>> gainsPerCamera(const std::vector<float>& gains);
std::vector<float> flatGains(const std::vector<std::vector<float>>& perCamera);

// A segment's inputs must hold its last frame (they are the job's inputs); returns an exit
// code, printing why not. Nothing to check for a whole stitch.
int segmentLengthCheck(const StitchRequest& request, const FramePlan& plan, int64_t limit);

// Why a segment's request does not fit its job, or "" when it does.
std::string segmentMismatch(const StitchRequest& request, const JobPlan& job);

// The request that stitches only segment K of the job in request.jobFile: its frames,
// the job's shifts, no sound. Returns an exit code, printing why it failed.
int segmentRequest(const StitchRequest& request, StitchRequest& segment);

// The stitch options and inputs every segment of the job runs with: the picture's settings
// as checked (size resolved, paths as given) and the job's renderer, without the output, the
// length, the sound and --sync, which the job's plan sets.
std::vector<std::string> segmentStitchArguments(const StitchRequest& request, const JobPlan& job);

}  // namespace vellara::host

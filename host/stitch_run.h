// The whole road from camera videos to a panorama: `stitch` writes a video, `preview` one
// stitched frame as a PNG. Both return the program's exit code and print what went wrong.
#pragma once

#include "host/requests.h"
#include "host/segments.h"

namespace vellara::host {

int runStitch(const StitchRequest& request);
// Everything a stitch does before its first frame (inputs, --sync, the rig, the frame plan)
// without writing one; fills in the job's plan instead, for a job split into segments.
int planStitch(const StitchRequest& request, JobPlan& plan);
int runPreview(const PreviewRequest& request);

}  // namespace vellara::host

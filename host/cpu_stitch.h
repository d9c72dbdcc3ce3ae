// The CPU road of `stitch` and `preview`: frame readers, the CPU renderer and the encoder's
// own pictures, with no GL context at all; `stitch` runs them as the overlapped pipeline.
#pragma once

#include "host/requests.h"
#include "host/segments.h"

namespace vellara::host {

// With `planOut`, only plans the stitch (up to its first frames) and fills in the job.
int runCpuStitch(const StitchRequest& request, JobPlan* planOut = nullptr);
int runCpuPreview(const PreviewRequest& request);

}  // namespace vellara::host

// The one road of `stitch` and `preview`, for either renderer: frame readers decode ahead on
// threads, the renderer draws, the encoder writes, with one summary and one way of ending.
#pragma once

#include "host/renderer_choice.h"
#include "host/requests.h"
#include "host/segments.h"

namespace vellara::host {

// With `planOut`, only plans the stitch (up to its first frames) and fills in the job.
int runStitchWith(Renderer renderer, const StitchRequest& request, JobPlan* planOut = nullptr);
int runPreviewWith(Renderer renderer, const PreviewRequest& request);

}  // namespace vellara::host

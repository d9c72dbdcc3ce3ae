// The one road of `stitch` and `preview`, for either renderer: frame readers decode ahead on
// threads, the renderer draws, the encoder writes, with one summary and one way of ending.
#pragma once

#include "host/plan_tag.h"
#include "host/renderer_choice.h"
#include "host/requests.h"
#include "host/segments.h"

namespace vellara::host {

// An output that a stitch left unfinished, to be continued: the request then starts at its
// frame `frames` (rig.firstOutputFrame), the first one it lacks.
struct ResumePoint {
    std::string output;
    PlanComment plan;    // read from its comment
    int64_t frames = 0;  // the whole pictures it holds
};

// With `planOut`, only plans the stitch (up to its first frames) and fills in the job. With
// `resume`, stitches the frames `resume->output` lacks beside it and joins the two into it.
int runStitchWith(Renderer renderer, const StitchRequest& request, JobPlan* planOut = nullptr,
                  const ResumePoint* resume = nullptr);
int runPreviewWith(Renderer renderer, const PreviewRequest& request);

}  // namespace vellara::host

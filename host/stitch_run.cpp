// The commands `stitch` and `preview`: the checks on the output, the publishing settings, the
// renderer `auto` chooses, and a job's segment, before the one road of host/stitch_driver.cpp.
#include "host/stitch_run.h"

#include <GL/gl.h>

#include <memory>
#include <optional>
#include <string>

#include "host/console.h"
#include "host/headless_gl.h"
#include "host/publish_session.h"
#include "host/renderer_choice.h"
#include "host/segment_run.h"
#include "host/stitch_driver.h"
#include "host/stitch_steps.h"

namespace vellara::host {
namespace {

// The renderer that draws: `auto` looks at the GL renderer of a context made for the purpose
// (and let go at once), so that a software GL leaves the CPU renderer to draw.
Renderer chooseRenderer(RendererChoice choice) {
    if (choice == RendererChoice::Cpu) return Renderer::Cpu;
    if (choice == RendererChoice::Gl) return Renderer::Gl;
    std::unique_ptr<HeadlessGlContext> probe = HeadlessGlContext::create();
    if (!probe) return Renderer::Cpu;
    const GLubyte* name = glGetString(GL_RENDERER);
    return resolveAuto(name ? std::optional<std::string>(reinterpret_cast<const char*>(name))
                            : std::nullopt);
}

// The whole stitch, or with `planOut` only its plan: everything up to the first frames in
// place, then the job's plan is filled in instead of writing frames.
int stitchOrPlan(const StitchRequest& req, JobPlan* planOut) {
    if (req.codec == Codec::H264 && !nameGivesVideoFile(req.output))
        return fail("the name " + req.output + " does not say what kind of video file to write: "
                    "end it in .mp4, .mkv or .mov",
                    kExitUsage);
    if (auto problem = outputPlaceProblem(req.output); !problem.empty()) return fail(problem);
    if (auto e = applyPublishSettings(req.rig.publish); !e.empty()) return fail(e);
    return runStitchWith(chooseRenderer(req.rig.renderer), req, planOut);
}

}  // namespace

int runStitch(const StitchRequest& request) {
    if (!request.segment) return stitchOrPlan(request, nullptr);
    StitchRequest segment;
    if (int code = segmentRequest(request, segment); code != kExitOk) return code;
    return stitchOrPlan(segment, nullptr);
}

int planStitch(const StitchRequest& request, JobPlan& plan) { return stitchOrPlan(request, &plan); }

int runPreview(const PreviewRequest& req) {
    if (auto problem = outputPlaceProblem(req.output); !problem.empty()) return fail(problem);
    if (auto e = applyPublishSettings(req.rig.publish); !e.empty()) return fail(e);
    return runPreviewWith(chooseRenderer(req.rig.renderer), req);
}

}  // namespace vellara::host

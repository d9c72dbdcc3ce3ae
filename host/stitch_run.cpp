// The commands `stitch` and `preview`: the checks on the output, the publishing settings, the
// renderer `auto` chooses, and a job's segment, before the one road of host/stitch_driver.cpp.
#include "host/stitch_run.h"

#include <GL/gl.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/VellaraEngine.h"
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
int stitchOrPlan(const StitchRequest& req, JobPlan* planOut, const ResumePoint* resume = nullptr) {
    if (req.codec == Codec::H264 && !nameGivesVideoFile(req.output))
        return fail("the name " + req.output + " does not say what kind of video file to write: "
                    "end it in .mp4, .mkv or .mov",
                    kExitUsage);
    if (auto problem = outputPlaceProblem(req.output); !problem.empty()) return fail(problem);
    if (auto e = applyPublishSettings(req.rig.publish); !e.empty()) return fail(e);
    return runStitchWith(chooseRenderer(req.rig.renderer), req, planOut, resume);
}

// --resume: the output read (packets only) before anything is built, so that a file that is
// not ours is refused at once; the rig then starts at the first frame it lacks.
int resumeStitch(const StitchRequest& req) {
    std::error_code ec;
    if (!std::filesystem::exists(req.output, ec)) {
        warn("--resume: " + req.output + " does not exist yet, so the stitch starts from its first frame");
        return stitchOrPlan(req, nullptr);
    }
    const std::string leftAlone = ", so it is left as it is";
    VellaraOutputProbe probe{};
    if (probeOutputFile(req.output.c_str(), &probe) != 0)
        return fail("--resume: " + req.output + " is not a video file that can be read" + leftAlone);
    const auto plan = parsePlanComment(probe.comment);
    if (!plan)
        return fail("--resume: " + req.output + " names no stitch plan in its comment: it was not written by "
                    "vellara stitch" + leftAlone);
    if (probe.frames == 0) {
        // Cut off before its first picture reached the disk: nothing to keep.
        warn("--resume: " + req.output + " holds no whole frame yet, so the stitch starts from its first frame");
        return stitchOrPlan(req, nullptr);
    }
    ResumePoint resume{req.output, *plan, std::min(probe.frames, plan->frames)};
    StitchRequest rest = req;
    // A complete file is told as such once its plan is checked; its last frame stands in.
    rest.rig.firstOutputFrame = plan->frames > 0 ? std::min(resume.frames, plan->frames - 1) : 0;
    return stitchOrPlan(rest, nullptr, &resume);
}

}  // namespace

int runStitch(const StitchRequest& request) {
    if (request.resume) return resumeStitch(request);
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

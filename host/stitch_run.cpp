// The GL road, with the exports in the order of a typical run: platform, decoders, optional
// audio synchronisation, engine and rig, the first frame of every input positioned at its
// start, then the encoder, and per output frame render, encode and the next input frames.
// `auto` chooses between it and the CPU road (host/cpu_stitch.cpp).
#include "host/stitch_run.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "api/VellaraEngine.h"
#include "host/console.h"
#include "host/cpu_stitch.h"
#include "host/frame_plan.h"
#include "host/headless_gl.h"
#include "host/interrupt.h"
#include "host/library_session.h"
#include "host/png_writer.h"
#include "host/progress.h"
#include "host/publish_session.h"
#include "host/renderer_choice.h"
#include "host/segment_run.h"
#include "host/stitch_steps.h"
#include "host/text_utf16.h"

namespace vellara::host {
namespace {

// Everything the frame loop needs once the rig stands.
struct Rig {
    LibrarySession session;
    std::vector<float> shifts;
    std::optional<FramePlan> plan;
    std::vector<uint32_t> textures;  // luma 0..n-1, chroma 0..n-1, the output texture
    std::vector<int64_t> shown;      // the frame each input shows now
    // Whether the input's reader stands right after the frame shown (false after the open's
    // frame 0 was kept: the read that told its texture names went past frame 1).
    std::vector<bool> inStep;
    std::vector<float> firstTimes;   // the decoder's time of each input's first frame shown
};

// The frame plan counts each input's time from its frame 0, as the shifts do; the decoder's
// clock starts with the file's earliest stream, so frame 0 lies later when the sound starts
// first.
float decoderTime(const InputInfo& in, double sinceFrameZero) {
    return static_cast<float>(in.firstFrameTime + sinceFrameZero);
}

// Shows in every input its frame nearest T_i = start + shift_i after its frame 0.
int positionFirstFrames(const RigRequest& req, Rig& rig, bool halfRate) {
    const auto& inputs = rig.session.inputs();
    const auto n = static_cast<int32_t>(inputs.size());
    const std::vector<InputTiming> timing = inputTimings(req, inputs, rig.shifts);
    rig.plan.emplace(timing, halfRate);
    rig.plan->startAt(req.firstOutputFrame);
    rig.textures.assign(2 * n + 1, 0);
    rig.shown.assign(n, 0);
    rig.inStep.assign(n, true);
    rig.firstTimes.assign(n, 0.0f);
    for (int32_t i = 0; i < n; ++i) {
        const int64_t frame = rig.plan->frameFor(i, 0);
        uint32_t chroma = 0;
        uint32_t luma = 0;
        if (firstFrameRead(frame) == FirstFrame::AsOpened) {
            // Frame 0 is in the textures since the open; this read only names them.
            luma = getNextFrame(i, &chroma, true);
            rig.inStep[i] = false;
            rig.firstTimes[i] = inputs[i].firstFrameTime;
        } else {
            luma = getFrameAt(i, decoderTime(inputs[i], getFrameAtTimeFor(frame, inputs[i].frameRate)), &chroma);
            rig.firstTimes[i] = getCurrTime(i);
            if (rig.firstTimes[i] == -1.0f) luma = 0;
        }
        if (luma == 0) return firstFrameFailure(req, inputs, rig.shifts, timing[i], i);
        rig.textures[i] = luma;
        rig.textures[n + i] = chroma;
        rig.shown[i] = frame;
    }
    rig.textures[2 * n] = rig.session.outputTexture();
    return kExitOk;
}

// The common part of stitch and preview: everything up to the first frames in place.
int buildRig(const RigRequest& req, Rig& rig, bool halfRate) {
    if (int code = checkRigFiles(req); code != kExitOk) return code;

    if (auto e = rig.session.createGlContext(); !e.empty()) return fail(e);
    if (auto e = rig.session.startMediaPlatform(); !e.empty()) return fail(e);
    if (auto e = rig.session.openDecoders(req.videos); !e.empty()) return fail(e);
    const auto& inputs = rig.session.inputs();
    warnIfRatesDiffer(inputs);
    if (int code = synchronise(req, rig.shifts); code != kExitOk) return code;

    if (auto e = rig.session.startEngine(req.size); !e.empty()) return fail(e);
    if (int code = loadProject(req); code != kExitOk) return code;

    return positionFirstFrames(req, rig, halfRate);
}

// Reads every input on to the frames of output frame j. False once some input has run out:
// the read that runs into the end still returns the last frame, with the time -1, and that
// frame is not drawn again.
bool advanceInputs(Rig& rig, int64_t j) {
    const auto n = rig.plan->inputCount();
    for (int32_t i = 0; i < n; ++i) {
        const int64_t target = rig.plan->frameFor(i, j);
        const Advance a = advanceBetween(rig.shown[i], target, rig.session.inputs()[i].frameRate,
                                         rig.inStep[i]);
        uint32_t chroma = 0;
        if (a.seek) {
            const uint32_t luma = getFrameAt(i, decoderTime(rig.session.inputs()[i], a.seekTime), &chroma);
            if (luma == 0 || getCurrTime(i) == -1.0f) return false;
            rig.textures[i] = luma;
            rig.textures[n + i] = chroma;
            rig.inStep[i] = true;
        }
        for (int64_t k = 0; !a.seek && k < a.skipped + (a.upload ? 1 : 0); ++k) {
            const bool skip = k < a.skipped;
            const uint32_t luma = getNextFrame(i, &chroma, skip);
            if (luma == 0 || getCurrTime(i) == -1.0f) return false;
            rig.textures[i] = luma;
            rig.textures[n + i] = chroma;
        }
        rig.shown[i] = target;
    }
    return true;
}

// setEncoderLayout and initEncoder, with the sound of `source` (or none) from the time of the
// picture that input shows first, so that picture and sound stay together.
int startEncoder(const StitchRequest& req, Rig& rig, int source) {
    const auto& inputs = rig.session.inputs();
    auto output = utf8ToUtf16(req.output);
    if (!output) return fail("the output path is not valid UTF-8");
    std::optional<std::u16string> soundPath;
    float soundStart = 0;
    if (source >= 0) {
        soundPath = utf8ToUtf16(inputs[source].path);
        soundStart = host::soundStart(source, rig.firstTimes);
    }
    // Players recognise a panorama by its spherical metadata; a flipped picture is not one,
    // and the library then writes none.
    setEncoderLayout(static_cast<int32_t>(req.rig.layout), req.rig.flip ? 1 : 0);
    const int32_t initResult =
        initEncoder(output->c_str(), req.rig.size.width, req.rig.size.height, req.halfRate ? 0 : 1,
                    static_cast<int32_t>(req.codec), soundPath ? soundPath->c_str() : nullptr,
                    soundStart, req.copyAudio);
    rig.session.encoderCreated();
    // The encoder says why on standard output; that line comes before this one.
    std::fflush(stdout);
    if (initResult != 0) return encoderStartFailure(req);
    return kExitOk;
}

struct FrameLoopResult {
    int64_t written = 0;
    int64_t failed = 0;  // frames the encoder could not write
    bool interrupted = false;
    double readTime = 0, renderTime = 0, encodeTime = 0, seconds = 0;
};

// Renders and encodes output frames until the limit, the end of the first input to run out,
// or Ctrl-C, reporting progress on standard error.
FrameLoopResult writeFrames(const StitchRequest& req, Rig& rig, int64_t limit, int64_t total) {
    installInterruptHandler();
    const float verticalScale = req.rig.flip ? -1.0f : 1.0f;
    ProgressReporter progress(stderr, isTerminal(stderr));
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    FrameLoopResult r;
    for (int64_t j = 0;; ++j) {
        if (interruptRequested()) {
            r.interrupted = true;
            break;
        }
        const double t0 = elapsed();
        eng_render(rig.textures.data(), static_cast<int32_t>(req.rig.layout), verticalScale);
        const double t1 = elapsed();
        const bool encoded = encode() == 1;
        const double t2 = elapsed();
        r.renderTime += t1 - t0;
        r.encodeTime += t2 - t1;
        // The encoder refuses every frame after a failed write (a full disk): stop here.
        if (!encoded) {
            ++r.failed;
            break;
        }
        ++r.written;
        progress.update(r.written, total, t2);
        if (limit > 0 && r.written >= limit) break;
        const bool more = advanceInputs(rig, j + 1);
        r.readTime += elapsed() - t2;
        if (!more) break;
    }
    progress.finish();
    r.seconds = elapsed();
    return r;
}

int runGlStitch(const StitchRequest& req, JobPlan* planOut) {
    Rig rig;
    if (int code = buildRig(req.rig, rig, req.halfRate); code != kExitOk) return code;
    int source = -1;
    if (int code = chooseSoundSource(req, rig.session.inputs(), source); code != kExitOk) return code;

    int64_t limit = -1, total = -1;
    if (int code = outputFrameCount(req, *rig.plan, limit, total); code != kExitOk) return code;
    if (planOut)
        return fillJobPlan(req, *rig.plan, Renderer::Gl, total, source >= 0 ? rig.session.inputs()[source].path : "",
                           soundStart(source, rig.firstTimes), rig.shifts, *planOut);
    if (int code = segmentLengthCheck(req, *rig.plan, limit); code != kExitOk) return code;

    if (int code = startEncoder(req, rig, source); code != kExitOk) return code;
    const FrameLoopResult r = writeFrames(req, rig, limit, total);
    // The summary's time includes finishing the file: the encoder may still hold frames.
    const auto finishing = std::chrono::steady_clock::now();
    const int32_t finished = rig.session.finalizeEncoder();
    if (r.failed > 0) return frameNotWritten(req.output, r.written);
    if (finished != 0) return fail("the output file " + req.output + " could not be completed");
    const double took =
        r.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - finishing).count();
    say(formatSummary(r.written, req.rig.size.width, req.rig.size.height, took, req.output,
                      rendererName(Renderer::Gl)));
    say(formatStageTimes(r.written, r.readTime, r.renderTime, r.encodeTime));
    say(ExposureSession(req.rig.publish.exposure, 0, false).summary());
    if (r.interrupted) {
        warn("interrupted: the output holds the frames written so far and is complete");
        return kExitInterrupted;
    }
    return kExitOk;
}

int runGlPreview(const PreviewRequest& req) {
    Rig rig;
    if (int code = buildRig(req.rig, rig, false); code != kExitOk) return code;
    const FrameSize size = req.rig.size;
    eng_render(rig.textures.data(), static_cast<int32_t>(req.rig.layout), req.rig.flip ? -1.0f : 1.0f);
    // The engine leaves its framebuffer bound with the output attached; its bottom row, the
    // first one read, holds the zenith, so the rows come out top first.
    std::vector<uint8_t> pixels(static_cast<size_t>(size.width) * size.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width, size.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    if (auto e = writePng(req.output, pixels.data(), size.width, size.height); !e.empty())
        return fail(e);
    say("wrote the stitched frame at " + secondsText(req.rig.start) + " (" + std::to_string(size.width) +
        "x" + std::to_string(size.height) + ") to " + req.output + " with the " +
        std::string(rendererName(Renderer::Gl)) + " renderer");
    return kExitOk;
}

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
    return chooseRenderer(req.rig.renderer) == Renderer::Cpu ? runCpuStitch(req, planOut)
                                                            : runGlStitch(req, planOut);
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
    return chooseRenderer(req.rig.renderer) == Renderer::Cpu ? runCpuPreview(req) : runGlPreview(req);
}

}  // namespace vellara::host

// The one road of `stitch` and `preview` for both renderers: every input in a frame reader
// slot, the rig loaded, every input's first frame found as the decoder pool would show it, and
// then, for `stitch`, decoding, rendering and encoding overlapped. The renderers differ in how
// the rig is made ready to draw and in the render stage alone: the CPU renderer draws into a
// picture the encoder lends; the GL renderer uploads the pictures, draws with eng_render where
// its context is current, and encode reads the frame back.
#include "host/stitch_driver.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api/VellaraEngine.h"
#include "host/console.h"
#include "host/disk_space.h"
#include "host/frame_pipeline.h"
#include "host/input_cursor.h"
#include "host/interrupt.h"
#include "host/library_session.h"
#include "host/png_writer.h"
#include "host/progress.h"
#include "host/publish_session.h"
#include "host/reader_pictures.h"
#include "host/segment_run.h"
#include "host/side_by_side.h"
#include "host/stitch_outcome.h"
#include "host/stitch_steps.h"
#include "host/text_utf16.h"
#include "host/thread_split.h"

namespace vellara::host {
namespace {

using Cursor = InputCursor<ReaderSource>;

// What both commands build before the first frame is drawn.
struct Rig {
    explicit Rig(Renderer r) : renderer(r) {}
    Renderer renderer;
    LibrarySession session;
    std::vector<float> shifts;
    std::optional<FramePlan> plan;
    std::vector<Cursor> cursors;
    std::vector<float> firstTimes;  // the time of each input's first picture
    std::optional<ExposureSession> exposure;  // the cameras' gains through the run
    // GL: the textures eng_render draws from; released before the session's context.
    std::optional<GlPictureTextures> textures;

    bool gl() const { return renderer == Renderer::Gl; }
};

// An output frame on its way to the encoder: the CPU renderer's picture in the encoder's
// memory, or a GL frame that encode has already read back and written.
struct OutputFrame {
    EncoderFrame picture;
    bool writtenByGl = false;
};

// Why the CPU renderer refused the output, in words; empty when it is ready.
std::string prepareProblem(int32_t code, FrameSize size) {
    const std::string wxh = std::to_string(size.width) + "x" + std::to_string(size.height);
    switch (code) {
    case 0: return {};
    case 2: return "the CPU renderer draws outputs of 2 to 16384 pixels on a side, not " + wxh;
    case 3:
        return "the CPU renderer's sample maps for a " + wxh +
               " output of this rig do not fit in memory: choose a smaller --size";
    default: return "the CPU renderer has no prepared rig to draw (result " + std::to_string(code) + ")";
    }
}

// Every input positioned on its first planned frame; the failures say which input and why.
// The times of an input's pictures count from its frame 0 (the cursor reads it first); the
// encoder's sound start counts from the file's earliest stream, firstFrameTime earlier.
int positionFirstFrames(const RigRequest& req, Rig& rig, bool halfRate) {
    const auto& inputs = rig.session.inputs();
    const std::vector<InputTiming> timing = inputTimings(req, inputs, rig.shifts);
    rig.plan.emplace(timing, halfRate);
    rig.plan->startAt(req.firstOutputFrame);
    rig.firstTimes.assign(inputs.size(), 0.0f);
    for (size_t i = 0; i < inputs.size(); ++i)
        rig.cursors.emplace_back(ReaderSource{static_cast<int32_t>(i)}, inputs[i].frameRate);
    // Each input finds its first frame on its own decoder, all at once; the first input in
    // order that has none is the one named.
    std::vector<char> found(inputs.size(), 0);
    sideBySide(inputs.size(), [&](size_t i) {
        Cursor& cursor = rig.cursors[i];
        ReadOutcome got = cursor.open();
        if (got.kind == ReadOutcome::Kind::Picture)
            got = cursor.first(rig.plan->frameFor(static_cast<int32_t>(i), 0));
        if (got.kind != ReadOutcome::Kind::Picture) return;
        PicturePtr shown;
        cursor.pictureFor(cursor.shown(), true, shown);
        rig.firstTimes[i] =
            static_cast<float>(inputs[i].firstFrameTime + (shown->picture.time - cursor.origin()));
        found[i] = 1;
    });
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!found[i]) return firstFrameFailure(req, inputs, rig.shifts, timing[i], i);
    return kExitOk;
}

// The renderer made ready to draw the loaded rig at the output's size: the engine with its
// output texture (whose size check comes before the load), or the CPU renderer's maps.
int loadRigToDraw(const RigRequest& req, Rig& rig, const ThreadSplit& threads) {
    if (rig.gl()) {
        if (auto e = rig.session.startEngine(req.size); !e.empty()) return fail(e);
        if (int code = loadProject(req); code != kExitOk) return code;
        rig.textures.emplace(static_cast<int32_t>(req.videos.size()), rig.session.outputTexture());
        return kExitOk;
    }
    rig.session.rigLoaded();
    if (int code = loadProject(req); code != kExitOk) return code;
    cpu_setThreads(threads.render);
    rig.session.cpuRendererPrepared();
    const int32_t prepared = cpu_prepare(req.size.width, req.size.height,
                                         static_cast<int32_t>(req.layout), req.flip ? -1.0f : 1.0f);
    if (auto problem = prepareProblem(prepared, req.size); !problem.empty()) return fail(problem);
    return kExitOk;
}

// Everything up to the first frames in place, with the checks and messages in one order for
// both renderers.
int buildRig(const RigRequest& req, Rig& rig, bool halfRate, const ThreadSplit& threads) {
    if (int code = checkRigFiles(req); code != kExitOk) return code;
    if (rig.gl())
        if (auto e = rig.session.createGlContext(); !e.empty()) return fail(e);
    if (auto e = rig.session.startMediaPlatform(); !e.empty()) return fail(e);
    setFrameReaderThreads(threads.decode);
    if (auto e = rig.session.openFrameReaders(req.videos); !e.empty()) return fail(e);
    warnIfRatesDiffer(rig.session.inputs());
    if (int code = synchronise(req, rig.shifts); code != kExitOk) return code;
    if (int code = loadRigToDraw(req, rig, threads); code != kExitOk) return code;
    // Only the CPU renderer applies gains; the GL road's summary says so.
    const auto cameras = rig.gl() ? 0 : static_cast<int32_t>(req.videos.size());
    rig.exposure.emplace(req.publish.exposure, cameras, !rig.gl());
    if (!rig.gl()) {
        // Before the first frames are found: the sets read over the clip move the readers.
        // A segment of a farm job applies the job's gains, so that no join steps in brightness.
        if (!req.publish.plannedGains.empty())
            rig.exposure->usePlanned(req.publish.plannedGains, req.publish.gainsSource);
        else
            rig.exposure->prepare(inputTimings(req, rig.session.inputs(), rig.shifts));
    }
    return positionFirstFrames(req, rig, halfRate);
}

// setEncoderLayout and initEncoderAtRate at input 0's frame rate, with the sound of `source`
// from the time of the first picture that input shows, so that picture and sound stay
// together. The CPU road also gives the encoder its share of the threads.
int startEncoder(const StitchRequest& req, Rig& rig, int source, int32_t threads, bool growing,
                 const std::string& comment) {
    const auto& inputs = rig.session.inputs();
    auto output = utf8ToUtf16(req.output);
    if (!output) return fail("the output path is not valid UTF-8");
    std::optional<std::u16string> soundPath;
    if (source >= 0) soundPath = utf8ToUtf16(inputs[source].path);
    if (!rig.gl()) setEncoderThreads(threads);
    // A stitch of its own writes a file that plays when cut off (a kill, a power cut) and is
    // made ordinary at the end; a farm's segment is simply run again instead.
    setEncoderGrowingFile(growing ? 1 : 0);
    // The plan's tag, read by a later --resume, also from a file that was cut off.
    if (setEncoderComment(comment.c_str()) != 1) return fail("out of memory");
    // Players recognise a panorama by its spherical metadata; a flipped picture is not one,
    // and the library then writes none.
    setEncoderLayout(static_cast<int32_t>(req.rig.layout), req.rig.flip ? 1 : 0);
    const int32_t initResult = initEncoderAtRate(
        output->c_str(), req.rig.size.width, req.rig.size.height, inputs[0].rateNumerator,
        inputs[0].rateDenominator, req.halfRate ? 0 : 1, static_cast<int32_t>(req.codec),
        soundPath ? soundPath->c_str() : nullptr, soundStart(source, rig.firstTimes), req.copyAudio);
    rig.session.encoderCreated();
    // The encoder says why in a line of its own (on standard error, with the library's other
    // lines); that line comes before this one.
    if (initResult != 0) return encoderStartFailure(req);
    return kExitOk;
}

// Before the first frame: a disk that cannot hold the output, by its bit rate, is said plainly;
// with --require-space that ends the stitch.
int spaceCheck(const StitchRequest& req, const InputInfo& first, int64_t total, bool sound, bool growing) {
    const double rate = double(first.rateNumerator) / first.rateDenominator / (req.halfRate ? 2 : 1);
    const OutputSpace need = estimateOutputSpace(req.codec, req.rig.size, rate, total, sound, growing);
    std::string folder = std::filesystem::path(req.output).parent_path().string();
    if (folder.empty()) folder = ".";
    const auto room = freeBytesIn(folder);
    const std::string shortfall = room ? spaceShortfall(need, *room, folder) : "";
    if (shortfall.empty()) return kExitOk;
    if (req.requireSpace) return fail(shortfall + " (--require-space)");
    warn(shortfall + "; the stitch goes on, and a full disk ends it with the frames written so far");
    return kExitOk;
}

using RenderStage = std::function<bool(const std::vector<PicturePtr>&, int64_t, OutputFrame&)>;

RenderStage renderStage(const RigRequest& req, Rig& rig) {
    if (rig.gl()) {
        const auto layout = static_cast<int32_t>(req.layout);
        const float verticalScale = req.flip ? -1.0f : 1.0f;
        return [&rig, layout, verticalScale](const std::vector<PicturePtr>& pictures, int64_t,
                                              OutputFrame& out) {
            if (!rig.textures->show(pictures)) return false;
            eng_render(rig.textures->names(), layout, verticalScale);
            // The encoder refuses every frame after a failed write (a full disk); the
            // encoding stage stops at the first refused one.
            out.writtenByGl = encode() == 1;
            return true;
        };
    }
    return [&rig](const std::vector<PicturePtr>& pictures, int64_t j, OutputFrame& out) {
        std::vector<VellaraPicture> inputs;
        for (const PicturePtr& p : pictures) inputs.push_back(p->picture);
        rig.exposure->beforeFrame(j, inputs.data());
        return out.picture.acquire() && cpu_render(inputs.data(), out.picture.picture()) == 1;
    };
}

PipelineReport writeFrames(const StitchRequest& req, Rig& rig, int64_t limit, int64_t total,
                           double& seconds) {
    const FramePlan& plan = *rig.plan;
    PipelineStages<HeldPicture, OutputFrame> stages;
    stages.inputs = plan.inputCount();
    stages.limit = limit;
    // GL draws and reads back where its context is current: on this thread.
    stages.renderOnCallingThread = rig.gl();
    stages.read = [&](int32_t i, int64_t j, PicturePtr& out) {
        const int64_t frame = plan.frameFor(i, j);
        return rig.cursors[i].pictureFor(frame, plan.frameFor(i, j + 1) == frame, out);
    };
    stages.render = renderStage(req.rig, rig);
    const bool gl = rig.gl();
    stages.encode = [gl](OutputFrame& frame, int64_t) {
        return gl ? frame.writtenByGl : frame.picture.encode();
    };
    stages.stopRequested = [] { return interruptRequested(); };
    ProgressReporter progress(stderr, isTerminal(stderr));
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    stages.written = [&](int64_t written) { progress.update(written, total, elapsed()); };
    installInterruptHandler();
    const PipelineReport report = runPipeline(stages);
    progress.finish();
    seconds = elapsed();
    return report;
}

// The summary of a run whose file was finished: frames, the stages' times, the gains and,
// for the CPU renderer, how the machine's threads were shared out.
void saySummary(const StitchRequest& req, const Rig& rig, const PipelineReport& r, double seconds,
                const ThreadSplit& threads) {
    say(formatSummary(r.encoded, req.rig.size.width, req.rig.size.height, seconds, req.output,
                      rendererName(rig.renderer)));
    // GL's rendering time includes encode's read-back and hand-over of each frame.
    const PipelineTimes times{r.decodeWork, r.renderWork, r.encodeWork,
                              r.decodeWait, r.renderWait, r.encodeWait};
    say(formatPipelineTimes(r.encoded, rig.plan->inputCount(), times));
    say(rig.exposure->summary());
    if (!rig.gl())
        say(formatThreadSplit(rig.plan->inputCount(), threads.decode, threads.render, threads.encode));
}

}  // namespace

namespace {

// The plan's tag of a whole stitch of `total` frames; "" when its length is unknown.
std::string planTagOf(const StitchRequest& req, const Rig& rig, Renderer renderer, int64_t total, int source,
                      double soundStart) {
    if (total <= 0) return {};
    JobPlan job;
    if (fillJobPlan(req, *rig.plan, renderer, total, source >= 0 ? rig.session.inputs()[source].path : "", 0,
                    rig.shifts, job) != kExitOk)
        return {};
    return formatPlanComment({planHash(req, job), total, soundStart});
}

// Joins the unfinished output's frames and the rest into it, the sound added once.
int joinResumed(const StitchRequest& req, const Rig& rig, const ResumePoint& resume, const std::string& rest,
                int64_t restFrames, int source, const std::string& comment, double& seconds) {
    const auto started = std::chrono::steady_clock::now();
    VellaraResume job{};
    job.interrupted = resume.output.c_str();
    job.frames = resume.frames;
    job.rest = rest.c_str();
    job.restFrames = restFrames;
    job.width = req.rig.size.width;
    job.height = req.rig.size.height;
    job.frameRate = rig.plan->outputRate();
    const std::string sound = source >= 0 ? rig.session.inputs()[source].path : "";
    if (!sound.empty()) {
        job.soundPath = sound.c_str();
        job.soundStart = std::max(0.0, resume.plan.soundStart);
        job.copySound = req.copyAudio ? 1 : 0;
    }
    job.comment = comment.c_str();
    job.output = resume.output.c_str();
    VellaraJoinResult joined{};
    const int32_t code = joinResumedOutput(&job, &joined);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (code != 0)
        return fail("the resumed frames could not be joined to " + resume.output + " (" + joined.problem +
                    "); it is left as it was, and --resume tries again");
    return kExitOk;
}

// The frames the unfinished output lacks, then the join; the output stays as it was until the
// joined file replaces it.
int resumeStitch(const StitchRequest& req, Rig& rig, const ResumePoint& resume, Renderer renderer, int source,
                 int64_t total, const ThreadSplit& threads) {
    const std::string tag = planTagOf(req, rig, renderer, total, source, resume.plan.soundStart);
    const auto mine = parsePlanComment(tag);
    if (!mine || mine->hash != resume.plan.hash || mine->frames != resume.plan.frames)
        return fail("--resume: " + resume.output + " was written by a stitch of another plan (other inputs, "
                    "project, settings or length), so it is left as it is; give that stitch's arguments, or "
                    "stitch again without --resume");
    if (resume.frames >= total) {
        say(resume.output + " is already complete (" + std::to_string(total) + " frames): nothing to resume");
        return kExitOk;
    }
    const int64_t restFrames = total - resume.frames;
    warn("resuming " + resume.output + " after its " + std::to_string(resume.frames) + " whole frames of " +
         std::to_string(total) + ": stitching the other " + std::to_string(restFrames));
    StitchRequest rest = req;
    rest.output = resumeRestPath(req.output);
    if (int code = spaceCheck(rest, rig.session.inputs()[0], restFrames, false, false); code != kExitOk) return code;
    if (int code = startEncoder(rest, rig, -1, threads.encode, false, ""); code != kExitOk) return code;
    double seconds = 0;
    const PipelineReport r = writeFrames(rest, rig, restFrames, restFrames, seconds);
    std::vector<std::string> names;
    for (const InputInfo& in : rig.session.inputs()) names.push_back(in.path);
    const int32_t finished = rig.session.finalizeEncoder();
    const RunEnd end = describeRunEnd(r, finished, names, rest.output, restFrames);
    std::error_code ec;
    const std::string leftAsItWas = resume.output + " is left as it was, with its first " +
                                    std::to_string(resume.frames) + " frames: the same stitch with --resume continues it";
    if (end.exitCode != kExitOk || r.encoded <= 0) {
        // Only the rest is lost; the unfinished file has not been touched.
        std::filesystem::remove(rest.output, ec);
        if (end.exitCode == kExitInterrupted || end.level != RunEnd::Level::Error) {
            warn("the resume stopped before its last frame: " + leftAsItWas);
        } else {
            tellRunEnd(end);
            warn(leftAsItWas);
        }
        return end.exitCode == kExitOk ? kExitFailure : end.exitCode;
    }
    // Inputs that end sooner than their stated lengths end the rest where they end, as they
    // end an uninterrupted run.
    if (end.level != RunEnd::Level::None) tellRunEnd(end);
    double joinSeconds = 0;
    const int joined = joinResumed(req, rig, resume, rest.output, r.encoded, source, tag, joinSeconds);
    std::filesystem::remove(rest.output, ec);
    if (joined != kExitOk) return joined;
    saySummary(rest, rig, r, seconds, threads);
    char took[32];
    std::snprintf(took, sizeof took, "%.2f", joinSeconds);
    say("resumed " + resume.output + ": kept " + std::to_string(resume.frames) + " frames, stitched " +
        std::to_string(r.encoded) + ", joined in " + took + " s");
    return kExitOk;
}

}  // namespace

int runStitchWith(Renderer renderer, const StitchRequest& req, JobPlan* planOut, const ResumePoint* resume) {
    const ThreadSplit threads = splitThreads(usableCores());
    Rig rig(renderer);
    if (int code = buildRig(req.rig, rig, req.halfRate, threads); code != kExitOk) return code;
    int source = -1;
    if (int code = chooseSoundSource(req, rig.session.inputs(), source); code != kExitOk) return code;
    int64_t limit = -1, total = -1;
    // A resume counts the whole stitch's frames, from its frame 0.
    if (resume) rig.plan->startAt(0);
    if (int code = outputFrameCount(req, *rig.plan, limit, total); code != kExitOk) return code;
    rig.plan->startAt(req.rig.firstOutputFrame);
    if (planOut) {
        const int code = fillJobPlan(req, *rig.plan, renderer, total,
                                     source >= 0 ? rig.session.inputs()[source].path : "",
                                     soundStart(source, rig.firstTimes), rig.shifts, *planOut);
        planOut->gains.clear();
        if (!rig.gl() && req.rig.publish.exposure != ExposureMode::Off)
            planOut->gains = gainsPerCamera(rig.exposure->startGains());
        return code;
    }
    if (resume) return resumeStitch(req, rig, *resume, renderer, source, total, threads);
    if (int code = segmentLengthCheck(req, *rig.plan, limit); code != kExitOk) return code;
    const bool growing = !req.segment;
    if (int code = spaceCheck(req, rig.session.inputs()[0], total, source >= 0, growing); code != kExitOk) return code;
    // A segment names its job's plan, by which a farm run again tells the segments it keeps.
    const std::string tag = growing ? planTagOf(req, rig, renderer, total, source, soundStart(source, rig.firstTimes))
                            : req.jobHash.empty() ? ""
                                                  : formatPlanComment({req.jobHash, std::max<int64_t>(limit, 0), 0});
    if (int code = startEncoder(req, rig, source, threads.encode, growing, tag); code != kExitOk) return code;

    double seconds = 0;
    const PipelineReport r = writeFrames(req, rig, limit, total, seconds);
    std::vector<std::string> names;
    for (const InputInfo& in : rig.session.inputs()) names.push_back(in.path);
    // The summary's time includes finishing the file: the encoder may still hold frames.
    const auto finishing = std::chrono::steady_clock::now();
    const int32_t finished = rig.session.finalizeEncoder();
    const RunEnd end = describeRunEnd(r, finished, names, req.output, total);
    if (!end.summary) return tellRunEnd(end);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - finishing).count();
    saySummary(req, rig, r, seconds, threads);
    return tellRunEnd(end);
}

namespace {

// GL: the first frames uploaded and drawn, read back from the framebuffer eng_render leaves
// bound; its bottom row, the first one read, holds the zenith, so the rows come out top first.
int drawPreviewGl(const PreviewRequest& req, Rig& rig, const std::vector<PicturePtr>& shown) {
    const FrameSize size = req.rig.size;
    if (!rig.textures->show(shown)) return fail("the GL renderer could not take the inputs' pictures");
    eng_render(rig.textures->names(), static_cast<int32_t>(req.rig.layout), req.rig.flip ? -1.0f : 1.0f);
    std::vector<uint8_t> pixels(static_cast<size_t>(size.width) * size.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width, size.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    if (auto e = writePng(req.output, pixels.data(), size.width, size.height); !e.empty()) return fail(e);
    return kExitOk;
}

int drawPreviewCpu(const PreviewRequest& req, Rig& rig, const std::vector<PicturePtr>& shown) {
    const FrameSize size = req.rig.size;
    std::vector<VellaraPicture> inputs;
    for (const PicturePtr& p : shown) inputs.push_back(p->picture);
    std::vector<uint8_t> pixels(static_cast<size_t>(size.width) * size.height * 4);
    VellaraPicture out{};
    out.format = VELLARA_PICTURE_RGBA;
    out.width = size.width;
    out.height = size.height;
    out.planes[0] = pixels.data();
    out.strides[0] = size.width * 4;
    rig.exposure->beforeFrame(0, inputs.data());
    if (cpu_render(inputs.data(), &out) != 1) return fail("the CPU renderer could not draw the frame");
    if (auto e = writePngRgba(req.output, pixels.data(), size.width, size.height, out.strides[0]);
        !e.empty())
        return fail(e);
    return kExitOk;
}

}  // namespace

int runPreviewWith(Renderer renderer, const PreviewRequest& req) {
    Rig rig(renderer);
    if (int code = buildRig(req.rig, rig, false, splitThreads(usableCores())); code != kExitOk)
        return code;
    std::vector<PicturePtr> shown(rig.cursors.size());
    for (size_t i = 0; i < rig.cursors.size(); ++i)
        rig.cursors[i].pictureFor(rig.cursors[i].shown(), false, shown[i]);
    const int code = rig.gl() ? drawPreviewGl(req, rig, shown) : drawPreviewCpu(req, rig, shown);
    if (code != kExitOk) return code;
    const FrameSize size = req.rig.size;
    say("wrote the stitched frame at " + secondsText(req.rig.start) + " (" + std::to_string(size.width) +
        "x" + std::to_string(size.height) + ") to " + req.output + " with the " +
        std::string(rendererName(renderer)) + " renderer");
    return kExitOk;
}

}  // namespace vellara::host

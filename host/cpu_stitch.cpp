// The CPU road: every input in a frame reader slot, the rig loaded without a GL context, the
// CPU renderer's maps built for the output, every input's first frame found as the decoder
// pool would show it, and then, for `stitch`, decoding, rendering and encoding overlapped.
#include "host/cpu_stitch.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api/VellaraEngine.h"
#include "host/console.h"
#include "host/frame_pipeline.h"
#include "host/input_cursor.h"
#include "host/interrupt.h"
#include "host/library_session.h"
#include "host/png_writer.h"
#include "host/progress.h"
#include "host/publish_session.h"
#include "host/renderer_choice.h"
#include "host/segment_run.h"
#include "host/side_by_side.h"
#include "host/stitch_outcome.h"
#include "host/stitch_steps.h"
#include "host/text_utf16.h"
#include "host/thread_split.h"

namespace vellara::host {
namespace {

// A picture of a frame reader, given back when the last output frame that shows it is done.
struct HeldPicture {
    VellaraPicture picture{};
    HeldPicture() = default;
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;
    ~HeldPicture() { releasePicture(&picture); }
};

// One frame reader slot as the input cursor reads it.
struct ReaderSource {
    using Picture = HeldPicture;
    int32_t slot = 0;
    ReadOutcome read(std::shared_ptr<const HeldPicture>& out) {
        auto held = std::make_shared<HeldPicture>();
        const int32_t got = readPicture(slot, &held->picture);
        if (got == 1) {
            out = std::move(held);
            return {ReadOutcome::Kind::Picture, 0};
        }
        held->picture = VellaraPicture{};  // nothing was lent
        if (got == 0) return {ReadOutcome::Kind::End, 0};
        return {ReadOutcome::Kind::Failed, got};
    }
    int32_t seek(double seconds) { return seekFrameReader(slot, seconds); }
    static double timeOf(const HeldPicture& p) { return p.picture.time; }
};

using Cursor = InputCursor<ReaderSource>;

// An output frame in the encoder's own memory: lent by acquire, handed back by encode (which
// the encoder takes whether or not it could write it) or by the destructor when the run ends
// before it is encoded.
class EncoderFrame {
public:
    EncoderFrame() = default;
    EncoderFrame(EncoderFrame&& o) noexcept : picture_(o.picture_), held_(o.held_) { o.held_ = false; }
    EncoderFrame& operator=(EncoderFrame&& o) noexcept {
        std::swap(picture_, o.picture_);
        std::swap(held_, o.held_);
        return *this;
    }
    ~EncoderFrame() {
        if (held_) releasePicture(&picture_);
    }
    bool acquire() { return held_ = acquireEncoderPicture(&picture_) == 1; }
    VellaraPicture* picture() { return &picture_; }
    bool encode() {
        held_ = false;
        return encodePicture(&picture_) == 1;
    }

private:
    VellaraPicture picture_{};
    bool held_ = false;
};

// What both commands build before the first frame is drawn.
struct CpuRig {
    LibrarySession session;
    std::vector<float> shifts;
    std::optional<FramePlan> plan;
    std::vector<Cursor> cursors;
    std::vector<float> firstTimes;  // the time of each input's first picture
    std::optional<ExposureSession> exposure;  // the cameras' gains through the run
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
int positionFirstFrames(const RigRequest& req, CpuRig& rig, bool halfRate) {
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
        std::shared_ptr<const HeldPicture> shown;
        cursor.pictureFor(cursor.shown(), true, shown);
        rig.firstTimes[i] =
            static_cast<float>(inputs[i].firstFrameTime + (shown->picture.time - cursor.origin()));
        found[i] = 1;
    });
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!found[i]) return firstFrameFailure(req, inputs, rig.shifts, timing[i], i);
    return kExitOk;
}

// Everything up to the first frames in place, with the GL road's checks and messages in its
// order; the CPU renderer's own refusal comes where the GL road checks the output size.
int buildRig(const RigRequest& req, CpuRig& rig, bool halfRate, const ThreadSplit& threads) {
    if (int code = checkRigFiles(req); code != kExitOk) return code;
    if (auto e = rig.session.startMediaPlatform(); !e.empty()) return fail(e);
    setFrameReaderThreads(threads.decode);
    if (auto e = rig.session.openFrameReaders(req.videos); !e.empty()) return fail(e);
    warnIfRatesDiffer(rig.session.inputs());
    if (int code = synchronise(req, rig.shifts); code != kExitOk) return code;
    rig.session.rigLoaded();
    if (int code = loadProject(req); code != kExitOk) return code;
    cpu_setThreads(threads.render);
    rig.session.cpuRendererPrepared();
    const int32_t prepared = cpu_prepare(req.size.width, req.size.height,
                                         static_cast<int32_t>(req.layout), req.flip ? -1.0f : 1.0f);
    if (auto problem = prepareProblem(prepared, req.size); !problem.empty()) return fail(problem);
    // Before the first frames are found: the sets read over the clip move the readers.
    rig.exposure.emplace(req.publish.exposure, int32_t(req.videos.size()), true);
    // A segment of a farm job applies the job's gains, so that no join steps in brightness.
    if (!req.publish.plannedGains.empty())
        rig.exposure->usePlanned(req.publish.plannedGains, req.publish.gainsSource);
    else
        rig.exposure->prepare(inputTimings(req, rig.session.inputs(), rig.shifts));
    return positionFirstFrames(req, rig, halfRate);
}

// setEncoderThreads, setEncoderLayout and initEncoderAtRate at input 0's frame rate, with the
// sound of `source` from the time of the first picture that input shows.
int startEncoder(const StitchRequest& req, CpuRig& rig, int source, int32_t threads) {
    const auto& inputs = rig.session.inputs();
    auto output = utf8ToUtf16(req.output);
    if (!output) return fail("the output path is not valid UTF-8");
    std::optional<std::u16string> soundPath;
    if (source >= 0) soundPath = utf8ToUtf16(inputs[source].path);
    setEncoderThreads(threads);
    setEncoderLayout(static_cast<int32_t>(req.rig.layout), req.rig.flip ? 1 : 0);
    const int32_t initResult = initEncoderAtRate(
        output->c_str(), req.rig.size.width, req.rig.size.height, inputs[0].rateNumerator,
        inputs[0].rateDenominator, req.halfRate ? 0 : 1, static_cast<int32_t>(req.codec),
        soundPath ? soundPath->c_str() : nullptr, soundStart(source, rig.firstTimes), req.copyAudio);
    rig.session.encoderCreated();
    std::fflush(stdout);
    if (initResult != 0) return encoderStartFailure(req);
    return kExitOk;
}

PipelineReport writeFrames(CpuRig& rig, int64_t limit, int64_t total, double& seconds) {
    using PicturePtr = std::shared_ptr<const HeldPicture>;
    const FramePlan& plan = *rig.plan;
    PipelineStages<HeldPicture, EncoderFrame> stages;
    stages.inputs = plan.inputCount();
    stages.limit = limit;
    stages.read = [&](int32_t i, int64_t j, PicturePtr& out) {
        const int64_t frame = plan.frameFor(i, j);
        return rig.cursors[i].pictureFor(frame, plan.frameFor(i, j + 1) == frame, out);
    };
    stages.render = [&rig](const std::vector<PicturePtr>& pictures, int64_t j, EncoderFrame& out) {
        std::vector<VellaraPicture> inputs;
        for (const PicturePtr& p : pictures) inputs.push_back(p->picture);
        rig.exposure->beforeFrame(j, inputs.data());
        return out.acquire() && cpu_render(inputs.data(), out.picture()) == 1;
    };
    stages.encode = [](EncoderFrame& frame, int64_t) { return frame.encode(); };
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

}  // namespace

int runCpuStitch(const StitchRequest& req, JobPlan* planOut) {
    const ThreadSplit threads = splitThreads(usableCores());
    CpuRig rig;
    if (int code = buildRig(req.rig, rig, req.halfRate, threads); code != kExitOk) return code;
    int source = -1;
    if (int code = chooseSoundSource(req, rig.session.inputs(), source); code != kExitOk) return code;
    int64_t limit = -1, total = -1;
    if (int code = outputFrameCount(req, *rig.plan, limit, total); code != kExitOk) return code;
    if (planOut) {
        const int code = fillJobPlan(req, *rig.plan, Renderer::Cpu, total,
                                     source >= 0 ? rig.session.inputs()[source].path : "",
                                     soundStart(source, rig.firstTimes), rig.shifts, *planOut);
        planOut->gains.clear();
        if (req.rig.publish.exposure != ExposureMode::Off) planOut->gains = gainsPerCamera(rig.exposure->startGains());
        return code;
    }
    if (int code = segmentLengthCheck(req, *rig.plan, limit); code != kExitOk) return code;
    if (int code = startEncoder(req, rig, source, threads.encode); code != kExitOk) return code;

    double seconds = 0;
    const PipelineReport r = writeFrames(rig, limit, total, seconds);
    const auto finishing = std::chrono::steady_clock::now();
    const int32_t finished = rig.session.finalizeEncoder();
    std::vector<std::string> names;
    for (const InputInfo& in : rig.session.inputs()) names.push_back(in.path);
    const RunEnd end = describeRunEnd(r, finished, names, req.output, total);
    if (!end.summary) return tellRunEnd(end);
    const double took =
        seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - finishing).count();
    say(formatSummary(r.encoded, req.rig.size.width, req.rig.size.height, took, req.output,
                      rendererName(Renderer::Cpu)));
    const PipelineTimes times{r.decodeWork, r.renderWork, r.encodeWork,
                              r.decodeWait, r.renderWait, r.encodeWait};
    say(formatPipelineTimes(r.encoded, rig.plan->inputCount(), times));
    say(rig.exposure->summary());
    say(formatThreadSplit(rig.plan->inputCount(), threads.decode, threads.render, threads.encode));
    return tellRunEnd(end);
}

int runCpuPreview(const PreviewRequest& req) {
    CpuRig rig;
    if (int code = buildRig(req.rig, rig, false, splitThreads(usableCores())); code != kExitOk)
        return code;
    const FrameSize size = req.rig.size;
    std::vector<VellaraPicture> inputs;
    std::vector<std::shared_ptr<const HeldPicture>> shown(rig.cursors.size());
    for (size_t i = 0; i < rig.cursors.size(); ++i) {
        rig.cursors[i].pictureFor(rig.cursors[i].shown(), false, shown[i]);
        inputs.push_back(shown[i]->picture);
    }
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
    say("wrote the stitched frame at " + secondsText(req.rig.start) + " (" + std::to_string(size.width) +
        "x" + std::to_string(size.height) + ") to " + req.output + " with the " +
        std::string(rendererName(Renderer::Cpu)) + " renderer");
    return kExitOk;
}

}  // namespace vellara::host

// The exports in the order of a typical run: platform, decoders, optional audio
// synchronisation, engine and rig, the first frame of every input positioned at its start,
// then the encoder, and per output frame render, encode and the next input frames.
#include "host/stitch_run.h"

#include <GL/gl.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "api/VellaraEngine.h"
#include "host/console.h"
#include "host/frame_plan.h"
#include "host/interrupt.h"
#include "host/library_session.h"
#include "host/messages.h"
#include "host/png_writer.h"
#include "host/progress.h"
#include "host/sound_sync.h"
#include "host/text_utf16.h"

namespace vellara::host {
namespace {

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

// The output's place is checked before the inputs are opened, so that a mistyped folder costs
// no decoding, synchronising and loading first. Empty when the output can be created there.
std::string outputPlaceProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(path, ec)) return "the output " + path + " is a folder: give a file name";
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return "the folder " + folder.string() + " for the output " + path + " does not exist";
    return {};
}

// For H.264 the library lets FFmpeg choose the file type from the name; a name from which no
// video file type follows would fail only once the rig is loaded.
bool nameGivesVideoFile(const std::string& path) {
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    return format && format->video_codec != AV_CODEC_ID_NONE && !(format->flags & AVFMT_NOFILE);
}

// Why the project file cannot be read; a name with the other of the two endings is the
// likeliest slip, so when that file exists the message names it.
std::string projectProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path, ec)) return "cannot read the project file " + path;
    std::string other = path;
    const std::string ending = other.size() >= 3 ? other.substr(other.size() - 3) : std::string();
    if (ending == "pto" || ending == "pts") {
        other.replace(other.size() - 3, 3, ending == "pto" ? "pts" : "pto");
        if (fs::exists(other, ec))
            return "cannot read the project file " + path + ": there is no such file, but " + other +
                   " exists";
    }
    return "cannot read the project file " + path + ": there is no such file";
}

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

// Runs the audio synchronisation; the shifts stay 0 without --sync.
int synchronise(const RigRequest& req, Rig& rig) {
    const auto n = static_cast<uint32_t>(req.videos.size());
    rig.shifts.assign(n, 0.0f);
    if (!req.syncSeconds) return kExitOk;
    const SyncOutcome outcome = synchroniseSound(req.videos, *req.syncSeconds);
    rig.shifts = outcome.shifts;
    const Explanation e = explainSyncResult(outcome.result);
    if (e.severity == Explanation::Severity::Error) return fail("audio synchronisation: " + e.text);
    if (e.severity == Explanation::Severity::Warning)
        warn("audio synchronisation: " + e.text + " (the shifts are applied all the same)");
    for (uint32_t i = 0; i < n; ++i)
        say("input " + std::to_string(i) + " starts " + seconds(rig.shifts[i]) + " in (" +
            std::to_string(shiftInSamples(rig.shifts[i])) + " samples at 8000 Hz)");
    return kExitOk;
}

// The frame plan counts each input's time from its frame 0, as the shifts do; the decoder's
// clock starts with the file's earliest stream, so frame 0 lies later when the sound starts
// first.
float decoderTime(const InputInfo& in, double sinceFrameZero) {
    return static_cast<float>(in.firstFrameTime + sinceFrameZero);
}

// Seconds of pictures from frame 0 on; 0 when the file does not say.
double pictureDuration(const InputInfo& in) {
    return in.duration > in.firstFrameTime ? in.duration - in.firstFrameTime : in.duration;
}

// Shows in every input its frame nearest T_i = start + shift_i after its frame 0.
int positionFirstFrames(const RigRequest& req, Rig& rig, bool halfRate) {
    const auto& inputs = rig.session.inputs();
    const auto n = static_cast<int32_t>(inputs.size());
    std::vector<InputTiming> timing;
    for (int32_t i = 0; i < n; ++i)
        timing.push_back({inputs[i].frameRate, pictureDuration(inputs[i]), req.start + rig.shifts[i]});
    rig.plan.emplace(timing, halfRate);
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
        if (luma == 0) {
            if (timing[i].duration > 0 && timing[i].startTime >= timing[i].duration) {
                // With --sync the time asked for is not the time that input is read at.
                const std::string shifted =
                    rig.shifts[i] != 0.0f ? " (" + seconds(req.start) + " + the shift of " +
                                                seconds(rig.shifts[i]) + " found by --sync)"
                                          : std::string();
                return fail("input " + std::to_string(i) + " would start at " +
                            seconds(timing[i].startTime) + shifted + ", which lies beyond the end of " +
                            inputs[i].path + " (" + seconds(timing[i].duration) + " of pictures)");
            }
            return fail("cannot decode a frame of " + inputs[i].path + " at " +
                        seconds(timing[i].startTime));
        }
        rig.textures[i] = luma;
        rig.textures[n + i] = chroma;
        rig.shown[i] = frame;
    }
    rig.textures[2 * n] = rig.session.outputTexture();
    return kExitOk;
}

// The common part of stitch and preview: everything up to the first frames in place.
int buildRig(const RigRequest& req, Rig& rig, bool halfRate) {
    for (const auto& path : req.videos)
        if (access(path.c_str(), R_OK) != 0) return fail("cannot open the video " + path);
    if (!std::ifstream(req.project)) return fail(projectProblem(req.project));
    for (const auto& path : req.videos)
        if (!utf8ToUtf16(path)) return fail("the path " + path + " is not valid UTF-8");

    if (auto e = rig.session.createGlContext(); !e.empty()) return fail(e);
    if (auto e = rig.session.startMediaPlatform(); !e.empty()) return fail(e);
    if (auto e = rig.session.openDecoders(req.videos); !e.empty()) return fail(e);
    const auto& inputs = rig.session.inputs();
    for (size_t i = 1; i < inputs.size(); ++i)
        if (inputs[i].frameRate != inputs[0].frameRate) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f", inputs[i].frameRate);
            char buf0[64];
            std::snprintf(buf0, sizeof buf0, "%.3f", inputs[0].frameRate);
            warn("the frame rates of the inputs differ (" + inputs[i].path + ": " + buf +
                 " frames a second, " + inputs[0].path + ": " + buf0 +
                 "); the output follows the first input's time line");
            break;
        }
    if (int code = synchronise(req, rig); code != kExitOk) return code;

    if (auto e = rig.session.startEngine(req.size); !e.empty()) return fail(e);
    const auto n = static_cast<int32_t>(req.videos.size());
    std::vector<int32_t> order(n, 0);
    const Explanation load = explainLoadResult(eng_load(req.project.c_str(), n, order.data()), n);
    if (load.severity == Explanation::Severity::Error) return fail(req.project + ": " + load.text);
    if (load.severity == Explanation::Severity::Warning) warn(req.project + ": " + load.text);
    if (load.severity == Explanation::Severity::Note) note(req.project + ": " + load.text);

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

// The input whose sound the output carries, or -1.
int chooseSoundSource(const StitchRequest& req, const std::vector<InputInfo>& inputs, int& source) {
    source = -1;
    switch (req.audio.kind) {
    case AudioChoice::Kind::None: return kExitOk;
    case AudioChoice::Kind::Input:
        if (!inputs[req.audio.input].hasSound)
            return fail("input " + std::to_string(req.audio.input) + " (" +
                        inputs[req.audio.input].path +
                        ") has no sound to carry; choose another with --audio N, or --audio none");
        source = req.audio.input;
        return kExitOk;
    case AudioChoice::Kind::FirstWithSound:
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].hasSound) {
                source = static_cast<int>(i);
                break;
            }
        if (source < 0) note("no input has sound: the output is silent");
        return kExitOk;
    }
    return kExitOk;
}

bool isTerminal(std::FILE* f) { return isatty(fileno(f)) == 1; }

}  // namespace

namespace {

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
        soundStart = std::max(0.0f, rig.firstTimes[source]);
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
    if (initResult != 0)
        return fail("cannot create the video " + req.output + " with the " +
                    std::string(codecName(req.codec)) + " codec");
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
        if (encode() != 1) ++r.failed;
        const double t2 = elapsed();
        r.renderTime += t1 - t0;
        r.encodeTime += t2 - t1;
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

}  // namespace

int runStitch(const StitchRequest& req) {
    if (req.codec == Codec::H264 && !nameGivesVideoFile(req.output))
        return fail("the name " + req.output + " does not say what kind of video file to write: "
                    "end it in .mp4, .mkv or .mov",
                    kExitUsage);
    if (auto problem = outputPlaceProblem(req.output); !problem.empty()) return fail(problem);
    Rig rig;
    if (int code = buildRig(req.rig, rig, req.halfRate); code != kExitOk) return code;
    int source = -1;
    if (int code = chooseSoundSource(req, rig.session.inputs(), source); code != kExitOk) return code;

    int64_t limit = req.maxFrames;
    if (req.durationSeconds) {
        limit = framesForDuration(*req.durationSeconds, rig.plan->outputRate());
        if (limit <= 0) return fail("--duration is shorter than one output frame");
    }
    const int64_t expected = rig.plan->expectedOutputFrames();
    const int64_t total = limit > 0 ? (expected >= 0 ? std::min(limit, expected) : limit) : expected;

    if (int code = startEncoder(req, rig, source); code != kExitOk) return code;
    const FrameLoopResult r = writeFrames(req, rig, limit, total);
    // The summary's time includes finishing the file: the encoder may still hold frames.
    const auto finishing = std::chrono::steady_clock::now();
    if (rig.session.finalizeEncoder() != 0)
        return fail("the output file " + req.output + " could not be completed");
    const double took =
        r.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - finishing).count();
    say(formatSummary(r.written, req.rig.size.width, req.rig.size.height, took, req.output));
    say(formatStageTimes(r.written, r.readTime, r.renderTime, r.encodeTime));
    if (r.failed > 0)
        return fail(std::to_string(r.failed) + " of the frames could not be written to " + req.output);
    if (r.interrupted) {
        warn("interrupted: the output holds the frames written so far and is complete");
        return kExitInterrupted;
    }
    return kExitOk;
}

int runPreview(const PreviewRequest& req) {
    if (auto problem = outputPlaceProblem(req.output); !problem.empty()) return fail(problem);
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
    say("wrote the stitched frame at " + seconds(req.rig.start) + " (" + std::to_string(size.width) +
        "x" + std::to_string(size.height) + ") to " + req.output);
    return kExitOk;
}

}  // namespace vellara::host

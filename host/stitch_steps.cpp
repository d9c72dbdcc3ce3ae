// The shared steps of the stitching commands, with the program's messages.
#include "host/stitch_steps.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "api/VellaraEngine.h"
#include "host/console.h"
#include "host/messages.h"
#include "host/sound_sync.h"
#include "host/stitch_outcome.h"
#include "host/text_utf16.h"

namespace vellara::host {
namespace {

// Why the project file cannot be read; a name with the other of the two endings is the
// likeliest slip, so when that file exists the message names it.
std::string projectProblem(const std::string& path) {
    namespace fs = std::filesystem;
    // With an error_code, exists reports a failed query as false instead of throwing, so every
    // path through here ends in a message.
    std::error_code ec;
    if (fs::exists(path, ec)) return "cannot read the project file " + path;
    std::string other = path;
    // The size test matters: for a path of fewer than three characters, size() - 3 would wrap
    // around and substr would throw. For "rig.pto" the ending is "pto" and the name tried is
    // "rig.pts". The comparison is case-sensitive, so "RIG.PTO" gets the plain message.
    const std::string ending = other.size() >= 3 ? other.substr(other.size() - 3) : std::string();
    if (ending == "pto" || ending == "pts") {
        other.replace(other.size() - 3, 3, ending == "pto" ? "pts" : "pto");
        if (fs::exists(other, ec))
            return "cannot read the project file " + path + ": there is no such file, but " + other +
                   " exists";
    }
    return "cannot read the project file " + path + ": there is no such file";
}

}  // namespace

// Rounds to milliseconds, so 2.5 gives "2.500 s". snprintf cuts an overlong number off at the
// buffer's end rather than writing past it.
std::string secondsText(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

std::string outputPlaceProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(path, ec)) return "the output " + path + " is a folder: give a file name";
    // A bare "out.mp4" has an empty parent, which means the current folder, so there is nothing to
    // check. For "clips/out.mp4" the folder "clips" must already exist, since nothing here creates
    // it.
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return "the folder " + folder.string() + " for the output " + path + " does not exist";
    return {};
}

// For H.264 the library lets FFmpeg choose the file type from the name; a name from which no
// video file type follows would fail only once the rig is loaded.
bool nameGivesVideoFile(const std::string& path) {
    return videoContainerForName(path.c_str()) == 1;
}

// Stops at the first problem, with the videos tried in the order given. The project file is opened
// as the test, and only after that fails does projectProblem look for the reason.
int checkRigFiles(const RigRequest& req) {
    for (const auto& path : req.videos)
        if (access(path.c_str(), R_OK) != 0) return fail("cannot open the video " + path);
    if (!std::ifstream(req.project)) return fail(projectProblem(req.project));
    // The converted text is thrown away; only whether the conversion succeeds counts here.
    for (const auto& path : req.videos)
        if (!utf8ToUtf16(path)) return fail("the path " + path + " is not valid UTF-8");
    return kExitOk;
}

// The comparison is exact, so 29.97 against 30 warns. Rates that differ by less than the three
// decimals printed warn as well, and then look alike in the message. With no input or a single one
// the loop body never runs.
void warnIfRatesDiffer(const std::vector<InputInfo>& inputs) {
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
}

int synchronise(const RigRequest& req, std::vector<float>& shifts) {
    const auto n = static_cast<uint32_t>(req.videos.size());
    // One zero per input, so that callers can index the shifts by input even when no
    // synchronisation was asked for.
    shifts.assign(n, 0.0f);
    // A job's segment takes the shifts found once for the whole job.
    if (req.shifts) {
        // This replaces the zeros wholesale, so the request's list must itself hold one shift per
        // input.
        shifts = *req.shifts;
        return kExitOk;
    }
    if (!req.syncSeconds) return kExitOk;
    const SyncOutcome outcome = synchroniseSound(req.videos, *req.syncSeconds);
    // Taken over before the result is judged, because a result that only warns still has its
    // shifts applied. After an error the exit code tells the caller to stop.
    shifts = outcome.shifts;
    const Explanation e = explainSyncResult(outcome.result);
    if (e.severity == Explanation::Severity::Error) return fail("audio synchronisation: " + e.text);
    if (e.severity == Explanation::Severity::Warning)
        warn("audio synchronisation: " + e.text + " (the shifts are applied all the same)");
    for (uint32_t i = 0; i < n; ++i)
        say("input " + std::to_string(i) + " starts " + secondsText(shifts[i]) + " in (" +
            std::to_string(shiftInSamples(shifts[i])) + " samples at 8000 Hz)");
    return kExitOk;
}

int loadProject(const RigRequest& req) {
    const auto n = static_cast<int32_t>(req.videos.size());
    std::vector<int32_t> order(n, 0);
    // Only an Error ends the command. A Warning or a Note is printed and the load counts as done.
    // The order array has one entry per video and is dropped on return.
    const Explanation load = explainLoadResult(eng_load(req.project.c_str(), n, order.data()), n);
    if (load.severity == Explanation::Severity::Error) return fail(req.project + ": " + load.text);
    if (load.severity == Explanation::Severity::Warning) warn(req.project + ": " + load.text);
    if (load.severity == Explanation::Severity::Note) note(req.project + ": " + load.text);
    return kExitOk;
}

// A file of 10 s whose frame 0 lies at 0.5 s has 9.5 s of pictures. When the length is not greater
// than the first frame's time, as with an unknown length of 0, it is returned unchanged, so the
// subtraction never makes it negative.
double pictureDuration(const InputInfo& in) {
    return in.duration > in.firstFrameTime ? in.duration - in.firstFrameTime : in.duration;
}

std::vector<InputTiming> inputTimings(const RigRequest& req, const std::vector<InputInfo>& inputs,
                                      const std::vector<float>& shifts) {
    std::vector<InputTiming> timing;
    // A start of 5 s and a shift of 0.25 s read this input from 5.25 s. The shifts are indexed
    // alongside the inputs, so synchronise has to fill them first.
    for (size_t i = 0; i < inputs.size(); ++i)
        timing.push_back({inputs[i].frameRate, pictureDuration(inputs[i]), req.start + shifts[i]});
    return timing;
}

int firstFrameFailure(const RigRequest& req, const std::vector<InputInfo>& inputs,
                      const std::vector<float>& shifts, const InputTiming& timing, size_t i) {
    // A duration of 0 means unknown, so it cannot prove a start to be too late. The end itself is
    // outside: with 10 s of pictures, a start at exactly 10 s gets this message, and one at 9.9 s
    // is reported as undecodable.
    if (timing.duration > 0 && timing.startTime >= timing.duration) {
        // With --sync the time asked for is not the time that input is read at.
        const std::string shifted = shifts[i] != 0.0f ? " (" + secondsText(req.start) +
                                                            " + the shift of " +
                                                            secondsText(shifts[i]) +
                                                            " found by --sync)"
                                                      : std::string();
        return fail("input " + std::to_string(i) + " would start at " +
                    secondsText(timing.startTime) + shifted + ", which lies beyond the end of " +
                    inputs[i].path + " (" + secondsText(timing.duration) + " of pictures)");
    }
    return fail("cannot decode a frame of " + inputs[i].path + " at " + secondsText(timing.startTime));
}

int chooseSoundSource(const StitchRequest& req, const std::vector<InputInfo>& inputs, int& source) {
    // Set before the choice, so that None, a failure and a search without a find all leave -1, the
    // value soundStart tests for.
    source = -1;
    switch (req.audio.kind) {
    case AudioChoice::Kind::None: return kExitOk;
    case AudioChoice::Kind::Input:
        // An input named by the user must have sound, with no falling back to another. The index
        // is used as it comes, so it must already be below inputs.size().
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

int encoderStartFailure(const StitchRequest& req) {
    return fail("cannot create the video " + req.output + " with the " +
                std::string(codecName(req.codec)) + " codec");
}

int frameNotWritten(const std::string& output, int64_t written) {
    return fail(frameNotWrittenText(output, written));
}

// The source is tested first because -1 must not index firstTimes. A first picture at a negative
// time gives 0, never a negative start.
float soundStart(int source, const std::vector<float>& firstTimes) {
    return source >= 0 ? std::max(0.0f, firstTimes[source]) : 0.0f;
}

int outputFrameCount(const StitchRequest& req, const FramePlan& plan, int64_t& limit, int64_t& total) {
    limit = req.maxFrames;
    // A duration takes the place of the frame count. At 30 frames a second, 2 s become 60 frames,
    // while 0.01 s rounds to 0 and is refused, since a limit of 0 would count as no limit below.
    if (req.durationSeconds) {
        limit = framesForDuration(*req.durationSeconds, plan.outputRate());
        if (limit <= 0) return fail("--duration is shorter than one output frame");
    }
    const int64_t expected = plan.expectedOutputFrames();
    // The smaller of limit and expectation: a limit of 100 with 60 frames expected shows 60. With
    // the expectation unknown (-1) it shows 100, and without a limit the expectation is passed on,
    // -1 included.
    total = limit > 0 ? (expected >= 0 ? std::min(limit, expected) : limit) : expected;
    return kExitOk;
}

bool isTerminal(std::FILE* f) { return isatty(fileno(f)) == 1; }

}  // namespace vellara::host

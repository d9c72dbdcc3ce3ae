// Frame-exact pieces of one stitch: which output frames segment K of N writes, and the job
// file that hands one plan (frame count, input shifts, the sound, exposure gains) to every
// segment and to the join, so that the pieces of a job differ only in where they start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/requests.h"
#include "host/stitch_options.h"

namespace vellara::host {

// Output frames [first, end) of the job.
struct FrameRange {
    int64_t first = 0;
    int64_t end = 0;
    int64_t count() const { return end - first; }
};

// Segment K of N of a job of `totalFrames` frames: [floor(K F / N), floor((K + 1) F / N)).
// The segments tile the job without gap or overlap; a segment is empty only when N > F.
FrameRange segmentFrames(SegmentChoice segment, int64_t totalFrames);

// The sound the joined file carries: `path`'s first sound from `start` seconds on, lined up
// with the first output frame, copied (AAC) or encoded.
struct JobSound {
    std::string path;
    double start = 0;
    bool copy = false;
};

// Everything the segments and the join of one job share. Written once by the planning step.
struct JobPlan {
    std::string output;  // the joined file
    int32_t segments = 1;
    int64_t frames = 0;     // output frames of the whole job
    double outputRate = 0;  // output frames a second
    FrameSize size;
    Layout layout = Layout::Mono;
    bool flip = false;
    double start = 0;  // --start
    bool halfRate = false;
    // The renderer the plan was made with ("cpu" or "gl"), which every segment uses, so that a
    // cluster whose nodes would choose differently still draws one picture.
    std::string renderer = "gl";
    std::vector<float> shifts;  // seconds each input skips at its start (found by --sync)
    std::optional<JobSound> sound;
    // Per camera, per colour channel (red, green, blue); empty when none were estimated.
    std::vector<std::vector<float>> gains;
    // The stitch arguments every segment runs with, as typed (inputs made absolute).
    std::vector<std::string> stitchArguments;
};

// The job file's text (JSON) and back; the reader names the first field it cannot use.
std::string jobToJson(const JobPlan& job);
Checked<JobPlan> jobFromJson(std::string_view text);

// Reads and writes a job file; the writer replaces the file in one rename. Empty on success,
// else why not.
std::string readJobFile(const std::string& path, JobPlan& job);
std::string writeJobFile(const std::string& path, const JobPlan& job);

// The name of segment K's file in the job folder, in the joined file's container.
std::string segmentFileName(int32_t index, std::string_view outputPath);

// Why a stitch cannot be split into segments, or nothing when it can: only H.264 pictures
// join without being encoded again.
std::optional<std::string> segmentCodecProblem(Codec codec);

}  // namespace vellara::host

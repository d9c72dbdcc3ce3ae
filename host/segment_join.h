// The join of a job's segments into one file, through the library's joinSegmentFiles: the
// program's job plan in, the summary or the problem in words out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/segments.h"
#include "host/stitch_options.h"

namespace vellara::host {

struct SegmentFile {
    std::string path;
    int64_t firstFrame = 0;  // the job's output frame that the segment's first frame is
    int64_t frames = 0;
};

struct JoinRequest {
    std::vector<SegmentFile> segments;
    FrameSize size;
    double outputRate = 0;
    std::optional<JobSound> sound;
    std::string output;
};

// What the join did, for its summary.
struct JoinResult {
    int64_t frames = 0;
    int64_t bytes = 0;     // the joined file's size
    bool sound = false;    // whether a sound track was written
    double seconds = 0;    // wall time of the join
};

// Checks the segments, then writes the joined file under a temporary name and renames it
// to request.output at the end, so that a failed join leaves an earlier result as it was.
// "" on success, else why it failed.
std::string joinSegments(const JoinRequest& request, JoinResult& result);

// The segments of a job in its folder: segment K at `folder`/segmentFileName(K, output).
JoinRequest joinRequestFor(const JobPlan& job, const std::string& folder);

// Why segment k of the job in `folder` is not one the join can take, or "" when it is: the
// library's check of the segment, then the plan its comment names (a segment that names none
// was written before segments named their plan, and is taken).
std::string segmentProblem(const JobPlan& job, const std::string& folder, int32_t k);

}  // namespace vellara::host

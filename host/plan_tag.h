// Which plan a stitch's output belongs to: a hash of everything that decides its frames (the
// inputs, the project, the picture's settings, the codec, the rate, --start, the shifts, the
// frame count, the sound and the publishing options), written into the file's comment with
// what a resume needs besides (the frame count and where the sound starts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/requests.h"
#include "host/segments.h"

namespace vellara::host {

// The plan's hash, 16 hex digits. The job's output, its segments, its exposure gains and its
// sound start are left out: the first two do not change the frames, the others are measured
// from the plan (and the sound start is carried in the comment).
std::string planHash(const StitchRequest& request, const JobPlan& job);

// The hash of a job's plan as its job file holds it, without the sound and the joined file's
// name, which do not change the segments' pictures: every segment's comment names it.
std::string jobHash(const JobPlan& job);

struct PlanComment {
    std::string hash;
    int64_t frames = 0;
    double soundStart = 0;
};

// "vellara plan HASH frames F sound-start S": the comment of a single stitch's output.
std::string formatPlanComment(const PlanComment& comment);
// The comment read back; nothing when the text is not such a comment.
std::optional<PlanComment> parsePlanComment(std::string_view text);

// The file beside `output` that a resume writes the remaining frames to, in the same container.
std::string resumeRestPath(const std::string& output);

}  // namespace vellara::host

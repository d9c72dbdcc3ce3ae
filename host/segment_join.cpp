// The join through the library: the request as the export's structures, its wall time.
#include "host/segment_join.h"

#include <chrono>
#include <filesystem>

#include "api/VellaraEngine.h"
#include "host/plan_tag.h"

namespace vellara::host {
namespace {

// The library's view of the request's segments, size and rate; `segments` holds the entries
// it points at and must outlive it.
VellaraJoin joinOf(const JoinRequest& request, std::vector<VellaraSegment>& segments) {
    segments.clear();
    // The path pointers are borrowed from the request's strings, so the request must outlive the
    // job too and must not change meanwhile.
    for (const SegmentFile& s : request.segments) segments.push_back({s.path.c_str(), s.firstFrame, s.frames});
    VellaraJoin job{};
    // Taken once the vector is full: a later push_back could move the entries and leave this
    // pointer dangling.
    job.segments = segments.data();
    job.segmentCount = static_cast<int32_t>(segments.size());
    job.width = request.size.width;
    job.height = request.size.height;
    job.frameRate = request.outputRate;
    return job;
}

}  // namespace

std::string joinSegments(const JoinRequest& request, JoinResult& result) {
    const auto started = std::chrono::steady_clock::now();
    // Cleared first, so a failed join leaves zeros rather than an earlier join's numbers.
    result = JoinResult();
    std::vector<VellaraSegment> segments;
    VellaraJoin job = joinOf(request, segments);
    // Without a sound the fields keep the zeros from joinOf, so soundPath stays null.
    if (request.sound) {
        job.soundPath = request.sound->path.c_str();
        job.soundStart = request.sound->start;
        job.copySound = request.sound->copy ? 1 : 0;
    }
    job.output = request.output.c_str();
    VellaraJoinResult joined{};
    // The library's own words are preferred; the fixed text covers a failure that left none.
    // Either is copied into the returned string before joined goes out of scope.
    if (joinSegmentFiles(&job, &joined) != 0) return joined.problem[0] ? joined.problem : "the join failed";
    result.frames = joined.frames;
    result.bytes = joined.bytes;
    result.sound = joined.sound == 1;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return {};
}

// Builds the same request a real join would use, so the check sees the same paths, ranges, size
// and rate. The cheap answers come from the library first, and the plan comment is compared only
// for a segment that passed. Here k must be from 0 to job.segments - 1, as it indexes the lists
// directly.
std::string segmentProblem(const JobPlan& job, const std::string& folder, int32_t k) {
    const JoinRequest request = joinRequestFor(job, folder);
    std::vector<VellaraSegment> segments;
    VellaraJoin check = joinOf(request, segments);
    check.output = request.output.c_str();
    VellaraJoinResult result{};
    if (checkSegmentFile(&check, k, &result) != 0) return result.problem[0] ? result.problem : "the check failed";
    VellaraOutputProbe probe{};
    if (probeOutputFile(segments[k].path, &probe) != 0) return "segment " + std::to_string(k) + " cannot be read";
    const auto plan = parsePlanComment(probe.comment);
    // Only a comment that parses and names a different hash is refused.
    if (plan && plan->hash != jobHash(job))
        return "segment " + std::to_string(k) + " (" + request.segments[k].path +
               ") was stitched for another plan than the job's " + "(the job file was written again since)";
    return {};
}

JoinRequest joinRequestFor(const JobPlan& job, const std::string& folder) {
    JoinRequest req;
    req.size = job.size;
    req.outputRate = job.outputRate;
    req.sound = job.sound;
    req.output = job.output;
    for (int32_t k = 0; k < job.segments; ++k) {
        // The frame ranges come from segmentFrames, as they do when a segment is stitched, so both
        // sides agree on where each one begins.
        const FrameRange range = segmentFrames({k, job.segments}, job.frames);
        req.segments.push_back({(std::filesystem::path(folder) / segmentFileName(k, job.output)).string(),
                                range.first, range.count()});
    }
    return req;
}

}  // namespace vellara::host

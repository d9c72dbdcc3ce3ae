// The join export: a job's segments into one file, through the job join.
#include "api/VellaraEngine.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "media/join/job_join.h"
#include "media/platform/output_probe.h"

namespace {

namespace m = vellara::media;

// Joins segments into one file, checks a single segment, joins an interrupted output with its
// rest, and probes a finished file. The caller's C structs are copied into a JoinRequest, the
// media layer works on that, and the outcome goes back as a number with counts and a text. A null
// result struct is refused before any work, and a given one is cleared first, so that it describes
// this call alone.
static_assert(int32_t(m::JoinFailure::Segment) == VELLARA_JOIN_SEGMENT &&
              int32_t(m::JoinFailure::Sound) == VELLARA_JOIN_SOUND &&
              int32_t(m::JoinFailure::Output) == VELLARA_JOIN_OUTPUT,
              "the header's join failures are the layer's");

// A text too long for the field is cut to leave room for the terminator: an 8-byte field would
// keep 7 characters. An empty problem leaves an empty text.
void say(VellaraJoinResult* result, const std::string& problem) {
    const size_t n = std::min(problem.size(), sizeof result->problem - 1);
    std::memcpy(result->problem, problem.data(), n);
    result->problem[n] = '\0';
}

// The export's job as the layer's request; false (with the result said) when it is not one.
bool requestOf(const VellaraJoin* job, VellaraJoinResult* result, m::JoinRequest& request) {
    // A null segment array passes when the count is 0, so an empty job is left for the join itself
    // to judge.
    if (!job || !job->output || job->segmentCount < 0 || (job->segmentCount > 0 && !job->segments)) {
        say(result, "no job to join");
        return false;
    }
    for (int32_t k = 0; k < job->segmentCount; ++k) {
        const VellaraSegment& s = job->segments[k];
        if (!s.path) {
            say(result, "segment " + std::to_string(k) + " has no path");
            return false;
        }
        request.segments.push_back({s.path, s.firstFrame, s.frames});
    }
    request.width = job->width;
    request.height = job->height;
    request.outputRate = job->frameRate;
    // Without a path the request's sound keeps its default, and soundStart and copySound are not
    // looked at.
    if (job->soundPath) request.sound = m::JoinSound{job->soundPath, job->soundStart, job->copySound != 0};
    request.output = job->output;
    return true;
}

// Runs the join and tells its result in the caller's struct.
int32_t joinAndTell(const m::JoinRequest& request, VellaraJoinResult* result) {
    const m::JoinResult joined = vellara::join::joinJob(request);
    // The counts are copied whether or not the join failed, so the returned number has to be read
    // first.
    result->frames = joined.frames;
    result->bytes = joined.bytes;
    result->sound = joined.sound ? 1 : 0;
    say(result, joined.problem);
    return int32_t(joined.failure);
}

int32_t join(const VellaraJoin* job, VellaraJoinResult* result) {
    if (!result) return VELLARA_JOIN_INVALID;
    *result = VellaraJoinResult{};
    m::JoinRequest request;
    if (!requestOf(job, result, request)) return VELLARA_JOIN_INVALID;
    return joinAndTell(request, result);
}

// The field's size comes from the array type, so a plain pointer does not compile here.
template <size_t N>
void copyText(char (&to)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

int32_t probe(const char* path, VellaraOutputProbe* out) {
    if (!out) return VELLARA_JOIN_INVALID;
    *out = VellaraOutputProbe{};
    if (!path) return VELLARA_JOIN_INVALID;
    m::OutputProbe p;
    // An empty text from probeOutput means success. Otherwise the text is dropped for -1, and the
    // caller's struct stays cleared.
    if (!m::probeOutput(path, p).empty()) return -1;
    out->frames = p.frames;
    out->endTime = p.endTime;
    out->frameRate = p.frameRate;
    out->width = p.width;
    out->height = p.height;
    out->sound = p.sound ? 1 : 0;
    copyText(out->comment, p.comment);
    return 0;
}

int32_t joinResumed(const VellaraResume* resume, VellaraJoinResult* result) {
    if (!result) return VELLARA_JOIN_INVALID;
    *result = VellaraJoinResult{};
    if (!resume || !resume->interrupted || !resume->rest || !resume->output) {
        say(result, "no resumed output to join");
        return VELLARA_JOIN_INVALID;
    }
    m::JoinRequest request;
    m::SegmentFile kept{resume->interrupted, 0, resume->frames};
    // Set on the first part alone, the file whose writing was interrupted.
    kept.cutOff = true;
    request.segments.push_back(kept);
    // The rest starts where the kept frames end: with 300 kept and 200 more, the parts start at 0
    // and 300 and cover frames 0 to 499.
    request.segments.push_back({resume->rest, resume->frames, resume->restFrames});
    request.width = resume->width;
    request.height = resume->height;
    request.outputRate = resume->frameRate;
    if (resume->soundPath)
        request.sound = m::JoinSound{resume->soundPath, resume->soundStart, resume->copySound != 0};
    if (resume->comment) request.comment = resume->comment;
    request.output = resume->output;
    return joinAndTell(request, result);
}

int32_t checkOneSegment(const VellaraJoin* job, int32_t index, VellaraJoinResult* result) {
    if (!result) return VELLARA_JOIN_INVALID;
    *result = VellaraJoinResult{};
    m::JoinRequest request;
    // The whole job is converted, so a missing path in another segment also refuses this check. It
    // comes before the index test, which reads the job and needs it non-null.
    if (!requestOf(job, result, request)) return VELLARA_JOIN_INVALID;
    if (index < 0 || index >= job->segmentCount) {
        say(result, "the job has no segment " + std::to_string(index));
        return VELLARA_JOIN_INVALID;
    }
    const std::string problem = m::checkSegment(request, static_cast<size_t>(index));
    say(result, problem);
    if (!problem.empty()) return VELLARA_JOIN_SEGMENT;
    // This is the count held in the request, not one returned by the check.
    result->frames = request.segments[index].frames;
    return 0;
}

}  // namespace

extern "C" {

VELLARA_API int32_t checkSegmentFile(const VellaraJoin* job, int32_t index, VellaraJoinResult* result) {
    try { return checkOneSegment(job, index, result); } catch (...) {
        if (result) say(result, "out of memory");
        return VELLARA_JOIN_SEGMENT;
    }
}


VELLARA_API int32_t probeOutputFile(const char* path, VellaraOutputProbe* result) {
    try { return probe(path, result); } catch (...) { return -1; }
}

VELLARA_API int32_t joinResumedOutput(const VellaraResume* resume, VellaraJoinResult* result) {
    try { return joinResumed(resume, result); } catch (...) {
        if (result) say(result, "out of memory");
        return VELLARA_JOIN_OUTPUT;
    }
}


VELLARA_API int32_t joinSegmentFiles(const VellaraJoin* job, VellaraJoinResult* result) {
    try { return join(job, result); } catch (...) {
        // Building this text happens outside the try; it is short enough for the in-place buffer
        // of the common standard libraries, where a longer one could allocate and throw again.
        if (result) say(result, "out of memory");
        return VELLARA_JOIN_OUTPUT;
    }
}

}  // extern "C"

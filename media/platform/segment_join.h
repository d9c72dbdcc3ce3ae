// Joins the segments of a job into one file without encoding the pictures again: each
// segment is checked whole first (frames, size, time stamps), its packets are then copied
// with their time stamps moved to the segment's place in the job, and the sound is added
// once for the whole length (as AAC packets: media/join encodes any other sound first with
// the layer's sink). The file appears under its name only when it is complete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellara::media {

struct SegmentFile {
    std::string path;
    int64_t firstFrame = 0;  // the job's output frame that the segment's first frame is
    int64_t frames = 0;
    // An output that a stitch left unfinished: only its first `frames` pictures are taken, and
    // its sound and any later packets are left (the join adds the sound afresh).
    bool cutOff = false;
};

// The sound of the whole job: the AAC packets of the file's first sound stream from `start`
// seconds on. `copy` is the job's wish (copy the source's AAC rather than encode it again),
// for whoever prepares the sound; this join copies AAC and refuses anything else.
struct JoinSound {
    std::string path;
    double start = 0;
    bool copy = false;
};

struct JoinRequest {
    std::vector<SegmentFile> segments;
    int32_t width = 0, height = 0;
    double outputRate = 0;
    std::optional<JoinSound> sound;
    std::string output;
    std::string comment;  // written into the joined file's tags; empty for none
};

// What went wrong, by kind; the words say which segment or file and why.
enum class JoinFailure : int32_t {
    None = 0,
    Segment = -1,  // a segment is missing, damaged, or does not fit the job or segment 0
    Sound = -2,    // the sound cannot be opened, read, decoded or encoded
    Output = -3,   // the joined file cannot be created, written or put in place
};

struct JoinResult {
    JoinFailure failure = JoinFailure::None;
    std::string problem;   // empty on success
    int64_t frames = 0;
    int64_t bytes = 0;     // the joined file's size
    bool sound = false;    // whether a sound track was written
};

// Checks segment `index` of the request alone, as checkSegments checks each one: "" when it is
// there and whole, else the problem, naming the segment and its file.
std::string checkSegment(const JoinRequest& request, size_t index);

// Checks that every segment is there and whole; on failure result.problem names the first
// problem, its segment and its file.
bool checkSegments(const JoinRequest& request, JoinResult& result);

// Writes the joined file under a temporary name and renames it to request.output at the
// end, so that a failed join leaves an earlier result as it was; the segments were checked.
JoinResult joinCheckedSegments(const JoinRequest& request);

// checkSegments, then joinCheckedSegments.
JoinResult joinSegments(const JoinRequest& request);

}  // namespace vellara::media

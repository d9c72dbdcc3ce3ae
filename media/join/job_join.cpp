// The job join: check, sound, join, in that order, so that a segment's problem is told
// before any sound is encoded.
#include "media/join/job_join.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "media/join/sound_render.h"
#include "media/platform/platform.h"

namespace vellara::join {
namespace {

namespace fs = std::filesystem;

// The layer's readers and writers need it started; the join holds one start of its own
// (starts are counted), so that it needs none from its caller and ends none of theirs.
struct PlatformStart {
    PlatformStart() { media::startPlatform(); }
    ~PlatformStart() { media::stopPlatform(); }
};

std::string temporarySound(const std::string& output) {
    const fs::path p(output);
    return (p.parent_path() / ("." + p.filename().string() + ".sound-" + std::to_string(::getpid()) + ".m4a"))
        .string();
}

media::JoinResult soundFailure(std::string why) {
    media::JoinResult result;
    result.failure = media::JoinFailure::Sound;
    result.problem = "the sound: " + why;
    return result;
}

int64_t jobFrames(const media::JoinRequest& request) {
    int64_t frames = 0;
    for (const media::SegmentFile& s : request.segments) frames += s.frames;
    return frames;
}

}  // namespace

media::JoinResult joinJob(const media::JoinRequest& request) {
    media::JoinResult checked;
    if (!media::checkSegments(request, checked)) return checked;
    if (!request.sound) return media::joinCheckedSegments(request);
    const PlatformStart platform;
    const std::string temp = temporarySound(request.output);
    const double seconds = request.outputRate > 0 ? double(jobFrames(request)) / request.outputRate : 0;
    media::JoinRequest withSound = request;
    std::string why;
    const bool prepared = prepareSound(*request.sound, seconds, temp, &*withSound.sound, &why);
    media::JoinResult result = prepared ? media::joinCheckedSegments(withSound) : soundFailure(why);
    std::error_code ec;
    fs::remove(temp, ec);  // there only when the sound was encoded
    return result;
}

}  // namespace vellara::join

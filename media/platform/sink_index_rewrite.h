// A fragmented MP4 or MOV, the form a file takes while it grows, rewritten as an ordinary file
// of the same streams with its index at the front, so that players and editors that seek need
// not read its fragments first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/platform/media_result.h"

namespace vellara::media::sink {

// The time stamps a packet was handed to the muxer with, in its stream's time base.
struct PacketTimes {
    int64_t pts = 0, dts = 0, duration = 0;
};

// Rewrites the complete fragmented file at `path` in place: its packets copied unchanged into
// a file beside it, with the rates and side data of `written` (the muxer that wrote it, stream
// for stream) and the time stamps the packets were written with (`times`, per stream in
// order: fragments keep no edit list, so a stream that starts before 0, such as sound with its
// encoder's priming samples, reads back shifted), then moved over it. On failure the
// fragmented file stays as it is (it plays as it is) and no other file is left.
MediaResult rewriteWithIndexInFront(const std::string& path, const AVFormatContext& written,
                                    const std::vector<std::vector<PacketTimes>>& times);

}  // namespace vellara::media::sink

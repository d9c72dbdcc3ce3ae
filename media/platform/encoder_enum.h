// Encoder enumeration: the encoders of libavcodec that produce a subtype and actually open
// on this machine, and the process-local preference that the sink writer follows.
#pragma once

#include <string>
#include <vector>

#include "media/platform/media_result.h"
#include "media/platform/media_type.h"

struct AVCodec;

namespace vellara::media {

struct EncoderInfo {
    std::string id;    // the encoder's identifier (libavcodec's short name, e.g. "libx264")
    std::string name;  // its display name
};

// The video or audio encoders whose output is `subtype`, in libavcodec's order, keeping
// only those that open at a small test size (a hardware encoder without its device does
// not). The probe runs once per encoder per process. kOk with an empty list when none.
MediaResult enumerateEncoders(Subtype subtype, std::vector<EncoderInfo>* out);

// Makes the writer prefer this encoder, for this process, wherever it produces the
// stream's subtype; the latest registration is preferred first. Never withdrawn.
// kEncoderNotFound for an identifier libavcodec does not know.
MediaResult registerLocalEncoder(const EncoderInfo& encoder);

// The registered encoders, latest first.
std::vector<EncoderInfo> localEncoders();

// For the writer: the encoder it opens for a subtype. The latest registered encoder that
// produces it and opens, else the first enumerated one; for raw NV12 and PCM libavcodec's
// own. Null when there is none.
const AVCodec* chooseEncoder(Subtype subtype);

}  // namespace vellara::media

// libav error values onto the layer's result codes, and their printed form.
#include "media/platform/media_result.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace vellara::media {

// Count-returning libav calls can pass their result straight in, but any positive count collapses
// to kOk, so read it first. EAGAIN has no case here and comes out as a plain errno failure, so a
// caller that treats it as flow control must test for it before mapping.
MediaResult fromAvError(int e) {
    if (e >= 0) return kOk;
    switch (e) {
    case AVERROR_EOF: return kEndOfData;
    case AVERROR_INVALIDDATA: return kInvalidData;
    case AVERROR_DECODER_NOT_FOUND: return kCodecNotFound;
    case AVERROR_ENCODER_NOT_FOUND: return kEncoderNotFound;
    case AVERROR_DEMUXER_NOT_FOUND: return kUnsupportedFormat;
    case AVERROR_MUXER_NOT_FOUND: return kMuxerNotFound;
    case AVERROR_PROTOCOL_NOT_FOUND: return kProtocolNotAllowed;
    case AVERROR_STREAM_NOT_FOUND: return kInvalidStreamNumber;
    case AVERROR_OPTION_NOT_FOUND: return kInvalidArgument;
    // ENOMEM and EINVAL are picked out before the errno range below, so callers can compare with
    // kOutOfMemory and kInvalidArgument instead of meeting 0x8e02xxxx codes for the same
    // conditions.
    case AVERROR(ENOMEM): return kOutOfMemory;
    case AVERROR(EINVAL): return kInvalidArgument;
    default: break;
    }
    // AVERROR(errno) is -errno; libav's own tags are large negative four-character codes.
    if (e > -0x10000) return fromErrno(-e);
    // Tags without a case above end here. The range test before it keeps them away from fromErrno,
    // which would cut them to 16 meaningless bits; AVERROR(ENOENT), by contrast, is -2 and becomes
    // 0x8e020002.
    return kFail;
}

namespace {

const char* layerText(MediaResult r) {
    switch (r) {
    case kOk: return "ok";
    case kFalse: return "ok (false)";
    case kFail: return "failure";
    case kInvalidArgument: return "invalid argument";
    case kOutOfMemory: return "out of memory";
    case kNotStarted: return "media layer not started";
    case kInvalidPath: return "ill-formed path";
    case kProtocolNotAllowed: return "protocol not allowed";
    case kUnsupportedFormat: return "unsupported format";
    case kInvalidData: return "invalid data";
    case kInvalidStreamNumber: return "no such stream";
    case kTypeNotSupported: return "media type not supported";
    case kTypeNotSet: return "media type not set";
    case kAttributeNotFound: return "attribute not found";
    case kInvalidRequest: return "invalid request";
    case kCodecNotFound: return "no decoder";
    case kEncoderNotFound: return "no encoder";
    case kMuxerNotFound: return "no container writer";
    case kEndOfData: return "end of data";
    case kBufferTooSmall: return "buffer too small";
    case kRefused: return "refused";
    case kShutdown: return "shut down";
    case kNotAccepting: return "not accepting samples";
    case kTimedOut: return "timed out";
    default: return nullptr;
    }
}

}  // namespace

std::string describe(MediaResult r) {
    char text[160];
    if (const char* t = layerText(r)) {
        std::snprintf(text, sizeof text, "0x%08x (%s)", static_cast<unsigned>(r), t);
    } else if (isErrnoCode(r)) {
        // Undoes fromErrno: 0x8e020002 gives 2, which strerror turns into the system's text for
        // ENOENT.
        const int e = static_cast<int>(static_cast<uint32_t>(r) & 0xffffu);
        std::snprintf(text, sizeof text, "0x%08x (%s)", static_cast<unsigned>(r),
                      std::strerror(e));
    } else {
        // Positive values other than kFalse also get here, so the sign decides between the two
        // texts.
        std::snprintf(text, sizeof text, "0x%08x (%s)", static_cast<unsigned>(r),
                      succeeded(r) ? "ok" : "unknown failure");
    }
    return text;
}

}  // namespace vellara::media

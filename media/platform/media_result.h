// Result codes of the media layer: 32-bit signed, negative on failure, zero or positive on
// success. Every layer call returns one; libav's own error values are mapped onto them so
// that callers above the layer never see a libav number.
#pragma once

#include <cstdint>
#include <string>

namespace vellara::media {

using MediaResult = int32_t;

constexpr bool failed(MediaResult r) { return r < 0; }
constexpr bool succeeded(MediaResult r) { return r >= 0; }

// Failures carry the high bit, so that "%x" prints them as eight hex digits (0x8e01000a).
// 0x8e01xxxx: the layer's own conditions; 0x8e02xxxx: an operating-system error number
// (errno) reported through libav, the number in the low 16 bits.
namespace detail {
constexpr MediaResult layerCode(uint32_t n) { return static_cast<MediaResult>(0x8e010000u | n); }
}  // namespace detail

constexpr MediaResult kOk = 0;
constexpr MediaResult kFalse = 1;  // success, but the answer is "no" (e.g. nothing to do)

constexpr MediaResult kFail = detail::layerCode(0x01);               // unspecified failure
constexpr MediaResult kInvalidArgument = detail::layerCode(0x02);
constexpr MediaResult kOutOfMemory = detail::layerCode(0x03);
constexpr MediaResult kNotStarted = detail::layerCode(0x04);         // platform not started
constexpr MediaResult kInvalidPath = detail::layerCode(0x05);        // ill-formed UTF-16 path
constexpr MediaResult kProtocolNotAllowed = detail::layerCode(0x06); // scheme not reachable
constexpr MediaResult kUnsupportedFormat = detail::layerCode(0x07);  // container not recognised
constexpr MediaResult kInvalidData = detail::layerCode(0x08);        // corrupt or cut-off input
constexpr MediaResult kInvalidStreamNumber = detail::layerCode(0x09);  // no such stream
constexpr MediaResult kTypeNotSupported = detail::layerCode(0x0a);   // output type refused
constexpr MediaResult kTypeNotSet = detail::layerCode(0x0b);         // stream has no such type
constexpr MediaResult kAttributeNotFound = detail::layerCode(0x0c);  // e.g. no duration
constexpr MediaResult kInvalidRequest = detail::layerCode(0x0d);     // call not valid now
constexpr MediaResult kCodecNotFound = detail::layerCode(0x0e);      // no decoder for stream
constexpr MediaResult kEncoderNotFound = detail::layerCode(0x0f);
constexpr MediaResult kMuxerNotFound = detail::layerCode(0x10);
constexpr MediaResult kEndOfData = detail::layerCode(0x11);          // libav's end of file
constexpr MediaResult kBufferTooSmall = detail::layerCode(0x12);
constexpr MediaResult kRefused = detail::layerCode(0x13);            // refused on request (tests)
constexpr MediaResult kShutdown = detail::layerCode(0x14);           // object already closed
constexpr MediaResult kNotAccepting = detail::layerCode(0x15);       // writer not writing
constexpr MediaResult kTimedOut = detail::layerCode(0x16);  // a completion did not come in time

// Errno reported by libav (AVERROR(e) with e > 0), e.g. ENOENT for a missing file.
constexpr MediaResult fromErrno(int e) {
    return static_cast<MediaResult>(0x8e020000u | (static_cast<uint32_t>(e) & 0xffffu));
}
constexpr bool isErrnoCode(MediaResult r) {
    return (static_cast<uint32_t>(r) & 0xffff0000u) == 0x8e020000u;
}

// Maps a libav return value: >= 0 is kOk, EAGAIN/EOF are their own codes only where a
// caller asks for them (they are flow control, not errors); anything else fails.
MediaResult fromAvError(int averror);

// "0x8e010008 (invalid data)": for hosts and test messages; the library's own
// diagnostic lines print the bare number with "%x".
std::string describe(MediaResult r);

}  // namespace vellara::media

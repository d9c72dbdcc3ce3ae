// What the stitching commands are asked to do, and the checks on it that need no engine:
// layouts, output sizes, codecs and their containers, the sound source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellara::host {

// The engine's layout numbers: the value passed to eng_render.
enum class Layout : int32_t { Mono = 0, SideBySide = 1, OverUnder = 2, Left = 3, Right = 4 };
// The encoder's codec numbers: the value passed to initEncoder.
enum class Codec : int32_t { H264 = 0, Wmv1 = 1, Nv12 = 2 };

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const FrameSize& o) const { return width == o.width && height == o.height; }
};

std::optional<Layout> parseLayout(std::string_view text);
std::string_view layoutName(Layout layout);
std::optional<Codec> parseCodec(std::string_view text);
std::string_view codecName(Codec codec);

// "WxH" with two positive decimal numbers; anything else is not a size.
std::optional<FrameSize> parseFrameSize(std::string_view text);

// The size at which every view of the layout is an equirectangular 4096 x 2048 picture.
FrameSize defaultOutputSize(Layout layout);

// Width and height of one view of the layout inside an output of `size`.
FrameSize viewSize(Layout layout, FrameSize size);

// The file name's extension, lower case, without the dot ("" when there is none).
std::string extensionOf(std::string_view path);

// The codec a file name asks for: .asf/.wmv WMV1, .avi raw NV12, anything else H.264.
Codec codecForPath(std::string_view path);

// Why `codec` cannot write `path`, in words, or nothing when it can. WMV1 always writes
// ASF and NV12 always writes AVI, so another extension would name the wrong container.
std::optional<std::string> codecPathProblem(Codec codec, std::string_view path);

// Why `size` does not suit the layout and codec, or nothing when it does: every view must
// be a 2:1 equirectangular picture, and the encoders' 4:2:0 pictures need even sides (no
// codec: a still picture, which does not).
std::optional<std::string> outputSizeProblem(Layout layout, std::optional<Codec> codec,
                                             FrameSize size);

// Whether the container of `path` carries spherical-video metadata (MP4 and Matroska do;
// the QuickTime writer never writes it, and ASF and AVI have no place for it).
bool containerCarriesSphericalMetadata(std::string_view path);

// "--audio N|none": which input's sound to carry.
struct AudioChoice {
    enum class Kind { FirstWithSound, None, Input } kind = Kind::FirstWithSound;
    int32_t input = -1;
};
std::optional<AudioChoice> parseAudioChoice(std::string_view text);

// "--segment K/N": segment K (counted from 0) of a job split into N.
struct SegmentChoice {
    int32_t index = 0;
    int32_t count = 1;
};
// The largest number of segments a job is split into: each is a process and a file.
constexpr int32_t kMaxSegments = 10000;
std::optional<SegmentChoice> parseSegmentChoice(std::string_view text);

// The number of output frames that `seconds` asks for at `outputRate` frames a second,
// rounded to the nearest frame.
int64_t framesForDuration(double seconds, double outputRate);

}  // namespace vellara::host

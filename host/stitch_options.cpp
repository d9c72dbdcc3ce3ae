// Checks on the stitching commands' arguments; pure, so that every message is testable
// without an engine.
#include "host/stitch_options.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

namespace vellara::host {
namespace {

// Turns option text into values and judges whether sizes, codecs and file names fit together.
// Parsers return nothing for text they cannot use, while the functions ending in Problem return a
// message, or nothing when all is well. The two tables serve both parsing and naming, so a new
// layout or codec needs a row here or it cannot be parsed and is named "?". Size checks build on
// viewSize, and checks on file names build on extensionOf.
constexpr std::array<std::pair<std::string_view, Layout>, 5> kLayouts{{
    {"mono", Layout::Mono},
    {"sbs", Layout::SideBySide},
    {"ou", Layout::OverUnder},
    {"left", Layout::Left},
    {"right", Layout::Right},
}};

constexpr std::array<std::pair<std::string_view, Codec>, 3> kCodecs{{
    {"h264", Codec::H264},
    {"wmv1", Codec::Wmv1},
    {"nv12", Codec::Nv12},
}};

std::optional<int32_t> parsePositive(std::string_view text) {
    int32_t value = 0;
    // from_chars stops at the first character that is no digit, so the end must be compared to
    // refuse "12a". Empty text and overflow set ec, a leading plus or space is refused, and "-3"
    // parses but fails the sign test.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::string sizeText(FrameSize s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

}  // namespace

std::optional<Layout> parseLayout(std::string_view text) {
    for (const auto& [name, layout] : kLayouts)
        if (name == text) return layout;
    return std::nullopt;
}

std::string_view layoutName(Layout layout) {
    for (const auto& [name, value] : kLayouts)
        if (value == layout) return name;
    return "?";
}

std::optional<Codec> parseCodec(std::string_view text) {
    for (const auto& [name, codec] : kCodecs)
        if (name == text) return codec;
    return std::nullopt;
}

std::string_view codecName(Codec codec) {
    for (const auto& [name, value] : kCodecs)
        if (value == codec) return name;
    return "?";
}

std::optional<FrameSize> parseFrameSize(std::string_view text) {
    // Only the first x splits the text: "4096x2048x3" leaves "2048x3" as the height, which
    // parsePositive refuses.
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parsePositive(text.substr(0, x));
    auto h = parsePositive(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return FrameSize{*w, *h};
}

// outputSizeProblem offers these sizes as its example, so each has to pass that same check.
FrameSize defaultOutputSize(Layout layout) {
    switch (layout) {
    case Layout::SideBySide: return {8192, 2048};
    case Layout::OverUnder: return {4096, 4096};
    default: return {4096, 2048};
    }
}

FrameSize viewSize(Layout layout, FrameSize size) {
    // The engine splits with integer division, so an odd side loses its last row/column.
    switch (layout) {
    case Layout::SideBySide: return {size.width / 2, size.height};
    case Layout::OverUnder: return {size.width, size.height / 2};
    default: return size;
    }
}

std::string extensionOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/clip" has no extension, while
    // "a.b/clip.MP4" gives "mp4".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot + 1));
    // tolower is undefined for negative values other than EOF, and char may be signed, so bytes
    // above 127 go through unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

Codec codecForPath(std::string_view path) {
    const std::string ext = extensionOf(path);
    if (ext == "asf" || ext == "wmv") return Codec::Wmv1;
    if (ext == "avi") return Codec::Nv12;
    return Codec::H264;
}

std::optional<std::string> codecPathProblem(Codec codec, std::string_view path) {
    // H.264 passes with any extension, which matches codecForPath choosing it for every name it
    // does not recognise.
    const std::string ext = extensionOf(path);
    if (codec == Codec::Wmv1 && ext != "asf" && ext != "wmv")
        return "the wmv1 codec always writes an ASF file: give the output a name ending in "
               ".asf or .wmv";
    if (codec == Codec::Nv12 && ext != "avi")
        return "the nv12 codec always writes an AVI file: give the output a name ending in .avi";
    return std::nullopt;
}

std::optional<std::string> outputSizeProblem(Layout layout, std::optional<Codec> codec,
                                             FrameSize size) {
    if (size.width <= 0 || size.height <= 0) return "the output size must be positive";
    const FrameSize view = viewSize(layout, size);
    // The ratio test below cannot catch an odd width, because viewSize rounds down: 8193x2048
    // gives views of 4096x2048, a perfect 2:1. Parity is therefore tested on the full size first.
    if (layout == Layout::SideBySide && size.width % 2 != 0)
        return "the side-by-side output " + sizeText(size) +
               " cannot be split into two equal views: its width must be even";
    // The same holds for height: 4096x4097 would pass as two views of 4096x2048.
    if (layout == Layout::OverUnder && size.height % 2 != 0)
        return "the over-under output " + sizeText(size) +
               " cannot be split into two equal views: its height must be even";
    // A mono 4096x4096 fails here, as its one view is the whole picture, while the same size
    // passes as over-under with views of 4096x2048.
    if (view.width != 2 * view.height) {
        FrameSize suggestion = defaultOutputSize(layout);
        return "every view of the " + std::string(layoutName(layout)) +
               " layout must be an equirectangular picture twice as wide as high, but " +
               sizeText(size) + " gives views of " + sizeText(view) + " (for example " +
               sizeText(suggestion) + ")";
    }
    // 4:2:0 pictures (H.264, WMV1, NV12) have one chroma sample per 2x2 pixels.
    if (codec && (size.width % 2 != 0 || size.height % 2 != 0))
        return "the " + std::string(codecName(*codec)) + " codec needs an even width and height, "
               "but the output size is " + sizeText(size);
    return std::nullopt;
}

bool containerCarriesSphericalMetadata(std::string_view path) {
    const std::string ext = extensionOf(path);
    return ext == "mp4" || ext == "mkv";
}

std::optional<AudioChoice> parseAudioChoice(std::string_view text) {
    if (text == "none") return AudioChoice{AudioChoice::Kind::None, -1};
    int32_t value = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Zero is a valid input number. There is no upper limit here because the number of inputs is
    // not known to this function.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return AudioChoice{AudioChoice::Kind::Input, value};
}

std::optional<SegmentChoice> parseSegmentChoice(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    int32_t k = -1;
    auto [kEnd, kEc] = std::from_chars(text.data(), text.data() + slash, k);
    // Everything after the first slash must be one positive number, so "2/5/6" is refused.
    auto n = parsePositive(text.substr(slash + 1));
    // Holding k in 0 to n - 1 is what lets segmentFrames stay inside the job: "0/4" and "3/4"
    // pass, "4/4" does not. The upper limit on n is the one jobFromJson applies.
    if (kEc != std::errc() || kEnd != text.data() + slash || !n || *n > kMaxSegments || k < 0 ||
        k >= *n)
        return std::nullopt;
    return SegmentChoice{k, *n};
}

int64_t framesForDuration(double seconds, double outputRate) {
    // Written as negated comparisons so that NaN is refused too, and the product is tested because
    // two finite factors can overflow to infinity.
    if (!(seconds > 0) || !(outputRate > 0) || !std::isfinite(seconds * outputRate)) return 0;
    // 2.5 seconds at 29.97 frames a second is 74.925 and gives 75 frames; 0.01 seconds at 30 is
    // 0.3 and gives 0, so a positive duration can still ask for no frame.
    return std::llround(seconds * outputRate);
}

}  // namespace vellara::host

// Checks of the publishing options; the nadir file itself is read later, still before any
// frame is written.
#include "host/publish_options.h"

#include <array>
#include <cmath>
#include <utility>

namespace vellara::host {
namespace {

// Turns the words of the publishing options into a checked PublishRequest. One table serves both
// directions between exposure words and modes. checkPublishArguments parses the exposure, then the
// marks, then checks the nadir size, and returns the message of the first check that fails.
constexpr std::array<std::pair<std::string_view, ExposureMode>, 3> kModes{{
    {"auto", ExposureMode::Auto},
    {"fixed", ExposureMode::Fixed},
    {"off", ExposureMode::Off},
}};

}  // namespace

std::optional<ExposureMode> parseExposureMode(std::string_view text) {
    for (const auto& [name, mode] : kModes)
        if (name == text) return mode;
    return std::nullopt;
}

std::string_view exposureModeName(ExposureMode mode) {
    for (const auto& [name, value] : kModes)
        if (value == mode) return name;
    return "?";
}

// "all" and "none" stand alone: inside a list such as "all,logo" they count as unknown words.
std::optional<MarkChoice> parseMarks(std::string_view text) {
    if (text == "all") return MarkChoice{true, true};
    if (text == "none") return MarkChoice{};
    MarkChoice choice;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view word = text.substr(0, comma);
        // An unknown word also binds to `bands`, but the next line returns before anything is
        // written through the reference.
        bool& mark = word == "logo" ? choice.logo : choice.bands;
        if ((word != "logo" && word != "bands") || mark) return std::nullopt;  // unknown or twice
        mark = true;
        if (comma == std::string_view::npos) return choice;
        // After a trailing comma, as in "logo,", the remaining text is empty and the next round
        // rejects it as an unknown word.
        text.remove_prefix(comma + 1);
    }
}

std::string checkPublishArguments(const RawPublishArguments& raw, PublishRequest& out) {
    // Filled locally and copied out at the end, so a failed check leaves `out` as it was.
    PublishRequest req;
    const auto mode = parseExposureMode(raw.exposure);
    if (!mode) return "unknown exposure \"" + raw.exposure + "\": use auto, fixed or off";
    req.exposure = *mode;
    const auto marks = parseMarks(raw.marks);
    if (!marks) return "unknown marks \"" + raw.marks + "\": use logo, bands, logo,bands, all or none";
    req.logo = marks->logo;
    req.bands = marks->bands;
    req.nadir = raw.nadir;
    if (raw.nadirSize) {
        if (raw.nadir.empty()) return "--nadir-size needs a picture to place: give --nadir IMAGE";
        // NaN would pass both range comparisons, hence isfinite.
        if (!std::isfinite(*raw.nadirSize) || *raw.nadirSize <= 0 || *raw.nadirSize > 180)
            return "--nadir-size is the disc's width across, more than 0 and at most 180 degrees";
        req.nadirDegrees = float(*raw.nadirSize);
    }
    out = req;
    return {};
}

}  // namespace vellara::host

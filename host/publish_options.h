// The stitching commands' options for a panorama ready to publish: exposure matching, the
// library's marks, and the nadir patch; parsed and checked without an engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellara::host {

// auto: estimated before the first frame and tracked through the clip; fixed: estimated
// once; off: the cameras as they come.
enum class ExposureMode { Auto, Fixed, Off };

struct PublishRequest {
    ExposureMode exposure = ExposureMode::Auto;
    bool logo = false;   // the library's logo grid
    bool bands = false;  // the rows at 63-72 degrees that the lookup textures hold as 0
    std::string nadir;   // the nadir picture, "" for none
    float nadirDegrees = 20.0f;
    // A segment of a farm job: the gains the job planned (3 per camera), applied unchanged for
    // the whole segment instead of estimating its own; empty for a run of its own.
    std::vector<float> plannedGains;
    std::string gainsSource;  // where plannedGains came from, for the summary
};

struct RawPublishArguments {
    std::string exposure = "auto";
    std::string marks = "none";
    std::string nadir;
    std::optional<double> nadirSize;
};

std::optional<ExposureMode> parseExposureMode(std::string_view text);
std::string_view exposureModeName(ExposureMode mode);

struct MarkChoice {
    bool logo = false, bands = false;
};
// "logo", "bands", both joined by a comma (either order), "all" or "none".
std::optional<MarkChoice> parseMarks(std::string_view text);

// Empty on success (out filled), else what is wrong, in the program's words.
std::string checkPublishArguments(const RawPublishArguments& raw, PublishRequest& out);

}  // namespace vellara::host

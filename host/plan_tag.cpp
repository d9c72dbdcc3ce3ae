// The plan's hash over the job's JSON text, which holds every field with full precision.
#include "host/plan_tag.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "host/segment_run.h"

namespace vellara::host {

namespace {

constexpr std::string_view kPrefix = "vellara plan ";

uint64_t fnv1a(std::string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string planHash(const StitchRequest& req, const JobPlan& job) {
    JobPlan identity = job;
    identity.output.clear();
    identity.segments = 1;
    identity.gains.clear();
    if (identity.sound) identity.sound->start = 0;
    // The arguments hold the project, the inputs, the codec and the publishing options.
    identity.stitchArguments = segmentStitchArguments(req, job);
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, fnv1a(jobToJson(identity)));
    return text;
}

std::string jobHash(const JobPlan& job) {
    // The segments carry pictures only: the job's sound, added by the join, and the joined
    // file's name do not change them.
    JobPlan pictures = job;
    pictures.sound.reset();
    pictures.output.clear();
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, fnv1a(jobToJson(pictures)));
    return text;
}

std::string formatPlanComment(const PlanComment& c) {
    char start[40];
    std::snprintf(start, sizeof start, "%.17g", c.soundStart);
    return std::string(kPrefix) + c.hash + " frames " + std::to_string(c.frames) + " sound-start " + start;
}

std::optional<PlanComment> parsePlanComment(std::string_view text) {
    if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    std::istringstream in{std::string(text.substr(kPrefix.size()))};
    PlanComment c;
    std::string framesWord, soundWord, rest;
    if (!(in >> c.hash >> framesWord >> c.frames >> soundWord >> c.soundStart)) return std::nullopt;
    if (framesWord != "frames" || soundWord != "sound-start" || c.hash.size() != 16 || c.frames < 0) return std::nullopt;
    if (c.hash.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    if (in >> rest) return std::nullopt;
    return c;
}

std::string resumeRestPath(const std::string& output) {
    const std::filesystem::path p(output);
    return (p.parent_path() / ("." + p.stem().string() + ".rest" + p.extension().string())).string();
}

}  // namespace vellara::host

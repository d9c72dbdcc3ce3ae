// Segment arithmetic and the job file, on plain values.
#include "host/segments.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

namespace vellara::host {
namespace {

// Cuts a job's frames into adjoining ranges and moves its plan through a JSON file. jobToJson and
// jobFromJson mirror each other field by field, so a change to one needs the same change in the
// other; readJobFile and writeJobFile wrap them with the file access. The version number is
// stamped into the text and checked before the other fields, so a file in a different format is
// refused as a whole. Failures come back as text, and no state is kept between calls.
constexpr int kJobVersion = 1;

// floor(k * f / n) without overflow for any frame count an int64 holds.
int64_t scaledFloor(int64_t k, int64_t f, int64_t n) {
    // The product needs 128 bits: an index near 10000 times a large int64 frame count would not
    // fit in 64. Division truncates, which equals floor only because the operands are not
    // negative; n must not be zero, which segmentFrames ensures.
    return static_cast<int64_t>((static_cast<__int128>(k) * f) / n);
}

}  // namespace

FrameRange segmentFrames(SegmentChoice s, int64_t totalFrames) {
    // Returns the empty range [0, 0) and keeps a zero count away from the division.
    if (totalFrames <= 0 || s.count <= 0) return {};
    // The end uses the same formula as the next segment's first frame, so neighbours always meet.
    // Ten frames in 3 segments give [0, 3), [3, 6) and [6, 10). The index is not checked here;
    // parseSegmentChoice keeps it below the count.
    return {scaledFloor(s.index, totalFrames, s.count), scaledFloor(s.index + 1, totalFrames, s.count)};
}

std::string jobToJson(const JobPlan& job) {
    nlohmann::json j;
    j["version"] = kJobVersion;
    j["output"] = job.output;
    j["segments"] = job.segments;
    j["frames"] = job.frames;
    j["output_rate"] = job.outputRate;
    j["width"] = job.size.width;
    j["height"] = job.size.height;
    j["layout"] = std::string(layoutName(job.layout));
    j["flip"] = job.flip;
    j["start"] = job.start;
    j["half_rate"] = job.halfRate;
    j["renderer"] = job.renderer;
    // Floats widen to doubles exactly, so they read back as the same floats.
    j["shifts"] = nlohmann::json::array();
    for (float s : job.shifts) j["shifts"].push_back(static_cast<double>(s));
    // No sound is written as an explicit null, because the reader refuses a file without the key.
    if (job.sound)
        j["sound"] = {{"path", job.sound->path}, {"start", job.sound->start}, {"copy", job.sound->copy}};
    else
        j["sound"] = nullptr;
    // Starting from an array makes a job without gains read [] instead of null, which the reader
    // would refuse.
    j["gains"] = nlohmann::json::array();
    for (const auto& camera : job.gains) {
        nlohmann::json c = nlohmann::json::array();
        for (float g : camera) c.push_back(static_cast<double>(g));
        j["gains"].push_back(c);
    }
    j["stitch_arguments"] = job.stitchArguments;
    return j.dump(2) + "\n";
}

Checked<JobPlan> jobFromJson(std::string_view text) {
    // With exceptions turned off, a syntax error gives a discarded value, tested on the next line.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {std::nullopt, "the job file is not JSON"};
    auto bad = [](const std::string& field) {
        return Checked<JobPlan>{std::nullopt, "the job file's \"" + field + "\" is missing or wrong"};
    };
    // The presence test must come first, as indexing a const JSON object with a missing key is
    // undefined, and the type test must precede get, which throws on a mismatch. A number written
    // as 24.0 is not an integer here.
    auto integer = [&](const char* field) -> std::optional<int64_t> {
        if (!j.contains(field) || !j[field].is_number_integer()) return std::nullopt;
        return j[field].get<int64_t>();
    };
    // A missing version is an empty optional, which also differs from kJobVersion and is refused.
    if (integer("version") != kJobVersion)
        return {std::nullopt, "the job file was written by another version of vellara"};
    JobPlan job;
    if (!j.contains("output") || !j["output"].is_string()) return bad("output");
    job.output = j["output"].get<std::string>();
    const auto segments = integer("segments");
    // The range is checked on the 64-bit value, before the cast to 32 bits could change it.
    if (!segments || *segments < 1 || *segments > kMaxSegments) return bad("segments");
    job.segments = static_cast<int32_t>(*segments);
    const auto frames = integer("frames");
    if (!frames || *frames < 1) return bad("frames");
    job.frames = *frames;
    // Whole and fractional rates are both accepted. The JSON library writes NaN and infinity as
    // null, so such a rate fails the number test.
    if (!j.contains("output_rate") || !j["output_rate"].is_number() || !(j["output_rate"].get<double>() > 0))
        return bad("output_rate");
    job.outputRate = j["output_rate"].get<double>();
    const auto width = integer("width"), height = integer("height");
    if (!width || !height || *width <= 0 || *height <= 0 || *width > INT32_MAX || *height > INT32_MAX)
        return bad("width");
    job.size = {static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
    if (!j.contains("layout") || !j["layout"].is_string()) return bad("layout");
    const auto layout = parseLayout(j["layout"].get<std::string>());
    if (!layout) return bad("layout");
    job.layout = *layout;
    if (!j.contains("flip") || !j["flip"].is_boolean()) return bad("flip");
    job.flip = j["flip"].get<bool>();
    if (!j.contains("start") || !j["start"].is_number() || !(j["start"].get<double>() >= 0)) return bad("start");
    job.start = j["start"].get<double>();
    if (!j.contains("half_rate") || !j["half_rate"].is_boolean()) return bad("half_rate");
    job.halfRate = j["half_rate"].get<bool>();
    if (!j.contains("renderer") || !j["renderer"].is_string() ||
        (j["renderer"] != "cpu" && j["renderer"] != "gl"))
        return bad("renderer");
    job.renderer = j["renderer"].get<std::string>();
    if (!j.contains("shifts") || !j["shifts"].is_array()) return bad("shifts");
    // The number of shifts is not judged here, since the inputs are unknown; segmentMismatch
    // compares the two.
    for (const auto& s : j["shifts"]) {
        if (!s.is_number()) return bad("shifts");
        job.shifts.push_back(static_cast<float>(s.get<double>()));
    }
    if (!j.contains("sound")) return bad("sound");
    if (!j["sound"].is_null()) {
        const auto& s = j["sound"];
        if (!s.is_object() || !s.contains("path") || !s["path"].is_string() || !s.contains("start") ||
            !s["start"].is_number() || !s.contains("copy") || !s["copy"].is_boolean() ||
            !(s["start"].get<double>() >= 0))
            return bad("sound");
        job.sound = JobSound{s["path"].get<std::string>(), s["start"].get<double>(), s["copy"].get<bool>()};
    }
    if (!j.contains("gains") || !j["gains"].is_array()) return bad("gains");
    for (const auto& camera : j["gains"]) {
        // Exactly three values for each camera keep flatGains aligned: camera c starts at element
        // 3c.
        if (!camera.is_array() || camera.size() != 3) return bad("gains");
        std::vector<float> g;
        for (const auto& v : camera) {
            if (!v.is_number() || !(v.get<double>() > 0)) return bad("gains");
            g.push_back(static_cast<float>(v.get<double>()));
        }
        job.gains.push_back(g);
    }
    if (!j.contains("stitch_arguments") || !j["stitch_arguments"].is_array()) return bad("stitch_arguments");
    for (const auto& a : j["stitch_arguments"]) {
        if (!a.is_string()) return bad("stitch_arguments");
        job.stitchArguments.push_back(a.get<std::string>());
    }
    return {job, {}};
}

std::string readJobFile(const std::string& path, JobPlan& job) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read the job file " + path;
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = jobFromJson(text.str());
    if (!parsed.value) return path + ": " + parsed.error;
    // The caller's job is assigned only after the whole text has passed, so a failure leaves it as
    // it was.
    job = *parsed.value;
    return {};
}

std::string writeJobFile(const std::string& path, const JobPlan& job) {
    // Segments on other machines may read the file at any moment: they see the old or the
    // new one, never half of it.
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    {
        // The inner block closes the stream before the rename. The temporary file lies beside the
        // target because a rename cannot cross file systems, and the process id keeps writers on
        // one machine apart.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << jobToJson(job);
        // Flushing first brings out late write errors, such as a full disk, so the one test below
        // covers opening, writing and flushing.
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return "cannot write the job file " + path;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return "cannot write the job file " + path;
    }
    return {};
}

std::string segmentFileName(int32_t index, std::string_view outputPath) {
    char name[32];
    // Four digits hold the highest index, 9999, so names sort in segment order: index 7 for
    // "out.MKV" gives "segment-0007.mkv".
    std::snprintf(name, sizeof name, "segment-%04d", index);
    std::string ext = extensionOf(outputPath);
    return std::string(name) + "." + (ext.empty() ? "mp4" : ext);
}

std::optional<std::string> segmentCodecProblem(Codec codec) {
    if (codec == Codec::H264) return std::nullopt;
    return "only h264 videos can be made in segments and joined without encoding them again, "
           "not " + std::string(codecName(codec)) + ": give the output a .mp4, .mkv or .mov name";
}

}  // namespace vellara::host

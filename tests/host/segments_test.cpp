// Segments of a job: the frames each writes, the job file, a segment's request and the
// arguments it runs with.
#include "host/segments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "host/requests.h"
#include "host/segment_run.h"

namespace vellara::host {
namespace {

// The index counts from zero and stays below the count: "3/7" is the fourth of seven and "7/7" is
// refused. The count ends at 10000, so "9999/10000" is the highest choice accepted and "1/10001"
// is refused. The whole text has to match, so a leading space or a trailing "x" is refused as
// well.
TEST(Segments, ParseKOfN) {
    // The zeros for k and n in the refused rows are fillers: the loop moves on before it compares
    // them.
    struct Case { const char* text; bool ok; int32_t k, n; };
    constexpr Case kCases[] = {
        {"0/1", true, 0, 1}, {"3/7", true, 3, 7}, {"9999/10000", true, 9999, 10000},
        {"7/7", false, 0, 0}, {"-1/3", false, 0, 0}, {"1/0", false, 0, 0}, {"1/10001", false, 0, 0},
        {"1", false, 0, 0}, {"/3", false, 0, 0}, {"1/", false, 0, 0}, {"1/3x", false, 0, 0},
        {" 1/3", false, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto s = parseSegmentChoice(c.text);
        // ASSERT rather than EXPECT: a text refused by mistake must end the test here, before the
        // empty optional is dereferenced below.
        ASSERT_EQ(s.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(s->index, c.k);
        EXPECT_EQ(s->count, c.n);
    }
}

// Walks the segments in order and carries each one's end over as the first frame expected of the
// next. A gap or an overlap breaks that equality at the segment where it occurs, and the check
// after the loop catches frames lost or added at the end.
TEST(Segments, TileTheJobWithoutGapOrOverlap) {
    struct Case { int64_t frames; int32_t segments; };
    // The last row is there for overflow: with 2^62 frames, K * F reaches 2^63 at K = 2, past the
    // top of int64_t, so the boundaries cannot come from a plain 64-bit product. {7, 7} is the
    // other edge, one frame for each segment.
    constexpr Case kCases[] = {{1, 1}, {30, 1}, {30, 2}, {31, 3}, {31, 7}, {7, 7}, {100, 7}, {10, 3},
                               {int64_t{1} << 62, 9999}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " in " << c.segments);
        int64_t next = 0;
        for (int32_t k = 0; k < c.segments; ++k) {
            // The range is half open: its end is the first frame of the next segment, not its own
            // last frame.
            const FrameRange r = segmentFrames({k, c.segments}, c.frames);
            EXPECT_EQ(r.first, next) << k;
            // Sizes differ by at most one frame.
            EXPECT_GE(r.count(), c.frames / c.segments) << k;
            // For 31 frames in 7 the quotient is 4, so sizes of 4 and 5 pass; the segments start
            // at 0, 4, 8, 13, 17, 22 and 26.
            EXPECT_LE(r.count(), c.frames / c.segments + 1) << k;
            next = r.end;
        }
        EXPECT_EQ(next, c.frames);
    }
    // floor(K F / N): 10 frames in 3 are 3, 3 and 4.
    EXPECT_EQ(segmentFrames({1, 3}, 10).first, 3);
    EXPECT_EQ(segmentFrames({2, 3}, 10).first, 6);
}

// A job that segmentOf() fits: 7 segments, 1920x1920, over-under, flipped, half rate, a start of
// 1/3, and four shifts and four gain triples for its four inputs. Change a shared value in both
// functions, or SegmentRequest.FitsOnlyItsOwnJob fails before it reaches its cases.
JobPlan sampleJob() {
    JobPlan job;
    job.output = "/shared/pano.mkv";
    job.segments = 7;
    job.frames = 1234;
    // Like the start of 1/3 below, this rate has no finite decimal form, so it survives the job
    // file only when enough digits are written.
    job.outputRate = 30000.0 / 1001;
    job.size = {1920, 1920};
    job.layout = Layout::OverUnder;
    job.flip = true;
    job.start = 1.0 / 3;
    job.halfRate = true;
    job.renderer = "cpu";
    // The values run from 1e-7 to above 12, so a fixed number of decimals would lose the small
    // one; it takes significant digits to bring them all back.
    job.shifts = {0.0f, 0.1766250044f, 1e-7f, 12.345678f};
    job.sound = JobSound{"/shared/cam 1.mp4", 0.36666670441627502, true};
    job.gains = {{1.0f, 0.98f, 1.02f}, {1.1f, 1.0f, 0.9f}, {0.95f, 1.0f, 1.0f}, {1.0f, 1.05f, 0.97f}};
    job.stitchArguments = {"--project", "/shared/rig.pto", "/shared/cam 1.mp4"};
    return job;
}

// The job file keeps every name exactly, whatever it holds: JSON escapes, not shell text.
TEST(JobFile, KeepsEveryNameExactly) {
    // The last name is built with its length, 20 bytes, because a std::string made from the bare
    // literal would stop at the NUL. "\\n" in the name before the newline one is a backslash and a
    // letter, while the "o3" name holds real line breaks.
    const std::string kNames[] = {
        "/shared/it's \"quoted\".mp4", "/shared/$(touch PWNED) `id`.mp4", "--output=x.mp4", "/shared/камера ü.mp4",
        "/shared/back\\slash\\n.mp4", "/shared/o3\ntouch PWNED\n.mp4", std::string("/shared/nul\0and\x1b.mp4", 20),
    };
    for (const std::string& name : kNames) {
        SCOPED_TRACE(name);
        JobPlan job = sampleJob();
        job.output = name;
        job.sound->path = name;
        // The name stands on both sides of "--" and twice after it, so the list must come back
        // with its order and its duplicates.
        job.stitchArguments = {"--project", name, "--", name, name};
        const auto back = jobFromJson(jobToJson(job));
        ASSERT_TRUE(back.value) << back.error;
        EXPECT_EQ(back.value->output, name);
        EXPECT_EQ(back.value->sound->path, name);
        EXPECT_EQ(back.value->stitchArguments, job.stitchArguments);
    }
}

// The doubles are compared with EXPECT_EQ, without a tolerance: a start written as 0.333333 would
// fail here.
TEST(JobFile, ReadsBackExactly) {
    const JobPlan job = sampleJob();
    const auto back = jobFromJson(jobToJson(job));
    ASSERT_TRUE(back.value) << back.error;
    const JobPlan& b = *back.value;
    EXPECT_EQ(b.output, job.output);
    EXPECT_EQ(b.segments, job.segments);
    EXPECT_EQ(b.frames, job.frames);
    EXPECT_EQ(b.outputRate, job.outputRate);
    EXPECT_EQ(b.size, job.size);
    EXPECT_EQ(b.layout, job.layout);
    EXPECT_EQ(b.flip, job.flip);
    EXPECT_EQ(b.start, job.start);
    EXPECT_EQ(b.halfRate, job.halfRate);
    EXPECT_EQ(b.renderer, job.renderer);
    // The shifts are the library's floats: every segment must position its inputs alike.
    EXPECT_EQ(b.shifts, job.shifts);
    ASSERT_TRUE(b.sound);
    EXPECT_EQ(b.sound->path, job.sound->path);
    EXPECT_EQ(b.sound->start, job.sound->start);
    EXPECT_EQ(b.sound->copy, job.sound->copy);
    EXPECT_EQ(b.gains, job.gains);
    EXPECT_EQ(b.stitchArguments, job.stitchArguments);

    // Missing sound and missing gains are valid states of a job. They must come back as an empty
    // optional and an empty list, not as a default sound or as gains of 1.
    JobPlan silent = job;
    silent.sound.reset();
    silent.gains.clear();
    const auto quiet = jobFromJson(jobToJson(silent));
    ASSERT_TRUE(quiet.value) << quiet.error;
    EXPECT_FALSE(quiet.value->sound);
    EXPECT_TRUE(quiet.value->gains.empty());
}

// Each case overwrites one field of a job that is otherwise valid, so the refusal can only come
// from that field. Wrong types are tried as well as wrong values: segments given as the text "7"
// are refused, though the text reads as a number.
TEST(JobFile, NamesTheFieldItCannotUse) {
    struct Case { const char* name; const char* field; nlohmann::json value; const char* words; };
    const Case kCases[] = {
        {"version", "version", 2, "another version of vellara"},
        {"segments 0", "segments", 0, "\"segments\""},
        {"segments text", "segments", "7", "\"segments\""},
        {"frames 0", "frames", 0, "\"frames\""},
        {"rate", "output_rate", -30, "\"output_rate\""},
        {"layout", "layout", "cube", "\"layout\""},
        {"start", "start", -1, "\"start\""},
        {"renderer", "renderer", "auto", "\"renderer\""},
        {"shift text", "shifts", nlohmann::json::array({"x"}), "\"shifts\""},
        {"sound without path", "sound", nlohmann::json::object({{"start", 0}, {"copy", false}}), "\"sound\""},
        {"two gains", "gains", nlohmann::json::array({nlohmann::json::array({1, 1})}), "\"gains\""},
        {"gain 0", "gains", nlohmann::json::array({nlohmann::json::array({1, 0, 1})}), "\"gains\""},
        {"arguments", "stitch_arguments", nlohmann::json::array({1}), "\"stitch_arguments\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto j = nlohmann::json::parse(jobToJson(sampleJob()));
        j[c.field] = c.value;
        const auto back = jobFromJson(j.dump());
        EXPECT_FALSE(back.value);
        EXPECT_NE(back.error.find(c.words), std::string::npos) << back.error;
    }
    // Text that does not parse comes back as an error like the others; a parser exception must not
    // leave jobFromJson().
    EXPECT_EQ(jobFromJson("{not json").error, "the job file is not JSON");
}

TEST(JobFile, WrittenInOneRename) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::string dir = ::testing::TempDir() + "/job_file_test_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string path = dir + "/job.json";
    // Both file functions return an empty string on success and the reason on failure.
    ASSERT_EQ(writeJobFile(path, sampleJob()), "");
    JobPlan back;
    ASSERT_EQ(readJobFile(path, back), "");
    EXPECT_EQ(back.frames, 1234);
    EXPECT_NE(readJobFile(dir + "/none.json", back).find("cannot read the job file"), std::string::npos);
    // A missing parent folder is reported, not created.
    EXPECT_NE(writeJobFile(dir + "/no/such/folder/job.json", sampleJob()).find("cannot write"), std::string::npos);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Builds the request through checkStitchArguments(), as raw texts such as "ou" and "1920x1920", so
// the tests compare a checked request and not a hand-filled one. The argument is a K/N choice such
// as "3/7".
StitchRequest segmentOf(const char* k) {
    RawStitchArguments raw;
    raw.rig.project = "/shared/rig.pto";
    raw.rig.videos = {"/shared/a.mp4", "/shared/b.mp4", "/shared/c.mp4", "/shared/d.mp4"};
    raw.rig.layout = "ou";
    raw.rig.size = "1920x1920";
    raw.rig.flip = true;
    raw.rig.start = 1.0 / 3;
    raw.halfRate = true;
    raw.rig.publish.exposure = "fixed";
    raw.rig.publish.marks = "bands";
    raw.output = "/shared/seg.mkv";
    raw.segment = k;
    raw.jobFile = "/shared/job.json";
    auto checked = checkStitchArguments(raw);
    EXPECT_TRUE(checked.value) << checked.error;
    // If the check fails, the expectation above records it and the caller gets an empty request
    // instead of a read of an empty optional.
    return checked.value.value_or(StitchRequest{});
}

TEST(SegmentRequest, FitsOnlyItsOwnJob) {
    const JobPlan job = sampleJob();
    // The unedited request has to fit first; only then does a mismatch below follow from the edit.
    EXPECT_EQ(segmentMismatch(segmentOf("3/7"), job), "");
    struct Case { const char* name; std::function<void(StitchRequest&)> edit; const char* words; };
    // Each edit breaks one thing alone. Segment 3 is still a valid index when the count becomes 6,
    // so only the count disagrees, and a start of 0.3333 is refused though it is within 0.0001 of
    // 1/3.
    const Case kCases[] = {
        {"count", [](auto& r) { r.segment->count = 6; }, "split into 7 segments, not 6"},
        {"inputs", [](auto& r) { r.rig.videos.pop_back(); }, "the job has 4 inputs, but 3"},
        {"size", [](auto& r) { r.rig.size = {960, 960}; }, "output size"},
        {"start", [](auto& r) { r.rig.start = 0.3333; }, "--start"},
        {"half rate", [](auto& r) { r.halfRate = false; }, "--half-rate"},
        {"flip", [](auto& r) { r.rig.flip = false; }, "--flip"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh request for each case, because the edit changes it in place.
        StitchRequest r = segmentOf("3/7");
        c.edit(r);
        EXPECT_NE(segmentMismatch(r, job).find(c.words), std::string::npos) << segmentMismatch(r, job);
    }
    // The job's gains: one triple per input, and there must be some for a CPU job that matches
    // exposure (gains of a segment's own would step at the joins); none are needed with off.
    struct GainCase { const char* name; std::function<void(JobPlan&, StitchRequest&)> edit; const char* words; };
    const GainCase kGainCases[] = {
        {"a camera short", [](auto& j, auto&) { j.gains.pop_back(); }, "gains are for 3 cameras, but 4 inputs"},
        {"a camera more", [](auto& j, auto&) { j.gains.push_back({1, 1, 1}); }, "gains are for 5 cameras, but 4"},
        {"none, auto", [](auto& j, auto& r) { j.gains.clear(); r.rig.publish.exposure = ExposureMode::Auto; },
         "the job holds no exposure gains for --exposure auto"},
        {"none, off", [](auto& j, auto& r) { j.gains.clear(); r.rig.publish.exposure = ExposureMode::Off; }, ""},
        {"none, gl", [](auto& j, auto&) { j.gains.clear(); j.renderer = "gl"; }, ""},
    };
    for (const GainCase& c : kGainCases) {
        SCOPED_TRACE(c.name);
        JobPlan j = job;
        StitchRequest r = segmentOf("3/7");
        c.edit(j, r);
        const std::string why = segmentMismatch(r, j);
        // Empty words mean that the job must be accepted. They need their own comparison: find("")
        // succeeds in any string, so the check below would pass whatever the mismatch said.
        if (*c.words == 0) EXPECT_EQ(why, "");
        else EXPECT_NE(why.find(c.words), std::string::npos) << why;
    }
}

TEST(SegmentRequest, ArgumentsReadBackAsTheSameRequest) {
    // What the farm hands every segment must parse into the request it planned with, the
    // start to the last bit (the job compares it exactly).
    const StitchRequest planned = segmentOf("0/7");
    RawStitchArguments raw;
    const auto args = segmentStitchArguments(planned, sampleJob());
    // A small parser for what segmentStitchArguments() returns. Options with a value take the next
    // word through ++i, while --flip and --half-rate stand alone. A new option needs a branch
    // here, or it ends in the ADD_FAILURE below.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--project") raw.rig.project = args[++i];
        else if (a == "--layout") raw.rig.layout = args[++i];
        else if (a == "--size") raw.rig.size = args[++i];
        else if (a == "--codec") raw.codec = args[++i];
        else if (a == "--renderer") raw.rig.renderer = args[++i];
        else if (a == "--exposure") raw.rig.publish.exposure = args[++i];
        else if (a == "--marks") raw.rig.publish.marks = args[++i];
        else if (a == "--start") raw.rig.start = std::strtod(args[++i].c_str(), nullptr);
        else if (a == "--flip") raw.rig.flip = true;
        else if (a == "--half-rate") raw.halfRate = true;
        else if (a == "--") {  // the inputs, and nothing else, follow
            // Takes the rest of the list unread, so an input named like an option stays an input.
            raw.rig.videos.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else ADD_FAILURE() << "an input before \"--\": " << a;
    }
    // Set by hand because the arguments carry no --output: the loop above would report one as a
    // failure. The check is run without a segment or a job file, so those two are not compared
    // below.
    raw.output = "/shared/seg.mkv";
    auto back = checkStitchArguments(raw);
    ASSERT_TRUE(back.value) << back.error;
    EXPECT_EQ(back.value->rig.project, planned.rig.project);
    EXPECT_EQ(back.value->rig.videos, planned.rig.videos);
    EXPECT_EQ(back.value->rig.layout, planned.rig.layout);
    EXPECT_EQ(back.value->rig.size, planned.rig.size);
    EXPECT_EQ(back.value->rig.flip, planned.rig.flip);
    EXPECT_EQ(back.value->rig.start, planned.rig.start);
    EXPECT_EQ(back.value->halfRate, planned.halfRate);
    EXPECT_EQ(back.value->codec, planned.codec);
    EXPECT_EQ(back.value->rig.publish.exposure, ExposureMode::Fixed);
    EXPECT_EQ(back.value->rig.publish.bands, true);
    EXPECT_EQ(back.value->rig.publish.logo, false);
    // The renderer is the one the job was planned with, not one each node would choose.
    EXPECT_EQ(back.value->rig.renderer, RendererChoice::Cpu);
}

}  // namespace
}  // namespace vellara::host

// The join exports' answers without media: what they refuse, and the failure they name for a
// job whose segments (or an interrupted output) are not there, before any output exists.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "api/VellaraEngine.h"

namespace {

// Hands joinSegmentFiles, checkSegmentFile and joinResumedOutput requests that cannot be carried
// out, and compares the returned code with the problem text and counters in VellaraJoinResult. A
// malformed request gives VELLARA_JOIN_INVALID, while a well-formed one with no segments or an
// absent file gives VELLARA_JOIN_SEGMENT. The tests only name media files and never create them.
// The jobs hold raw pointers into local path strings, so those strings are declared first and
// outlive the calls.
std::string scratch(const std::string& name) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "vellara_join_exports" /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(JoinExports, RefusesWhatIsNoJobAndNamesAMissingSegment) {
    const std::string output = scratch("joined.mp4");
    const std::string missing = scratch("segment-0000.mp4");
    const VellaraSegment good[] = {{missing.c_str(), 0, 30}};
    const VellaraSegment unnamed[] = {{nullptr, 0, 30}};
    // withJob is false where a null pointer is to be passed, since the job is stored by value and
    // cannot be null itself.
    struct Case {
        const char* name;
        VellaraJoin job;
        bool withJob;
        int32_t result;
        const char* words;  // in the problem
    };
    // A count of 0 is a proper job with nothing in it and has its own text, whereas -1, or a count
    // of 2 with a null list, is no job at all. The check after the loop picks a row by its index,
    // so a row inserted above it shifts that choice.
    const Case kCases[] = {
        {"no job", {}, false, VELLARA_JOIN_INVALID, "no job"},
        {"no output", {good, 1, 64, 32, 30.0, nullptr, 0, 0, nullptr}, true, VELLARA_JOIN_INVALID, "no job"},
        {"segments missing from the list", {nullptr, 2, 64, 32, 30.0, nullptr, 0, 0, output.c_str()}, true,
         VELLARA_JOIN_INVALID, "no job"},
        {"a negative count", {good, -1, 64, 32, 30.0, nullptr, 0, 0, output.c_str()}, true, VELLARA_JOIN_INVALID,
         "no job"},
        {"a segment without a path", {unnamed, 1, 64, 32, 30.0, nullptr, 0, 0, output.c_str()}, true,
         VELLARA_JOIN_INVALID, "segment 0 has no path"},
        {"no segments", {good, 0, 64, 32, 30.0, nullptr, 0, 0, output.c_str()}, true, VELLARA_JOIN_SEGMENT,
         "the job has no segments"},
        {"a missing segment", {good, 1, 64, 32, 30.0, nullptr, 0, 0, output.c_str()}, true, VELLARA_JOIN_SEGMENT,
         "is missing"},
        // The segments are checked before the sound is looked at.
        {"a missing segment with a missing sound", {good, 1, 64, 32, 30.0, "/nowhere/sound.mp4", 0, 0, output.c_str()},
         true, VELLARA_JOIN_SEGMENT, "is missing"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        VellaraJoinResult result;
        std::memset(&result, 0x5A, sizeof result);  // every field must be written
        EXPECT_EQ(joinSegmentFiles(c.withJob ? &c.job : nullptr, &result), c.result);
        // The words are sought anywhere in the problem, so the path in front of "is missing" need
        // not be spelled out here.
        EXPECT_NE(std::string(result.problem).find(c.words), std::string::npos) << result.problem;
        EXPECT_EQ(result.frames, 0);
        EXPECT_EQ(result.bytes, 0);
        EXPECT_EQ(result.sound, 0);
        // The folder stays between runs, so a joined.mp4 left there by anything else would also
        // fail this.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    // Row 6 is the plain missing segment. With a result to fill it gives VELLARA_JOIN_SEGMENT;
    // without one the call is refused as invalid.
    EXPECT_EQ(joinSegmentFiles(&kCases[6].job, nullptr), VELLARA_JOIN_INVALID);
}

TEST(JoinExports, TheCheckOfOneSegmentRefusesWhatIsNoJobAndNamesItsSegment) {
    const std::string output = scratch("joined.mp4");
    const std::string first = scratch("segment-0000.mp4"), second = scratch("segment-0001.mp4");
    const VellaraSegment two[] = {{first.c_str(), 0, 30}, {second.c_str(), 30, 30}};
    // Two segments make 0 and 1 the valid indexes; the table tries -1 and 2, the nearest values
    // outside.
    const VellaraJoin job{two, 2, 64, 32, 30.0, nullptr, 0, 0, output.c_str()};
    struct Case {
        const char* name;
        const VellaraJoin* job;
        int32_t index;
        int32_t result;
        // A std::string owns the text joined from a path at run time; a const char* would point
        // into a temporary that is already gone.
        std::string words;
    };
    // Both files are absent, yet index 1 reports segment 1, so the check concerns the segment
    // asked for and does not stop at segment 0.
    const Case kCases[] = {
        {"no job", nullptr, 0, VELLARA_JOIN_INVALID, "no job"},
        {"an index below the segments", &job, -1, VELLARA_JOIN_INVALID, "the job has no segment -1"},
        {"an index beyond them", &job, 2, VELLARA_JOIN_INVALID, "the job has no segment 2"},
        {"the first, missing", &job, 0, VELLARA_JOIN_SEGMENT, "segment 0 (" + first + ") is missing"},
        {"the second, missing", &job, 1, VELLARA_JOIN_SEGMENT, "segment 1 (" + second + ") is missing"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        VellaraJoinResult result;
        // Without the fill, a frames field that was never written could be 0 by chance and pass.
        std::memset(&result, 0x5A, sizeof result);
        EXPECT_EQ(checkSegmentFile(c.job, c.index, &result), c.result);
        EXPECT_NE(std::string(result.problem).find(c.words), std::string::npos) << result.problem;
        EXPECT_EQ(result.frames, 0);
    }
    // Job and index are valid here, so the null result alone turns VELLARA_JOIN_SEGMENT into
    // VELLARA_JOIN_INVALID.
    EXPECT_EQ(checkSegmentFile(&job, 0, nullptr), VELLARA_JOIN_INVALID);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(JoinExports, AResumedJoinRefusesWhatIsNoResumeAndNamesAMissingFile) {
    const std::string output = scratch("out.mp4");
    const std::string rest = scratch(".out.rest.mp4");
    struct Case {
        const char* name;
        VellaraResume resume;
        bool withResume;
        int32_t result;
        std::string words;
    };
    // In the last row the interrupted file and the final output are the same path. The rest is
    // absent too, but the interrupted file is the one reported, as segment 0.
    const Case kCases[] = {
        {"no resume", {}, false, VELLARA_JOIN_INVALID, "no resumed output"},
        {"no rest", {output.c_str(), 10, nullptr, 20, 64, 32, 30.0, nullptr, 0, 0, nullptr, output.c_str()}, true,
         VELLARA_JOIN_INVALID, "no resumed output"},
        {"no output", {output.c_str(), 10, rest.c_str(), 20, 64, 32, 30.0, nullptr, 0, 0, nullptr, nullptr}, true,
         VELLARA_JOIN_INVALID, "no resumed output"},
        {"the interrupted file missing",
         {output.c_str(), 10, rest.c_str(), 20, 64, 32, 30.0, nullptr, 0, 0, "plan", output.c_str()}, true,
         VELLARA_JOIN_SEGMENT, "segment 0 (" + output + ") is missing"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        VellaraJoinResult result;
        std::memset(&result, 0x5A, sizeof result);
        EXPECT_EQ(joinResumedOutput(c.withResume ? &c.resume : nullptr, &result), c.result);
        EXPECT_NE(std::string(result.problem).find(c.words), std::string::npos) << result.problem;
        EXPECT_EQ(result.frames, 0);
        EXPECT_EQ(result.bytes, 0);
        // This path is also the input that the last row expects to be absent, so a call that
        // created it would spoil that row as well.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    // Row 3 is the one well-formed resume, so only the null result can make it invalid.
    EXPECT_EQ(joinResumedOutput(&kCases[3].resume, nullptr), VELLARA_JOIN_INVALID);
}

}  // namespace

// The join export's answers without media: what it refuses, and the failure it names for a
// job whose segments are not there, before any output exists.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "api/VellaraEngine.h"

namespace {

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
    struct Case {
        const char* name;
        VellaraJoin job;
        bool withJob;
        int32_t result;
        const char* words;  // in the problem
    };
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
        EXPECT_NE(std::string(result.problem).find(c.words), std::string::npos) << result.problem;
        EXPECT_EQ(result.frames, 0);
        EXPECT_EQ(result.bytes, 0);
        EXPECT_EQ(result.sound, 0);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    EXPECT_EQ(joinSegmentFiles(&kCases[6].job, nullptr), VELLARA_JOIN_INVALID);
}

}  // namespace

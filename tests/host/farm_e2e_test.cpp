// The farm on this machine end to end: a job split into segments, stitched as processes side
// by side and joined, against the same job stitched in one run; the join's refusals; a
// segment that fails once or for good.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "synth/media_probe.h"
#include "tests/host/farm_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LocalFarm : public FarmRig {
protected:
    ProgramRun farm(const std::string& output, int segments, const std::vector<std::string>& extra = {}) {
        return FarmRig::farm(output, segments, {"--scheduler", "local", "--jobs", "3"}, extra);
    }
};

TEST_F(LocalFarm, JoinedSegmentsMatchTheSingleRun) {
    for (int segments : {1, 2, 3, 7}) {
        SCOPED_TRACE(::testing::Message() << segments << " segments");
        const std::string output = (dir_ / ("farm" + std::to_string(segments) + ".mp4")).string();
        ProgramRun run = farm(output, segments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("joined " + std::to_string(segments) + " segments"), std::string::npos) << run.out;
        expectSameAsSingleRun(output);
    }
}

TEST_F(LocalFarm, JoinNamesAMissingOrDamagedSegmentAndKeepsTheResult) {
    const std::string output = (dir_ / "kept.mp4").string();
    ProgramRun run = farm(output, 3);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path job = output + ".job";
    const std::string segment1 = (job / "segment-0001.mp4").string();
    const std::string segment2 = (job / "segment-0002.mp4").string();
    const std::string jobText = slurp(job / "job.json");

    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string message;
    };
    const std::vector<Case> kCases = {
        {"missing", [&] { fs::rename(segment1, segment1 + ".away"); },
         "segment 1 (" + segment1 + ") is missing"},
        {"cut short", [&] {
             const std::string bytes = slurp(segment2);
             std::ofstream(segment2, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
         },
         "segment 2 (" + segment2 + ") is damaged"},
        // A plan that is not the one the segments were made with: segment 0 then ends a
        // frame late.
        {"other plan", [&] {
             auto j = nlohmann::json::parse(jobText);
             j["frames"] = j["frames"].get<int64_t>() + 3;
             std::ofstream(job / "job.json", std::ios::trunc) << j.dump();
         },
         "segment 0 (" + (job / "segment-0000.mp4").string() + ") holds"},
    };
    const std::string joined = slurp(output);
    const std::string bytes1 = slurp(segment1), bytes2 = slurp(segment2);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        c.damage();
        ProgramRun join = runVellara({"join", job.string()});
        EXPECT_EQ(join.exitCode, 1);
        EXPECT_NE(join.err.find(c.message), std::string::npos) << join.err;
        // Nothing was written over the result, and nothing half-made is left beside it.
        EXPECT_EQ(slurp(output), joined);
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename().string().find(".joining"), std::string::npos) << entry.path();
        // The next case starts from the whole job again.
        std::ofstream(segment1, std::ios::binary | std::ios::trunc) << bytes1;
        std::ofstream(segment2, std::ios::binary | std::ios::trunc) << bytes2;
        std::ofstream(job / "job.json", std::ios::trunc) << jobText;
        std::error_code ec;
        fs::remove(segment1 + ".away", ec);
    }
    // Whole again, the job joins; planned without sound (--audio none), without sound.
    ProgramRun join = runVellara({"join", job.string()});
    EXPECT_EQ(join.exitCode, 0) << join.err;
    auto silent = nlohmann::json::parse(jobText);
    silent["sound"] = nullptr;
    std::ofstream(job / "job.json", std::ios::trunc) << silent.dump();
    ProgramRun quiet = runVellara({"join", job.string()});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(output, info).ok());
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_TRUE(info.streams[0].isVideo);
}

TEST_F(LocalFarm, ASegmentThatFailsOnceRunsAgain) {
    const std::string output = (dir_ / "retried.mp4").string();
    ProgramRun run = farm(output, 3, {"--retries", "1", "--program", flakyProgram(1, false)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("segment 1 failed (exit code 1); running it again"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(1 run again)"), std::string::npos) << run.err;
    expectSameAsSingleRun(output);
}

TEST_F(LocalFarm, ASegmentThatAlwaysFailsEndsTheJobWithoutAResult) {
    const std::string output = (dir_ / "never.mp4").string();
    ProgramRun run = farm(output, 3, {"--retries", "2", "--program", flakyProgram(2, true)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("segment 2 failed 3 times, so the job is given up and " + output + " is not written"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the disk of this node is full"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(LocalFarm, DryRunPrintsWhatWouldRunAndRunsNothing) {
    // Neither scheduler needs anything beyond this machine to plan and print: the Slurm one
    // runs no Slurm command.
    struct Case { const char* scheduler; std::vector<std::string> words; };
    const std::string job = (dir_ / "dry.mp4").string() + ".job";
    const Case kCases[] = {
        {"local",
         {"stitch --project", "--segment 1/2 --job " + job + "/job.json --output " + job + "/segment-0001.mp4",
          " join " + job + "/job.json"}},
        {"slurm",
         {"# " + job + "/scripts/segment.sh\n#!/bin/sh", "--segment \"$k/2\" --job " + job + "/job.json",
          "sbatch --parsable --array=0-1 --job-name=vellara-segment",
          "--dependency=afterok:\"$segments\" --kill-on-invalid-dep=yes", job + "/scripts/join.sh"}},
    };
    const std::string output = (dir_ / "dry.mp4").string();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.scheduler);
        ProgramRun run = FarmRig::farm(output, 2, {"--scheduler", c.scheduler, "--dry-run"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const std::string& w : c.words) EXPECT_NE(run.out.find(w), std::string::npos) << w << "\n" << run.out;
        EXPECT_TRUE(fs::exists(job + "/job.json"));
        EXPECT_FALSE(fs::exists(job + "/segment-0000.mp4"));
        EXPECT_FALSE(fs::exists(output));
    }
}

}  // namespace
}  // namespace vellara::testing

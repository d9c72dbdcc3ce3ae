// The farm on this machine end to end: a job split into segments, stitched as processes side
// by side and joined, against the same job stitched in one run; the join's refusals; a
// segment that fails once or for good; a farm run again on its job folder, which stitches only
// the segments that are not whole, and a folder of another plan refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "api/VellaraEngine.h"
#include "synth/media_probe.h"
#include "tests/exposure/gain_rig.h"
#include "tests/host/farm_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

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

TEST_F(LocalFarm, NamesOfEveryKindReachTheSegmentsAsTheyAre) {
    const std::string output = useOddNames();
    ProgramRun run = farm(output, 2);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectSameAsSingleRun(output);
    expectNothingRanFromTheNames();
}

// A hang-up (a closed terminal) stops the farm as Ctrl-C does: the segments are stopped, no
// result is written, and the exit code names the signal.
TEST_F(LocalFarm, AHangUpStopsTheSegmentsAndSaysSo) {
    const std::string output = (dir_ / "hung-up.mp4").string();
    std::vector<std::string> args{"farm", "--scheduler", "local", "--jobs", "1", "--segments", "8"};
    const auto options = jobOptions(output);
    args.insert(args.end(), options.begin(), options.end());
    const int pid = startVellara(withInputs(args));
    ASSERT_GT(pid, 0);
    const fs::path firstLog = output + ".job/logs/segment-0000.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(firstLog) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(firstLog));
    ::kill(pid, SIGHUP);
    ProgramRun run = finishVellara(pid);
    EXPECT_EQ(run.exitCode, 129) << run.err;
    EXPECT_NE(run.err.find("interrupted: the segments were stopped"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(LocalFarm, DryRunPrintsWhatWouldRunAndRunsNothing) {
    // Neither scheduler needs anything beyond this machine to plan and print: the Slurm one
    // runs no Slurm command.
    struct Case { const char* scheduler; std::vector<std::string> words; };
    const std::string job = (dir_ / "dry.mp4").string() + ".job";
    const Case kCases[] = {
        {"local",
         {"stitch --segment 1/2 --job " + job + "/job.json --output " + job + "/segment-0001.mp4 --project",
          " join -- " + job + "/job.json"}},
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

// The processes a process started, by their ids.
std::vector<int> childrenOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> ids;
    for (int id = 0; in >> id;) ids.push_back(id);
    return ids;
}

struct SegmentFileState {
    bool exists = false;
    fs::file_time_type written;
    std::string bytes;
};

SegmentFileState stateOf(const fs::path& p) {
    SegmentFileState s;
    std::error_code ec;
    s.exists = fs::exists(p, ec);
    if (s.exists) {
        s.written = fs::last_write_time(p, ec);
        s.bytes = slurp(p);
    }
    return s;
}

TEST_F(LocalFarm, RunAgainItStitchesOnlyTheSegmentsThatAreNotWhole) {
    const std::string output = (dir_ / "again.mp4").string();
    ASSERT_EQ(farm(output, 4).exitCode, 0);
    const fs::path job = output + ".job";
    auto segment = [&](int k) { return job / ("segment-000" + std::to_string(k) + ".mp4"); };
    // One missing, one cut short, one not readable at all.
    fs::remove(segment(1));
    const std::string bytes2 = slurp(segment(2));
    std::ofstream(segment(2), std::ios::binary | std::ios::trunc) << bytes2.substr(0, bytes2.size() * 2 / 3);
    std::ofstream(segment(3), std::ios::binary | std::ios::trunc) << "not a video";
    fs::remove(output);
    const SegmentFileState kept = stateOf(segment(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    ProgramRun again = farm(output, 4);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("running segments 1, 2, 3 again"), std::string::npos) << again.out;
    const SegmentFileState after = stateOf(segment(0));
    EXPECT_TRUE(after.written == kept.written) << "segment 0 was whole and must not run again";
    EXPECT_EQ(after.bytes, kept.bytes);
    expectSameAsSingleRun(output);

    // All whole: only the join runs.
    fs::remove(output);
    ProgramRun joinOnly = farm(output, 4);
    ASSERT_EQ(joinOnly.exitCode, 0) << joinOnly.err;
    EXPECT_NE(joinOnly.out.find("every segment is whole"), std::string::npos) << joinOnly.out;
    EXPECT_TRUE(stateOf(segment(0)).written == kept.written);
    expectSameAsSingleRun(output);
}

TEST_F(LocalFarm, AFarmKilledWithItsSegmentsIsCompletedByRunningItAgain) {
    const std::string output = (dir_ / "killed.mp4").string();
    const fs::path job = output + ".job";
    std::vector<std::string> args{"farm", "--scheduler", "local", "--jobs", "1", "--segments", "3"};
    const auto options = jobOptions(output);
    args.insert(args.end(), options.begin(), options.end());
    // Killed, with the segment it runs, once segment 0 is written and the next has started.
    const int pid = startVellara(withInputs(args));
    const fs::path log1 = job / "logs" / "segment-0001.log";
    for (int waited = 0; waited < 120000 && !fs::exists(log1); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int child : childrenOf(pid)) ::kill(child, SIGKILL);
    ::kill(pid, SIGKILL);
    finishVellara(pid);
    ASSERT_FALSE(fs::exists(output));
    // The segments left whole are the ones a segment's own run finished; a killed one's file
    // has no index and cannot be read.
    std::string expected;
    std::vector<SegmentFileState> before;
    for (int k = 0; k < 3; ++k) {
        const fs::path p = job / ("segment-000" + std::to_string(k) + ".mp4");
        VellaraOutputProbe probe{};
        const bool whole = fs::exists(p) && probeOutputFile(p.c_str(), &probe) == 0 && probe.frames > 0;
        if (!whole) expected += (expected.empty() ? "" : ", ") + std::to_string(k);
        before.push_back(stateOf(p));
    }
    ASSERT_TRUE(before[0].exists);
    ASSERT_NE(expected, "") << "the farm was killed after its last segment";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    ProgramRun again = farm(output, 3);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("running segments " + expected + " again"), std::string::npos) << again.out;
    EXPECT_TRUE(stateOf(job / "segment-0000.mp4").written == before[0].written);
    expectSameAsSingleRun(output);
}

TEST_F(LocalFarm, AJobFolderOfAnotherPlanIsRefusedByTheFarmAndTheJoin) {
    const std::string output = (dir_ / "plan.mp4").string();
    ASSERT_EQ(farm(output, 2).exitCode, 0);
    const fs::path job = output + ".job";
    const std::string jobText = slurp(job / "job.json");
    const std::string joined = slurp(output);
    // The same folder for a flipped picture: the farm leaves it as it is.
    ProgramRun flipped = farm(output, 2, {"--flip"});
    EXPECT_EQ(flipped.exitCode, 1);
    EXPECT_NE(flipped.err.find("holds the job of another plan"), std::string::npos) << flipped.err;
    EXPECT_EQ(slurp(job / "job.json"), jobText);
    EXPECT_EQ(slurp(output), joined);
    // A job file written again for another start: its segments, as long as before, are not its.
    auto j = nlohmann::json::parse(jobText);
    j["start"] = j["start"].get<double>() + 0.1;
    std::ofstream(job / "job.json", std::ios::trunc) << j.dump();
    ProgramRun join = runVellara({"join", job.string()});
    EXPECT_EQ(join.exitCode, 1);
    EXPECT_NE(join.err.find("segment 0 (" + (job / "segment-0000.mp4").string() + ") was stitched for another plan"),
              std::string::npos)
        << join.err;
    EXPECT_EQ(slurp(output), joined);
}

// A rig whose cameras see the scene through planted gains, one of them brightening through the
// clip: gains that each segment estimated for itself would step at the joins.
class GainFarm : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testFolder();
        rig_.cameras = 4;
        rig_.size = 192;
        rig_.supersample = 1;
        rig_.seconds = 1.5;
        const int64_t frames = int64_t(std::lround(rig_.seconds * rig_.frameRate.value()));
        const std::vector<ChannelGains> planted{{1, 1, 1}, {1.25, 1.15, 1.05}, {0.8, 0.85, 0.9}, {1.1, 0.9, 1}};
        ASSERT_EQ(writeGainRigFiles(rig_, (dir_ / "rig").string(),
                                    [&](int camera, int64_t k) {
                                        ChannelGains g = planted[size_t(camera)];
                                        if (camera == 1) {  // 1.0 to 1.5 times brighter over the clip
                                            const double ramp = 1.0 + 0.5 * double(k) / double(frames);
                                            g = {g.r * ramp, g.g * ramp, g.b * ramp};
                                        }
                                        return g;
                                    },
                                    files_),
                  "");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    std::vector<std::string> withJob(std::vector<std::string> args, const std::string& output) const {
        args.insert(args.end(), {"--project", files_.project, "--output", output, "--size", "384x192",
                                 "--renderer", "cpu", "--audio", "none"});
        args.insert(args.end(), files_.videos.begin(), files_.videos.end());
        return args;
    }

    // The mean luma of every frame of `path`.
    static std::vector<double> frameMeans(const std::string& path) {
        std::vector<double> means;
        auto status = synth::decodeVideo(path, false, [&](const synth::DecodedPicture& p) {
            double sum = 0;
            for (uint8_t v : p.luma) sum += v;
            means.push_back(sum / double(p.luma.size()));
        });
        EXPECT_TRUE(status.ok()) << path << ": " << status.error();
        return means;
    }

    fs::path dir_;
    synth::FisheyeRig rig_;
    synth::RigFiles files_;
};

TEST_F(GainFarm, EverySegmentAppliesThePlannedGainsAndTheJoinsDoNotStep) {
    const std::string output = (dir_ / "farm.mp4").string();
    const ProgramRun run =
        runVellaraWithin(withJob({"farm", "--scheduler", "local", "--jobs", "3", "--segments", "3"}, output), 300);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path job = output + ".job";
    const auto plan = nlohmann::json::parse(slurp(job / "job.json"));

    // One triple per camera, estimated: the planted differences show in them.
    const auto& gains = plan["gains"];
    ASSERT_EQ(gains.size(), size_t(rig_.cameras)) << plan.dump();
    double spread = 0;
    for (const auto& camera : gains) {
        ASSERT_EQ(camera.size(), 3u);
        for (const auto& g : camera) spread = std::max(spread, std::abs(g.get<double>() - 1.0));
    }
    EXPECT_GT(spread, 0.05) << gains.dump();

    // Every segment says it applied exactly those, from the job file.
    std::string expected = "exposure fixed, gains R/G/B:";
    for (size_t c = 0; c < gains.size(); ++c) {
        char buf[96];
        std::snprintf(buf, sizeof buf, " %zu: %.3f/%.3f/%.3f", c, gains[c][0].get<double>(),
                      gains[c][1].get<double>(), gains[c][2].get<double>());
        expected += buf;
    }
    expected += " (planned for the job, from the job file " + (job / "job.json").string() + ")";
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string log = slurp(job / "logs" / ("segment-000" + std::to_string(k) + ".log"));
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }

    // The joined file steps no more at the joins than one run does between the same frames, give
    // or take the encoder: each segment opens a new picture group whose first frame, coded
    // afresh at this small size and rate, moves a frame's mean by up to about one level (0.85
    // seen). A segment left without the gains would move its cameras' pictures by the planted
    // differences (over 5% for some camera); that each applied exactly the same gains is
    // checked above, from its log.
    const std::string single = (dir_ / "single.mp4").string();
    const ProgramRun one = runVellaraWithin(withJob({"stitch"}, single), 300);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const std::vector<double> joined = frameMeans(output), whole = frameMeans(single);
    const int64_t frames = plan["frames"].get<int64_t>();
    ASSERT_EQ(joined.size(), size_t(frames));
    ASSERT_EQ(whole.size(), size_t(frames));
    for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(::testing::Message() << "join before segment " << k);
        const size_t first = size_t(k * frames / 3);
        const double step = std::abs(joined[first] - joined[first - 1]);
        const double singleStep = std::abs(whole[first] - whole[first - 1]);
        EXPECT_LE(step, singleStep + 1.5) << "joined " << joined[first - 1] << " -> " << joined[first]
                                          << ", one run " << whole[first - 1] << " -> " << whole[first];
    }

    // A job file whose gains are not one triple per camera is refused before any frame.
    auto edited = plan;
    edited["gains"].erase(edited["gains"].size() - 1);
    std::ofstream(job / "job.json", std::ios::trunc) << edited.dump();
    std::vector<std::string> segment{"stitch", "--segment", "0/3", "--job", (job / "job.json").string(), "--output",
                                     (dir_ / "refused.mp4").string()};
    for (const auto& a : plan["stitch_arguments"]) segment.push_back(a.get<std::string>());
    const ProgramRun refused = runVellaraWithin(segment, 120);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("the job's exposure gains are for 3 cameras, but 4 inputs were given"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "refused.mp4"));
}

}  // namespace
}  // namespace vellara::testing

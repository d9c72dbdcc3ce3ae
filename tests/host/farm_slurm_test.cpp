// The farm on a private single-node Slurm cluster started for this test (its own munge key,
// configuration, ports and state under the test's folder; stopped by process id whatever
// happens): a job joined as in a single run, a segment run again after failing once, and a
// segment that always fails. Skipped where the cluster's packages are not installed
// (scripts/bootstrap.sh --slurm installs them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>

#include "tests/host/farm_support.h"

#ifndef VELLARA_PRIVATE_CLUSTER
#error "VELLARA_PRIVATE_CLUSTER must name the private cluster script"
#endif

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

class SlurmFarm : public FarmRig {
protected:
    void SetUp() override {
        if (std::system("command -v slurmctld >/dev/null && command -v slurmd >/dev/null && "
                        "command -v munged >/dev/null && command -v sbatch >/dev/null") != 0)
            GTEST_SKIP() << "Slurm is not installed here (scripts/bootstrap.sh --slurm)";
        FarmRig::SetUp();
        cluster_ = dir_ / "cluster";
        const std::string start = clusterEnvironment() + " " + VELLARA_PRIVATE_CLUSTER + " start '" + cluster_.string() + "' " +
                                  std::to_string(::getpid());
        started_ = true;
        ASSERT_EQ(std::system(start.c_str()), 0) << "the private cluster did not start";
        ::setenv("SLURM_CONF", (cluster_ / "slurm.conf").c_str(), 1);
    }
    void TearDown() override {
        if (started_) {
            const std::string stop = std::string(VELLARA_PRIVATE_CLUSTER) + " stop '" + cluster_.string() + "'";
            EXPECT_EQ(std::system(stop.c_str()), 0);
            ::unsetenv("SLURM_CONF");
        }
        FarmRig::TearDown();
    }
    // Variables for the cluster's start.
    virtual std::string clusterEnvironment() const { return {}; }
    ProgramRun farm(const std::string& output, int segments, const std::vector<std::string>& extra = {}) {
        return FarmRig::farm(output, segments, {"--scheduler", "slurm", "--poll", "0.5"}, extra);
    }
    fs::path cluster_;
    bool started_ = false;
};

TEST_F(SlurmFarm, ArrayJobAndJoinMatchTheSingleRun) {
    const std::string output = (dir_ / "cluster.mp4").string();
    ProgramRun run = farm(output, 3);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("submitted the segments as job"), std::string::npos) << run.out;
    expectSameAsSingleRun(output);
}

// The cluster runs the generated scripts: names of every kind reach the segments and the join
// as they are, and run nothing.
TEST_F(SlurmFarm, NamesOfEveryKindReachTheNodesAsTheyAre) {
    const std::string output = useOddNames();
    ProgramRun run = farm(output, 2);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectSameAsSingleRun(output);
    expectNothingRanFromTheNames();
}

// Run again on its job folder, the farm submits only the segments that are not whole (an array
// of them alone); with every segment whole, only the join.
TEST_F(SlurmFarm, RunAgainItSubmitsOnlyTheSegmentsThatAreNotWhole) {
    const std::string output = (dir_ / "again.mp4").string();
    ASSERT_EQ(farm(output, 3).exitCode, 0);
    const fs::path job = output + ".job";
    fs::remove(job / "segment-0001.mp4");
    fs::remove(output);
    const auto kept = fs::last_write_time(job / "segment-0000.mp4");
    ProgramRun again = farm(output, 3);
    ASSERT_EQ(again.exitCode, 0) << again.err << again.out;
    EXPECT_NE(again.out.find("running segments 1 again"), std::string::npos) << again.out;
    EXPECT_TRUE(fs::last_write_time(job / "segment-0000.mp4") == kept) << "segment 0 was whole";
    expectSameAsSingleRun(output);
    fs::remove(output);
    ProgramRun joinOnly = farm(output, 3);
    ASSERT_EQ(joinOnly.exitCode, 0) << joinOnly.err << joinOnly.out;
    EXPECT_NE(joinOnly.out.find("every segment is whole"), std::string::npos) << joinOnly.out;
    EXPECT_TRUE(fs::last_write_time(job / "segment-0000.mp4") == kept);
    expectSameAsSingleRun(output);
}

TEST_F(SlurmFarm, ASegmentThatFailsOnceIsSubmittedAgain) {
    const std::string output = (dir_ / "retried.mp4").string();
    ProgramRun run = farm(output, 3, {"--retries", "1", "--program", flakyProgram(1, false)});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.err.find("segment 1 failed (exit code 1); running it again"), std::string::npos) << run.err;
    expectSameAsSingleRun(output);
}

TEST_F(SlurmFarm, ASegmentThatAlwaysFailsEndsTheJobWithoutAResult) {
    const std::string output = (dir_ / "never.mp4").string();
    ProgramRun run = farm(output, 3, {"--retries", "1", "--program", flakyProgram(0, true)});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("segment 0 failed 2 times, so the job is given up"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the disk of this node is full"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(output));
    // Nothing of the job is left waiting on the cluster: the join is cancelled, and so are
    // segments still running (they take a moment to stop).
    EXPECT_EQ(std::system("for i in $(seq 40); do [ -z \"$(squeue --noheader --states=PENDING,RUNNING)\" ] && exit 0; "
                          "sleep 0.5; done; squeue; exit 1"),
              0);
}

// A node that cannot start any job: its spool folder lies too deep for the sockets of a job's
// step. The cluster holds such jobs ("launch failed requeued held"), where they would wait for
// ever.
class BrokenSlurmFarm : public SlurmFarm {
protected:
    std::string clusterEnvironment() const override {
        return "PRIVATE_CLUSTER_SPOOL='" + (dir_ / std::string(100, 's')).string() + "'";
    }
};

TEST_F(BrokenSlurmFarm, JobsTheClusterCannotStartEndTheJobInsteadOfWaiting) {
    const std::string output = (dir_ / "held.mp4").string();
    ProgramRun run = farm(output, 2, {"--retries", "1"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("could not be started by the cluster (launch failed requeued held); running it again"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("failed 2 times, so the job is given up"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace vellara::testing

// A failing disk under a real process: the read-fault shim preloaded into `cat` (the shim's
// own behaviour) and into the vellara program (probe on a file that fails, ends early or asks
// to be read again).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "synth/frame_index_video.h"
#include "tests/host/e2e_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

Environment faultsOn(const std::string& path, Environment more) { return readFaultsOn(path, std::move(more)); }

// The exit code stays -1 when the shell could not be started or did not exit normally, so the
// tests count both as a failure.
struct CatRun {
    std::string out;
    int exitCode = -1;
};

// `cat path` under the given environment, through the shell.
CatRun catUnder(const std::string& path, const Environment& env) {
    std::string command;
    // The settings become assignments in front of `cat`, so they reach that command alone and not
    // the test or the shell that starts it. Names are pasted bare, and values and the path between
    // single quotes without escaping, so none of these may hold a single quote.
    for (const auto& [name, value] : env) command += name + "='" + value + "' ";
    command += "cat '" + path + "' 2>/dev/null";
    CatRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Only the `n` bytes just read are appended, so a short last block adds nothing stale from the
    // buffer; a count of 0 ends the loop.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(FailingDisk, TheShimFailsEndsOrDefersReadsOfItsFileAlone) {
    const fs::path dir = testFolder();
    const std::string faulty = (dir / "faulty.bin").string(), other = (dir / "other.bin").string();
    std::string content;
    // 20000 bytes of a repeating alphabet, far more than any of the fault offsets below, so a read
    // that is cut leaves a visibly shorter prefix.
    for (int k = 0; k < 20000; ++k) content.push_back(static_cast<char>('a' + k % 26));
    // The unnamed stream closes at the end of the statement, which puts the whole content in the
    // file before `cat` opens it.
    std::ofstream(faulty, std::ios::binary) << content;
    std::ofstream(other, std::ios::binary) << content;
    struct Case {
        const char* name;
        Environment settings;
        std::string file;
        // The expected output is this many bytes from the start of the content: 1000 means exactly
        // its first 1000.
        size_t bytes;  // that cat gets
        // An early end is no failure for `cat`, which takes it for the ordinary end of the file; a
        // read error is.
        bool fails;
    };
    const Case kCases[] = {
        {"no fault set", {}, faulty, content.size(), false},
        {"EIO after 1000 bytes", {{"VELLARA_FAULT_EIO_AFTER", "1000"}}, faulty, 1000, true},
        {"EIO from the start", {{"VELLARA_FAULT_EIO_AFTER", "0"}}, faulty, 0, true},
        {"the end after 1000 bytes", {{"VELLARA_FAULT_END_AFTER", "1000"}}, faulty, 1000, false},
        // cat does not try again: the first EAGAIN ends it where the storm began.
        {"EAGAIN after 1500 bytes",
         {{"VELLARA_FAULT_AGAIN_AFTER", "1500"}, {"VELLARA_FAULT_AGAIN_COUNT", "3"}}, faulty, 1500, true},
        {"another file", {{"VELLARA_FAULT_EIO_AFTER", "0"}}, other, content.size(), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The shim is set on the faulty file in every case, even when `cat` reads the other one,
        // which must then arrive whole.
        const CatRun run = catUnder(c.file, faultsOn(faulty, c.settings));
        EXPECT_EQ(run.out, content.substr(0, c.bytes));
        EXPECT_EQ(run.exitCode != 0, c.fails) << run.exitCode;
    }
}

class FailingDiskProgram : public ::testing::Test {
protected:
    void SetUp() override {
        video_ = (testFolder() / "clip.mp4").string();
        synth::FrameIndexVideo v;
        v.video.width = 64;
        v.video.height = 48;
        v.video.frameCount = 30;
        ASSERT_TRUE(synth::writeFrameIndexVideo(video_, v).ok());
        // The answer without faults, from the same arguments as the runs below, so that the two
        // outputs can be compared byte for byte.
        clean_ = runVellara({"probe", "--json", video_});
        ASSERT_EQ(clean_.exitCode, 0) << clean_.err;
    }
    std::string video_;
    ProgramRun clean_;
};

TEST_F(FailingDiskProgram, ProbeRidesOutTryAgainAndNamesAFileThatCannotBeRead) {
    struct Case {
        const char* name;
        Environment settings;
        int exitCode;
    };
    // The storms must be outlasted, while a read error or an end after 100 bytes leaves nothing
    // that can be opened.
    const Case kCases[] = {
        {"a storm of 50 at the start", {{"VELLARA_FAULT_AGAIN_AFTER", "0"}, {"VELLARA_FAULT_AGAIN_COUNT", "50"}}, 0},
        {"a storm of 50 after 2000 bytes",
         {{"VELLARA_FAULT_AGAIN_AFTER", "2000"}, {"VELLARA_FAULT_AGAIN_COUNT", "50"}}, 0},
        {"EIO from the start", {{"VELLARA_FAULT_EIO_AFTER", "0"}}, 1},
        {"the end after 100 bytes", {{"VELLARA_FAULT_END_AFTER", "100"}}, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RunSetting setting;
        setting.environment = faultsOn(video_, c.settings);
        const ProgramRun run = runVellara({"probe", "--json", video_}, setting);
        // A program that retried without end would be killed at the time limit and show up here.
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out, clean_.out) << "the same answer as from a sound disk";
        } else {
            // With `--json` the failure is reported on standard output as well as by the exit
            // code; the plain form run next names the file on standard error.
            EXPECT_NE(run.out.find("\"opened\": false"), std::string::npos) << run.out;
            const ProgramRun words = runVellara({"probe", video_}, setting);
            EXPECT_EQ(words.exitCode, 1);
            EXPECT_NE(words.err.find("cannot open the video " + video_), std::string::npos) << words.err;
        }
    }
}

}  // namespace
}  // namespace vellara::testing

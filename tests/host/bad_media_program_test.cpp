// Every vellara command on bad media: it ends in its time, with success or a failure that
// says why, never a crash, a hang or a command-line mistake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "synth/bad_media.h"
#include "synth/fisheye_rig.h"
#include "synth/frame_index_video.h"
#include "tests/host/e2e_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

// One command with a bad input in it, and what its success leaves behind.
struct Command {
    const char* name;
    // A plain function pointer, which the captureless lambdas of kCommands convert to. The result
    // must start with the subcommand's name, because CommandRun::args puts the renderer right
    // behind it.
    std::vector<std::string> (*args)(const fs::path& dir, const synth::RigFiles& rig,
                                     const std::string& bad, int k);
    // Null for a command that writes no file; the test then looks for none after a success.
    const char* output;  // the file a success writes, with the case number after its stem
    bool json = false;   // a failure is told in the JSON on standard output instead
    bool renders = false;  // runs once with each renderer
};

// A command as it is run: with a renderer for the commands that draw, else null.
struct CommandRun {
    Command command;
    const char* renderer = nullptr;
    std::vector<std::string> args(const fs::path& dir, const synth::RigFiles& rig,
                                  const std::string& bad, int k) const {
        std::vector<std::string> a = command.args(dir, rig, bad, k);
        // Gives, for example, stitch --renderer cpu --project and so on.
        if (renderer) a.insert(a.begin() + 1, {"--renderer", renderer});
        return a;
    }
};

// Names the run in test logs instead of its bytes.
void PrintTo(const CommandRun& c, std::ostream* os) {
    *os << c.command.name;
    if (c.renderer) *os << " (" << c.renderer << ")";
}

// Puts the number between stem and extension: out.mp4 with k = 3 becomes out3.mp4 in dir. The
// command line and the check after the run both call it, so they agree on the path.
std::string numbered(const fs::path& dir, const char* stemAndExt, int k) {
    const fs::path p(stemAndExt);
    return (dir / (p.stem().string() + std::to_string(k) + p.extension().string())).string();
}

// Where an entry takes two videos, the bad file comes second, behind the rig's own first video.
// For the commands with a project it thus takes the place of the second of the rig's two cameras.
const Command kCommands[] = {
    {"probe", [](const fs::path&, const synth::RigFiles&, const std::string& bad, int) {
         return std::vector<std::string>{"probe", bad};
     }, nullptr},
    {"probe as JSON", [](const fs::path&, const synth::RigFiles&, const std::string& bad, int) {
         return std::vector<std::string>{"probe", "--json", bad};
     }, nullptr, true},
    {"sync", [](const fs::path&, const synth::RigFiles& rig, const std::string& bad, int) {
         return std::vector<std::string>{"sync", "--seconds", "1", rig.videos[0], bad};
     }, nullptr},
    {"stitch", [](const fs::path& dir, const synth::RigFiles& rig, const std::string& bad, int k) {
         return std::vector<std::string>{"stitch", "--project", rig.project, "--size", "256x128",
                                         "--frames", "3", "--output", numbered(dir, "out.mp4", k),
                                         rig.videos[0], bad};
     }, "out.mp4", false, true},
    {"stitch with the bad input's sound", [](const fs::path& dir, const synth::RigFiles& rig,
                                             const std::string& bad, int k) {
         return std::vector<std::string>{"stitch", "--project", rig.project, "--size", "256x128",
                                         "--frames", "3", "--audio", "1", "--output",
                                         numbered(dir, "sound.mp4", k), rig.videos[0], bad};
     }, "sound.mp4", false, true},
    {"preview", [](const fs::path& dir, const synth::RigFiles& rig, const std::string& bad, int k) {
         return std::vector<std::string>{"preview", "--project", rig.project, "--size", "256x128",
                                         "--at", "0.2", "--output", numbered(dir, "frame.png", k),
                                         rig.videos[0], bad};
     }, "frame.png", false, true},
};

// The growing-input suite uses these as test names unchanged, so an entry may hold only letters,
// digits and underscores.
const char* const kRenderers[] = {"gl", "cpu"};

// Three entries of the table run once and three run with both renderers, which makes 3 + 3 x 2 = 9
// runs, each a test of its own.
std::vector<CommandRun> commandRuns() {
    std::vector<CommandRun> runs;
    for (const Command& c : kCommands) {
        if (!c.renders) {
            runs.push_back({c, nullptr});
            continue;
        }
        for (const char* r : kRenderers) runs.push_back({c, r});
    }
    return runs;
}

// The bad files and the rig, made once for every command.
class BadMediaFiles : public ::testing::Test {
protected:
    // Google Test calls this once for each suite built on the fixture, not for each test. Both
    // suites get the same directory, as the process id is the same, so the second one writes its
    // files anew after the first one's teardown.
    static void SetUpTestSuite() {
        dir_ = fs::path(::testing::TempDir()) / ("vellara_bad_program_" + std::to_string(getpid()));
        const synth::Status s = synth::writeBadMediaSet((dir_ / "bad").string(), files_);
        ASSERT_TRUE(s.ok()) << s.error();
        synth::FisheyeRig rig;
        rig.cameras = 2;
        rig.size = 128;
        rig.seconds = 0.5;
        rig.supersample = 1;
        rig.indexPanels = false;
        // Counted in samples at 8000 Hz, one entry for each camera: the second starts 100 samples,
        // or 12.5 ms, after the first.
        rig.soundStarts = {4000, 4100};
        ASSERT_EQ(writeRig(dir_ / "rig", rig, rig_), "");
    }
    static void TearDownTestSuite() {
        // After a failure the media and outputs stay on disk for inspection. Failed() covers the
        // whole test program, so a failure in an earlier suite keeps them too.
        if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(dir_);
    }

    static fs::path dir_;
    static std::vector<synth::BadFile> files_;
    static synth::RigFiles rig_;
};

// WithParamInterface adds only the parameter, since BadMediaFiles already derives from
// ::testing::Test.
class BadMediaProgram : public BadMediaFiles, public ::testing::WithParamInterface<CommandRun> {};
// The same files and rig, for a growing input with each renderer.
class BadMediaProgramGrowing : public BadMediaFiles, public ::testing::WithParamInterface<const char*> {};

fs::path BadMediaFiles::dir_;
std::vector<synth::BadFile> BadMediaFiles::files_;
synth::RigFiles BadMediaFiles::rig_;

// Runs the command once for each bad file. Both exit codes 0 and 1 are accepted, but each needs
// its evidence: the output file for 0, the error text for 1. Only a file that is certain not to
// open as video has its outcome fixed.
TEST_P(BadMediaProgram, EndsWithSuccessOrAMessage) {
    const CommandRun& run0 = GetParam();
    const Command& c = run0.command;
    // The name of a parameterised test ends in a slash and the parameter's name, so every command
    // and renderer gets a nested directory of its own, and out0.mp4 made by gl cannot pass for the
    // one made by cpu.
    const fs::path out = dir_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(out);
    int k = 0;
    for (const synth::BadFile& f : files_) {
        SCOPED_TRACE(f.name);
        // The 120 seconds apply to each file, not to the whole loop.
        const ProgramRun run = runVellaraWithin(run0.args(out, rig_, f.path, k), 120);
        // Fatal, so that a hanging command costs one time limit and not one for every remaining
        // file.
        ASSERT_NE(run.exitCode, kHung) << "did not end";
        // A death by signal arrives as 128 plus the signal's number, for example 139 for signal
        // 11, and a failed exec as 127, so both are caught here.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.err;
        if (run.exitCode == 1 && c.json) {
            EXPECT_NE(run.out.find("\"opened\": false"), std::string::npos) << run.out;
        } else if (run.exitCode == 1) {
            EXPECT_NE(run.err.find("vellara: error: "), std::string::npos) << run.err;
        }
        if (run.exitCode == 0 && c.output) {
            const std::string written = numbered(out, c.output, k);
            EXPECT_TRUE(fs::exists(written) && fs::file_size(written) > 0) << written;
        }
        // The name is turned into a std::string because == on two char pointers would compare
        // addresses. Asking for the bad file's path in the message proves that the run failed on
        // that file and not on the rig's video.
        if (f.opensAsVideo == synth::Certainty::No && !c.json && std::string(c.name) != "sync") {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find("cannot open the video " + f.path), std::string::npos) << run.err;
        }
        // A fresh number for each file keeps an output left by an earlier one from satisfying the
        // existence check.
        ++k;
    }
}

// An input that grows while the program reads it: the run ends with what was there.
TEST_P(BadMediaProgramGrowing, AStitchOfAGrowingInputEnds) {
    // The picture is 128 x 128 like the rig's, as this video takes the second camera's place. File
    // names carry the renderer because both runs share dir_.
    synth::FrameIndexVideo v;
    v.video.width = 128;
    v.video.height = 128;
    v.video.frameCount = 60;
    const std::string stem = std::string("whole-") + GetParam();
    const std::string whole = (dir_ / (stem + ".ts")).string(),
                      growing = (dir_ / (std::string("growing-") + GetParam() + ".ts")).string();
    ASSERT_TRUE(synth::writeFrameIndexVideo(whole, v).ok());
    const auto size = static_cast<int64_t>(fs::file_size(whole));
    // The first quarter must be on disk before the program starts, so that it finds something to
    // open.
    ASSERT_TRUE(synth::writeCut(whole, growing, size / 4).ok());
    std::thread writer([&] {
        std::ifstream in(whole, std::ios::binary);
        in.seekg(size / 4);
        std::ofstream out(growing, std::ios::binary | std::ios::app);
        // The remaining three quarters go out in about 24 chunks, 30 ms apart, so the file grows
        // for roughly 0.7 s. The + 1 keeps the chunk from being empty, with which the loop would
        // never reach the end of the input.
        std::vector<char> chunk(static_cast<size_t>(size / 32) + 1);
        for (;;) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            // The last read comes up short and fails the stream, yet gcount() still holds its
            // bytes, so they are written before the stream is tested.
            if (in.gcount() > 0) out.write(chunk.data(), in.gcount());
            out.flush();
            if (!in) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    const std::string out = (dir_ / (std::string("growing_out-") + GetParam() + ".mp4")).string();
    const ProgramRun run = runVellaraWithin({"stitch", "--renderer", GetParam(), "--project", rig_.project,
                                             "--size", "256x128", "--frames", "50", "--output", out, rig_.videos[0], growing},
                                            120);
    // Must come before the fatal check below: returning with the thread still joinable would
    // terminate the whole test program.
    writer.join();
    ASSERT_NE(run.exitCode, kHung);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.err;
    if (run.exitCode == 0) {
        EXPECT_TRUE(fs::exists(out));
    } else {
        EXPECT_NE(run.err.find("vellara: error: "), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, BadMediaProgram, ::testing::ValuesIn(commandRuns()),
                         [](const ::testing::TestParamInfo<CommandRun>& info) {
                             std::string name = info.param.command.name;
                             if (info.param.renderer) name += std::string("_") + info.param.renderer;
                             // Google Test allows only letters, digits and underscores here, so
                             // the apostrophe and spaces go: stitch_with_the_bad_input_s_sound_gl.
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });
INSTANTIATE_TEST_SUITE_P(Renderers, BadMediaProgramGrowing, ::testing::ValuesIn(kRenderers),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vellara::testing

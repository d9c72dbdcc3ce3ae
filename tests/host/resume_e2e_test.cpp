// Resuming an interrupted stitch end to end: a stitch killed at several points on either
// renderer is completed by `stitch --resume` into the file an uninterrupted run writes (its
// frames, stamps and sound), also after a second kill during the resume; files that are not
// the stitch's own, or of another plan, are refused and left as they were.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/media_probe.h"
#include "tests/host/farm_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

// Whole frames a file holds by the library's probe; -1 when it cannot be read (yet).
int64_t wholeFrames(const std::string& path) {
    VellaraOutputProbe probe{};
    return probeOutputFile(path.c_str(), &probe) == 0 ? probe.frames : -1;
}

// Whether the process has ended (a zombie until finishVellara collects it).
bool ended(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// The farm tests' rig (shifts from --sync, a --start, sound), long enough to be killed in.
class ResumeRig : public FarmRig {
protected:
    double rigSeconds() const override { return 5.0; }

    std::vector<std::string> stitchArgs(const std::string& output, const std::string& renderer,
                                        const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args{"stitch", "--renderer", renderer};
        const auto options = jobOptions(output);
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return withInputs(args);
    }

    // The uninterrupted run on `renderer`, which expectSameAsSingleRun compares with.
    void singleRunOn(const std::string& renderer) {
        single_ = (dir_ / ("single-" + renderer + ".mp4")).string();
        const ProgramRun run = runVellara(stitchArgs(single_, renderer));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        total_ = wholeFrames(single_);
        ASSERT_GT(total_, 60);
    }

    // Starts `args` and kills it (SIGKILL) once `watched` holds at least `frames` whole frames.
    // Returns the frames seen just before the kill, or -1 when the run ended before.
    int64_t killWhenHolding(const std::vector<std::string>& args, const std::string& watched, int64_t frames) {
        const int pid = startVellara(args);
        int64_t seen = -1;
        for (;;) {
            if (ended(pid)) break;
            const int64_t now = wholeFrames(watched);
            if (now >= frames) {
                ::kill(pid, SIGKILL);
                seen = now;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const ProgramRun run = finishVellara(pid);
        if (seen >= 0) {
            EXPECT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
        }
        return seen;
    }

    // Kills a stitch of `output` once it holds `frames`, trying a few times on a machine so
    // busy or so idle that the run ends first. Returns the frames the killed file holds.
    int64_t interruptedStitch(const std::string& output, const std::string& renderer, int64_t frames) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            fs::remove(output);
            const int64_t seen = killWhenHolding(stitchArgs(output, renderer), output, frames);
            if (seen < 0) continue;
            const int64_t held = wholeFrames(output);
            // The frames seen stay, and the file plays: every one of them decodes.
            EXPECT_GE(held, seen);
            int64_t decoded = 0;
            auto status = synth::decodeVideo(output, false, [&](const synth::DecodedPicture&) { ++decoded; });
            EXPECT_GE(decoded, held) << status.error();
            return held;
        }
        ADD_FAILURE() << "the stitch ended every time before it held " << frames << " frames";
        return -1;
    }

    int64_t total_ = 0;
};

class KilledStitch : public ResumeRig,
                     public ::testing::WithParamInterface<std::tuple<std::string, double>> {
protected:
    // A GL stitch costs several times a CPU one on a software GL: half the clip is enough to
    // kill it mid-way.
    double rigSeconds() const override { return std::get<0>(GetParam()) == "gl" ? 2.5 : ResumeRig::rigSeconds(); }
};

TEST_P(KilledStitch, ResumeCompletesItAsTheUninterruptedRun) {
    const auto [renderer, point] = GetParam();
    singleRunOn(renderer);
    const std::string output = (dir_ / "pano.mp4").string();
    const int64_t target = std::max<int64_t>(1, static_cast<int64_t>(point * total_));
    const int64_t held = interruptedStitch(output, renderer, target);
    ASSERT_GT(held, 0);
    ASSERT_LT(held, total_);
    const ProgramRun resumed = runVellara(stitchArgs(output, renderer, {"--resume"}));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("after its " + std::to_string(held) + " whole frames"), std::string::npos)
        << resumed.err;
    EXPECT_FALSE(fs::exists(dir_ / ".pano.rest.mp4"));
    expectSameAsSingleRun(output);
    // Complete now: a further resume leaves it as it is and says so.
    const std::string before = slurp(output);
    const ProgramRun again = runVellara(stitchArgs(output, renderer, {"--resume"}));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("already complete"), std::string::npos) << again.out;
    EXPECT_EQ(slurp(output), before);
}

std::string killPointName(const ::testing::TestParamInfo<std::tuple<std::string, double>>& info) {
    const double point = std::get<1>(info.param);
    return std::get<0>(info.param) + (point < 0.1 ? "_AfterTheFirstFrames" : point < 0.6 ? "_MidWay" : "_NearTheEnd");
}
// Every point on the CPU renderer; the GL road differs from it in its render stage alone, and
// a GL stitch of this rig costs five times as much on a software GL, so it is killed mid-way.
INSTANTIATE_TEST_SUITE_P(RenderersAndPoints, KilledStitch,
                         ::testing::Combine(::testing::Values("cpu"), ::testing::Values(0.05, 0.5, 0.85)),
                         killPointName);
INSTANTIATE_TEST_SUITE_P(GlRoad, KilledStitch, ::testing::Combine(::testing::Values("gl"), ::testing::Values(0.5)),
                         killPointName);

TEST_F(ResumeRig, ASecondKillDuringTheResumeLeavesTheFileForAThirdResume) {
    singleRunOn("cpu");
    const std::string output = (dir_ / "pano.mp4").string();
    const int64_t held = interruptedStitch(output, "cpu", total_ / 3);
    ASSERT_GT(held, 0);
    const std::string interrupted = slurp(output);
    // The resume's own frames go to the rest file beside the output; it is killed while
    // writing them, before the join.
    const int pid = startVellara(stitchArgs(output, "cpu", {"--resume"}));
    const fs::path rest = dir_ / ".pano.rest.mp4";
    while (!ended(pid) && !(fs::exists(rest) && fs::file_size(rest) > 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool killedInTime = !ended(pid);
    ::kill(pid, SIGKILL);
    finishVellara(pid);
    ASSERT_TRUE(killedInTime) << "the resume ended before it could be killed:\n" << errorSoFar();
    EXPECT_EQ(slurp(output), interrupted) << "the unfinished file must stay until the joined one replaces it";

    const ProgramRun third = runVellara(stitchArgs(output, "cpu", {"--resume"}));
    ASSERT_EQ(third.exitCode, 0) << third.err;
    expectSameAsSingleRun(output);
}

TEST_F(ResumeRig, CtrlCDuringTheResumeLeavesTheFileAsItWasAndSaysSo) {
    singleRunOn("cpu");
    const std::string output = (dir_ / "pano.mp4").string();
    const int64_t held = interruptedStitch(output, "cpu", total_ / 4);
    ASSERT_GT(held, 0);
    const std::string interrupted = slurp(output);
    const int pid = startVellara(stitchArgs(output, "cpu", {"--resume"}));
    const fs::path rest = dir_ / ".pano.rest.mp4";
    // Once its first frame is written, as the progress line tells.
    while (!ended(pid) && errorSoFar().find("frame 1/") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool inTime = !ended(pid);
    ::kill(pid, SIGINT);
    const ProgramRun run = finishVellara(pid);
    ASSERT_TRUE(inTime) << "the resume ended before Ctrl-C:\n" << run.err;
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.err.find("the resume stopped before its last frame: " + output + " is left as it was, with its first " +
                           std::to_string(held) + " frames"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(slurp(output), interrupted);
    EXPECT_FALSE(fs::exists(rest));
}

TEST_F(ResumeRig, AMatroskaOutputIsResumedToEveryFrameOneFrameApart) {
    singleRunOn("cpu");
    const std::string output = (dir_ / "pano.mkv").string();
    const int64_t held = interruptedStitch(output, "cpu", total_ / 2);
    ASSERT_GT(held, 0);
    ASSERT_LT(held, total_);
    const ProgramRun resumed = runVellara(stitchArgs(output, "cpu", {"--resume"}));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(output, info).ok());
    ASSERT_EQ(info.streams.size(), 2u);
    const synth::StreamInfo& video = info.streams[0];
    ASSERT_TRUE(video.isVideo);
    ASSERT_EQ(static_cast<int64_t>(video.packetTimes.size()), total_);
    // Every picture one frame after the one before, in milliseconds as Matroska keeps them.
    for (size_t j = 1; j < video.packetTimes.size(); ++j)
        EXPECT_NEAR(video.packetTimes[j] - video.packetTimes[j - 1], 1 / rig_.frameRate.value(), 0.0011) << "frame " << j;
    EXPECT_TRUE(info.streams[1].isAudio);
    int64_t decoded = 0;
    EXPECT_TRUE(synth::decodeVideo(output, false, [&](const synth::DecodedPicture&) { ++decoded; }).ok());
    EXPECT_EQ(decoded, total_);
}

TEST_F(ResumeRig, WithoutAnOutputResumeStitchesFromTheStart) {
    singleRunOn("cpu");
    const std::string output = (dir_ / "pano.mp4").string();
    const ProgramRun run = runVellara(stitchArgs(output, "cpu", {"--resume"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("does not exist yet, so the stitch starts from its first frame"), std::string::npos)
        << run.err;
    EXPECT_EQ(wholeFrames(output), total_);
}

struct Refusal {
    const char* name;
    const char* says;
};

class ResumeRefusal : public ResumeRig, public ::testing::WithParamInterface<Refusal> {
protected:
    // The file each case offers to --resume, made in the test folder.
    std::string makeFile(const std::string& kind) {
        const std::string path = (dir_ / "pano.mp4").string();
        if (kind == "text") {
            std::ofstream(path) << "not a video at all\n";
        } else if (kind == "camera video") {
            // A video file, but one that no stitch wrote: it names no plan.
            fs::copy_file(files_.videos[0], path);
        } else if (kind == "another plan's") {
            // Cut off by the stitch of a flipped picture.
            std::vector<std::string> args = stitchArgs(path, "cpu", {"--flip"});
            EXPECT_GT(killWhenHolding(args, path, 30), 0);
        } else if (kind == "another length's") {
            const ProgramRun run = runVellara(stitchArgs(path, "cpu", {"--frames", "40"}));
            EXPECT_EQ(run.exitCode, 0) << run.err;
        }
        return path;
    }
};

TEST_P(ResumeRefusal, TheFileIsLeftAsItWas) {
    const Refusal c = GetParam();
    const std::string path = makeFile(c.name);
    const std::string before = slurp(path);
    ASSERT_FALSE(before.empty());
    const ProgramRun run = runVellara(stitchArgs(path, "cpu", {"--resume"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("so it is left as it is"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(path), before);
    EXPECT_FALSE(fs::exists(dir_ / ".pano.rest.mp4"));
}

INSTANTIATE_TEST_SUITE_P(Files, ResumeRefusal,
                         ::testing::Values(Refusal{"text", "is not a video file that can be read"},
                                           Refusal{"camera video", "names no stitch plan in its comment"},
                                           Refusal{"another plan's", "was written by a stitch of another plan"},
                                           Refusal{"another length's", "was written by a stitch of another plan"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace vellara::testing

// How a stitch ends, with each renderer: an input that runs out early, an output whose disk
// fills up, and a machine where no GL context can be made. Each run must end by itself
// (every run is killed and failed after its time limit) with the documented exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "synth/frame_index_video.h"
#include "synth/media_probe.h"
#include "tests/host/e2e_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

// Three small cameras of 2 s, and the same rig's camera 1 only 1 s long.
class StitchEndings : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir_ = testFolder();
        rig_.cameras = 3;
        rig_.size = 256;
        rig_.seconds = 2.0;
        rig_.supersample = 1;
        rig_.soundStarts = {4000, 4100, 4200};
        ASSERT_EQ(writeRig(dir_ / "rig", rig_, files_), "");
        synth::FisheyeRig shortRig = rig_;
        shortRig.seconds = 1.0;
        ASSERT_EQ(writeRig(dir_ / "short", shortRig, shortFiles_), "");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    std::vector<std::string> stitchArgs(const std::string& output, const std::vector<std::string>& videos) {
        std::vector<std::string> args{"stitch", "--renderer", GetParam(), "--project",
                                      files_.project, "--output", output, "--size", "512x256"};
        args.insert(args.end(), videos.begin(), videos.end());
        return args;
    }
    int framesIn(const std::string& output, std::vector<std::vector<int>>* shown = nullptr) {
        int frames = 0;
        auto status = synth::decodeVideo(output, false, [&](const synth::DecodedPicture& p) {
            ++frames;
            if (!shown) return;
            std::vector<int> frame;
            for (int i = 0; i < rig_.cameras; ++i)
                frame.push_back(readCameraIndex(rig_, i, p.luma.data(), p.width, p.height));
            shown->push_back(frame);
        });
        EXPECT_TRUE(status.ok()) << status.error();
        return frames;
    }
    fs::path dir_;
    synth::FisheyeRig rig_;
    synth::RigFiles files_, shortFiles_;
};

INSTANTIATE_TEST_SUITE_P(Renderers, StitchEndings, ::testing::Values("gl", "cpu"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(StitchEndings, AnInputThatRunsOutEndsTheOutputWithItsLastFrame) {
    std::vector<std::string> videos = files_.videos;
    videos[1] = shortFiles_.videos[1];
    const std::string output = (dir_ / "short.mp4").string();
    const ProgramRun run = runVellara(stitchArgs(output, videos));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<int>> shown;
    ASSERT_EQ(framesIn(output, &shown), 30);
    for (size_t j = 0; j < shown.size(); ++j)
        for (int i = 0; i < rig_.cameras; ++i)
            ASSERT_EQ(shown[j][i], static_cast<int>(j)) << "output frame " << j << ", camera " << i;
    EXPECT_NE(run.out.find("wrote 30 frames"), std::string::npos) << run.out;
}

TEST_P(StitchEndings, AnInputCutShortEndsTheOutputWhereItsPicturesEnd) {
    // An MP4 with its index first, cut in half: it opens and states 2 s, but its pictures end
    // early. The output ends there too, as complete as for an input that simply runs out.
    const std::string cut = (dir_ / "cut.mp4").string();
    ASSERT_TRUE(synth::writeBrokenFile(cut, synth::BrokenKind::TruncatedIndexFirstMp4, 60).ok());
    int pictures = 0;
    ASSERT_TRUE(synth::decodeVideo(cut, false, [&](const synth::DecodedPicture&) { ++pictures; }).ok());
    ASSERT_GT(pictures, 5);
    ASSERT_LT(pictures, 55);
    std::vector<std::string> videos = files_.videos;
    videos[2] = cut;
    const std::string output = (dir_ / "cut-out.mp4").string();
    const ProgramRun run = runVellara(stitchArgs(output, videos));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<int>> shown;
    // Within a frame of what FFmpeg itself decodes of the cut file.
    EXPECT_NEAR(framesIn(output, &shown), pictures, 1);
    for (size_t j = 0; j < shown.size(); ++j)
        ASSERT_EQ(shown[j][0], static_cast<int>(j)) << "output frame " << j;
    // Either road says why the output is shorter than the inputs' lengths promised.
    EXPECT_NE(run.err.find("vellara: warning: the pictures of " + cut + " end after"), std::string::npos)
        << run.err;
}

TEST_P(StitchEndings, AnInputThatCannotBeReadOnEndsTheRunWithAnError) {
    // Every video packet from frame 20 on holds random bytes, far more of them in a row than
    // the decoder tries before it gives up: a read error mid-stream, not the input's end.
    const std::string damaged = (dir_ / "damaged.mp4").string();
    synth::FrameIndexVideo v;
    v.video.frameCount = 600;
    v.options.damage.firstCorruptPacket = 20;
    v.options.damage.corruptPacketCount = 580;
    ASSERT_TRUE(synth::writeFrameIndexVideo(damaged, v).ok());
    std::vector<std::string> videos = files_.videos;
    videos[1] = damaged;
    const std::string output = (dir_ / "damaged-out.mp4").string();
    const ProgramRun run = runVellara(stitchArgs(output, videos));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string words = "vellara: error: cannot decode " + damaged + " after ";
    const size_t at = run.err.find(words);
    ASSERT_NE(at, std::string::npos) << run.err;
    const int stoppedAt = std::atoi(run.err.c_str() + at + words.size());
    EXPECT_NE(run.err.find(output + " holds the frames written so far and is complete"), std::string::npos)
        << run.err;
    // The run stops at the first frame the damaged input cannot give, and the file is
    // finished with the frames before it, each the right one.
    EXPECT_EQ(stoppedAt, 20) << run.err;
    std::vector<std::vector<int>> shown;
    EXPECT_EQ(framesIn(output, &shown), stoppedAt);
    for (size_t j = 0; j < shown.size(); ++j)
        ASSERT_EQ(shown[j][0], static_cast<int>(j)) << "output frame " << j;
}

// A disk that fails under one input mid-way ends either road's run with that input's name and
// frame, exit 1 and the file finished with the frames before; a storm of "try again" there is
// ridden out with every frame; data that ends early is the input's end, as for a file cut
// short. The program reads about half of the file's bytes while it opens the inputs (their
// index and first pictures, twice), so a fault after as many bytes as the file has comes about
// half-way through its pictures.
TEST_P(StitchEndings, AFailingDiskUnderAnInputIsAnErrorAndAStormIsRiddenOut) {
    const std::string input = files_.videos[1];
    const std::string fileBytes = std::to_string(fs::file_size(input));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        int exitCode;
        const char* words;  // in the messages
    };
    const Case kCases[] = {
        {"EIO mid-way", {{"VELLARA_FAULT_EIO_AFTER", fileBytes}}, 1, "vellara: error: cannot decode "},
        {"a storm mid-way", {{"VELLARA_FAULT_AGAIN_AFTER", fileBytes}, {"VELLARA_FAULT_AGAIN_COUNT", "40"}}, 0, nullptr},
        {"the end mid-way", {{"VELLARA_FAULT_END_AFTER", fileBytes}}, 0, "vellara: warning: the pictures of "},
    };
    // The storm and the early end are the frame readers' to handle, the same for both roads; a
    // GL stitch costs several times a CPU one on a software GL, so GL takes the failure alone.
    const bool gl = std::string(GetParam()) == "gl";
    for (const Case& c : kCases) {
        if (gl && c.exitCode == 0) continue;
        SCOPED_TRACE(c.name);
        const std::string output = (dir_ / ("failing-" + std::to_string(&c - kCases) + ".mp4")).string();
        RunSetting setting;
        setting.environment = readFaultsOn(input, c.settings);
        const ProgramRun run = runVellara(stitchArgs(output, files_.videos), setting);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        std::vector<std::vector<int>> shown;
        const int frames = framesIn(output, &shown);
        for (size_t j = 0; j < shown.size(); ++j)
            ASSERT_EQ(shown[j][1], static_cast<int>(j)) << "output frame " << j;
        if (!c.words) {
            EXPECT_EQ(frames, 60) << run.err;
            continue;
        }
        EXPECT_NE(run.err.find(std::string(c.words) + input), std::string::npos) << run.err;
        EXPECT_GT(frames, 10) << run.err;
        EXPECT_LT(frames, 55) << run.err;
        if (c.exitCode == 1) {
            // The message names the input and the frame the run stopped at, and the file holds
            // exactly the frames before it.
            const std::string words = std::string(c.words) + input + " after ";
            const size_t at = run.err.find(words);
            ASSERT_NE(at, std::string::npos) << run.err;
            EXPECT_EQ(std::atoi(run.err.c_str() + at + words.size()), frames) << run.err;
            EXPECT_NE(run.err.find(output + " holds the frames written so far and is complete"), std::string::npos)
                << run.err;
        }
    }
}

TEST_P(StitchEndings, AFullDiskEndsTheRunWithAnError) {
    // Room for the start of the file only (its picture and sound together make ten times
    // that): the writes of later frames fail.
    const std::string output = (dir_ / "full.mp4").string();
    RunSetting setting;
    setting.fileSizeLimit = 32 * 1024;
    const ProgramRun run = runVellara(stitchArgs(output, files_.videos), setting);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("vellara: error: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(output), std::string::npos) << run.err;
    // The run stops at the first frame the file refuses, well before the inputs' 60 frames,
    // and says which one that was. The file is full after a few frames' packets; the encoder's
    // threads and look-ahead hold up to about 25 frames, so the refusal comes that much later.
    const std::string words = "output frame ";
    const size_t at = run.err.find(words);
    ASSERT_NE(at, std::string::npos) << run.err;
    const int stoppedAt = std::atoi(run.err.c_str() + at + words.size());
    EXPECT_GT(stoppedAt, 0) << run.err;
    EXPECT_LT(stoppedAt, 45) << run.err;
    EXPECT_NE(run.err.find(words + std::to_string(stoppedAt) + " could not be written to " + output),
              std::string::npos)
        << run.err;
}

TEST_P(StitchEndings, AnOutputTooLargeToDrawIsRefusedBeforeAnyFrame) {
    // Beyond what the renderer draws at all, and (CPU) sample maps of a large output that the
    // memory the program may have cannot hold. Both before the output file is started.
    struct Case { const char* size; long long memoryLimit; const char* gl; const char* cpu; };
    const Case kCases[] = {
        {"32768x16384", 0, "is larger than this OpenGL can render",
         "the CPU renderer draws outputs of 2 to 16384 pixels on a side, not 32768x16384"},
        {"16384x8192", 1536ll << 20, nullptr,
         "the CPU renderer's sample maps for a 16384x8192 output of this rig do not fit in memory"},
    };
    const bool cpu = std::string(GetParam()) == "cpu";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        const char* words = cpu ? c.cpu : c.gl;
        if (!words) continue;
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space for its shadow memory: a
        // program under an address-space limit cannot even start.
        if (c.memoryLimit != 0) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#endif
        const std::string output = (dir_ / "large.mp4").string();
        std::vector<std::string> args = stitchArgs(output, files_.videos);
        args[args.size() - 4] = c.size;  // the --size value, before the three videos
        RunSetting setting;
        setting.memoryLimit = c.memoryLimit;
        const ProgramRun run = runVellara(args, setting);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_P(StitchEndings, WithoutAnyGlTheCpuRendererStillStitches) {
    // glvnd finds no EGL driver at all, as on a machine without one.
    RunSetting noGl;
    noGl.environment = {{"__EGL_VENDOR_LIBRARY_FILENAMES", (dir_ / "none.json").string()}};
    const std::string output = (dir_ / "nogl.mp4").string();
    std::vector<std::string> args = stitchArgs(output, files_.videos);
    args.insert(args.end() - 3, {"--frames", "5"});
    const ProgramRun run = runVellara(args, noGl);
    if (std::string(GetParam()) == "gl") {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("cannot create an OpenGL context"), std::string::npos) << run.err;
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(framesIn(output), 5);
    // `auto` falls back to the CPU renderer, for the video and for a preview.
    args[2] = "auto";
    const ProgramRun automatic = runVellara(args, noGl);
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    EXPECT_NE(automatic.out.find("with the CPU renderer"), std::string::npos) << automatic.out;
    const std::string png = (dir_ / "nogl.png").string();
    std::vector<std::string> preview{"preview", "--renderer", "auto", "--project", files_.project,
                                     "--size", "512x256", "--output", png};
    preview.insert(preview.end(), files_.videos.begin(), files_.videos.end());
    const ProgramRun still = runVellara(preview, noGl);
    ASSERT_EQ(still.exitCode, 0) << still.err;
    EXPECT_TRUE(fs::file_size(png) > 0);
}

}  // namespace
}  // namespace vellara::testing

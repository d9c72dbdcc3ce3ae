// The program end to end on the demo rig, small: four 480 x 480 fisheye cameras (2 s at 30
// frames a second) of the synthetic scene, each showing its frame index on its axis and
// carrying the shared sound from its own start. Every output frame must show every input's
// expected frame, in step, none dropped or repeated, and match the scene's own panorama.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <tuple>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "synth/media_probe.h"
#include "synth/scene.h"
#include "synth/sound_signal.h"
#include "tests/host/e2e_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kOutWidth = 960, kOutHeight = 480;

// Recording starts in samples at 8000 Hz: every camera's shift lies well away from half a
// frame (shifts 5.3, 8.3, 0 and 2.7 frames), so the frame nearest each start is not a
// matter of rounding.
const std::vector<int64_t> kStarts{4800, 4000, 6213, 5500};

class StitchedRig : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testFolder();
        rig_.cameras = 4;
        rig_.size = 480;
        rig_.seconds = 2.0;
        rig_.soundStarts = kStarts;
        ASSERT_EQ(writeRig(dir_ / "rig", rig_, files_), "");
    }
    const std::vector<std::string>& videos() const { return files_.videos; }
    std::vector<std::string> stitchArgs(const std::string& output, std::vector<std::string> extra) {
        std::vector<std::string> args{"stitch", "--project", files_.project, "--output", output,
                                      "--size", std::to_string(kOutWidth) + "x" + std::to_string(kOutHeight),
                                      "--renderer", renderer_};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), videos().begin(), videos().end());
        return args;
    }
    // The frame index every camera shows in every decoded output frame.
    std::vector<std::vector<int>> shownIndices(const std::string& output) {
        std::vector<std::vector<int>> shown;
        auto status = synth::decodeVideo(output, false, [&](const synth::DecodedPicture& p) {
            std::vector<int> frame;
            for (int32_t i = 0; i < rig_.cameras; ++i)
                frame.push_back(readCameraIndex(rig_, i, p.luma.data(), p.width, p.height));
            shown.push_back(frame);
        });
        EXPECT_TRUE(status.ok()) << status.error();
        return shown;
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // The command's arguments with the renderer under test named after the command.
    std::vector<std::string> withRenderer(std::vector<std::string> args) const {
        args.insert(args.begin() + 1, {"--renderer", renderer_});
        return args;
    }
    fs::path dir_;
    synth::FisheyeRig rig_;
    synth::RigFiles files_;
    std::string renderer_ = "auto";
};

// The stitching tests run once with each renderer: both must give every frame as planned.
const char* const kRenderers[] = {"gl", "cpu"};

class EachRenderer : public StitchedRig, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        renderer_ = GetParam();
        StitchedRig::SetUp();
    }
};
INSTANTIATE_TEST_SUITE_P(Renderers, EachRenderer, ::testing::ValuesIn(kRenderers),
                         [](const auto& info) { return std::string(info.param); });

struct TimingCase {
    const char* name;
    double start;
    bool sync;
    bool halfRate;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class FramesInStep : public StitchedRig,
                     public ::testing::WithParamInterface<std::tuple<TimingCase, const char*>> {
protected:
    void SetUp() override {
        renderer_ = std::get<1>(GetParam());
        StitchedRig::SetUp();
    }
};

TEST_P(FramesInStep, EveryInputShowsItsExpectedFrame) {
    const TimingCase& c = std::get<0>(GetParam());
    std::vector<std::string> extra;
    if (c.start > 0) extra.insert(extra.end(), {"--start", std::to_string(c.start)});
    if (c.sync) extra.insert(extra.end(), {"--sync", "2"});
    if (c.halfRate) extra.push_back("--half-rate");
    const std::string output = (dir_ / "out.mp4").string();
    ProgramRun run = runVellara(stitchArgs(output, extra));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string ran = renderer_ == "cpu" ? "CPU" : "GL";
    EXPECT_NE(run.out.find("with the " + ran + " renderer"), std::string::npos) << run.out;

    // Input i starts at its frame nearest start + shift_i and moves on one frame (two at
    // half rate) per output frame, until the first input has no frame left.
    const std::vector<double> shifts = c.sync ? plantedShifts(rig_) : std::vector<double>(4, 0.0);
    const int step = c.halfRate ? 2 : 1;
    const int lastFrame = static_cast<int>(std::lround(rig_.seconds * rig_.frameRate.value())) - 1;
    std::vector<int> first;
    int expectedCount = 1 << 30;
    for (double shift : shifts) {
        first.push_back(static_cast<int>(std::floor((c.start + shift) * rig_.frameRate.value() + 0.5)));
        expectedCount = std::min(expectedCount, (lastFrame - first.back()) / step + 1);
    }
    const auto shown = shownIndices(output);
    ASSERT_EQ(static_cast<int>(shown.size()), expectedCount);
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(output, info).ok());
    EXPECT_NEAR(info.streams[0].frameRate.value(), rig_.frameRate.value() / step, 1e-6);
    for (size_t j = 0; j < shown.size(); ++j)
        for (int32_t i = 0; i < rig_.cameras; ++i)
            ASSERT_EQ(shown[j][i], first[i] + static_cast<int>(j) * step)
                << "output frame " << j << ", camera " << i;
}

// Each case stitches the whole rig, so the start is tried together with the others.
const TimingCase kTimingCases[] = {
    {"plain", 0.0, false, false},
    {"sync", 0.0, true, false},
    {"half_rate", 0.0, false, true},
    {"start_sync_half_rate", 1.0 / 3.0, true, true},
};
INSTANTIATE_TEST_SUITE_P(Timing, FramesInStep,
                         ::testing::Combine(::testing::ValuesIn(kTimingCases), ::testing::ValuesIn(kRenderers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

TEST_F(StitchedRig, SyncRecoversThePlantedOffsetsToTheSample) {
    ProgramRun run = runVellara({"sync", "--seconds", "2", "--json", videos()[0], videos()[1],
                                 videos()[2], videos()[3]});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["result"], 0);
    ASSERT_EQ(json["inputs"].size(), 4u);
    const int64_t latest = *std::max_element(kStarts.begin(), kStarts.end());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(json["inputs"][i]["shift_samples"].get<int64_t>(), latest - kStarts[i]);
        // Written as the shortest decimal of the library's float, which reads back as the
        // same number as the count of samples over 8000, not as a widened float.
        EXPECT_EQ(json["inputs"][i]["shift_seconds"].get<double>(), (latest - kStarts[i]) / 8000.0);
    }
    // The text form says the same, one line per input.
    ProgramRun text = runVellara({"sync", "--seconds", "2", videos()[0], videos()[2]});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("input 0: skip 0.176625 s (1413 samples at 8000 Hz)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("input 1: skip 0.000000 s (0 samples at 8000 Hz)"), std::string::npos) << text.out;
}

TEST_F(StitchedRig, ProbeDescribesEveryInput) {
    synth::FisheyeRig silent = rig_;
    silent.cameras = 1;
    silent.size = 64;
    silent.soundStarts.clear();
    synth::RigFiles silentFiles;
    ASSERT_EQ(writeRig(dir_ / "silent", silent, silentFiles), "");
    struct Case { std::string path; int size; bool sound; };
    const Case kCases[] = {{videos()[0], 480, true}, {silentFiles.videos[0], 64, false}};
    ProgramRun run = runVellara({"probe", "--json", kCases[0].path, kCases[1].path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Releasing the decoders says "deallocated decoder"; the program keeps it off both streams.
    EXPECT_EQ(run.out.find("deallocated"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("deallocated"), std::string::npos) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json["inputs"].size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& in = json["inputs"][i];
        EXPECT_EQ(in["path"], kCases[i].path);
        EXPECT_EQ(in["width"], kCases[i].size);
        EXPECT_EQ(in["height"], kCases[i].size);
        EXPECT_NEAR(in["frame_rate"].get<double>(), 30.0, 1e-3);
        EXPECT_NEAR(in["duration"].get<double>(), 2.0, 0.05);
        EXPECT_EQ(in["frames"], 60);
        EXPECT_EQ(in["sound"], kCases[i].sound);
    }
}

// Luma of the PNG's RGB pixels, as the encoder's BT.601 conversion would give it.
std::vector<uint8_t> lumaOfRgb(const synth::DecodedPicture& p) {
    std::vector<uint8_t> luma(static_cast<size_t>(p.width) * p.height);
    for (size_t k = 0; k < luma.size(); ++k) {
        const double r = p.rgb[3 * k], g = p.rgb[3 * k + 1], b = p.rgb[3 * k + 2];
        luma[k] = static_cast<uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    }
    return luma;
}

TEST_P(EachRenderer, PreviewWritesTheFrameAtTheTimeAsAPng) {
    struct Case { const char* size; int w, h; };
    const Case kCases[] = {{"960x480", 960, 480}, {"1200x600", 1200, 600}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        const std::string png = (dir_ / (std::string(c.size) + ".png")).string();
        ProgramRun run = runVellara(withRenderer({"preview", "--project", files_.project, "--at", "1",
                                                  "--size", c.size, "--output", png, videos()[0],
                                                  videos()[1], videos()[2], videos()[3]}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        int pictures = 0;
        auto status = synth::decodeVideo(png, true, [&](const synth::DecodedPicture& p) {
            ++pictures;
            ASSERT_EQ(p.width, c.w);
            ASSERT_EQ(p.height, c.h);
            const auto luma = lumaOfRgb(p);
            for (int32_t i = 0; i < rig_.cameras; ++i)
                EXPECT_EQ(readCameraIndex(rig_, i, luma.data(), p.width, p.height), 30) << i;
        });
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(pictures, 1);
    }
}

// The spherical and stereo side data of the first video stream, read with libavformat.
struct SphericalInfo {
    bool spherical = false;
    int projection = -1;
    bool stereo = false;
    int stereoType = -1;
};

SphericalInfo readSpherical(const std::string& path) {
    SphericalInfo info;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return info;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v >= 0) {
            size_t size = 0;
            if (auto* s = reinterpret_cast<const AVSphericalMapping*>(
                    av_stream_get_side_data(fmt->streams[v], AV_PKT_DATA_SPHERICAL, &size))) {
                info.spherical = true;
                info.projection = s->projection;
            }
            if (auto* s = reinterpret_cast<const AVStereo3D*>(
                    av_stream_get_side_data(fmt->streams[v], AV_PKT_DATA_STEREO3D, &size))) {
                info.stereo = true;
                info.stereoType = s->type;
            }
        }
    }
    avformat_close_input(&fmt);
    return info;
}

TEST_P(EachRenderer, SphericalMetadataReadsBack) {
    struct Case { const char* file; const char* layout; const char* size; bool flip;
                  bool spherical; int stereoType; };
    const Case kCases[] = {
        {"mono.mp4", "mono", "960x480", false, true, -1},
        {"mono.mkv", "mono", "960x480", false, true, -1},
        {"sbs.mkv", "sbs", "1920x480", false, true, AV_STEREO3D_SIDEBYSIDE},
        {"ou.mp4", "ou", "960x960", false, true, AV_STEREO3D_TOPBOTTOM},
        {"left.mp4", "left", "960x480", false, true, -1},
        {"flipped.mp4", "mono", "960x480", true, false, -1},
        {"mono.mov", "mono", "960x480", false, false, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string output = (dir_ / c.file).string();
        std::vector<std::string> args{"stitch", "--project", files_.project, "--output", output,
                                      "--layout", c.layout, "--size", c.size, "--frames", "2"};
        if (c.flip) args.push_back("--flip");
        args.insert(args.end(), videos().begin(), videos().end());
        ProgramRun run = runVellara(withRenderer(args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const SphericalInfo info = readSpherical(output);
        EXPECT_EQ(info.spherical, c.spherical);
        if (c.spherical) {
            EXPECT_EQ(info.projection, AV_SPHERICAL_EQUIRECTANGULAR);
        }
        EXPECT_EQ(info.stereo, c.stereoType >= 0);
        if (c.stereoType >= 0) {
            EXPECT_EQ(info.stereoType, c.stereoType);
        }
    }
}

// How far the output's sound lies from the shared sound at `worldAtOutputZero` (the instant
// of the output's first picture), searched within +-50 ms over half a second: the offset in
// seconds and the normalised correlation there.
std::pair<double, double> soundOffsetFrom(const synth::DecodedSound& sound,
                                          const synth::SignalParams& params,
                                          double worldAtOutputZero) {
    synth::SoundSignal signal(params);
    const int rate = sound.sampleRate;
    const int64_t n = rate / 2;  // half a second compared
    const double expectedStart = worldAtOutputZero + sound.firstTime;
    const auto reference = signal.render(expectedStart - 0.05, rate, n + rate / 10);
    double best = -2;
    int bestLag = 0;
    for (int lag = 0; lag <= rate / 10; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (int64_t k = 0; k < n; ++k) {
            const double x = sound.mono[k], y = reference[k + lag];
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        const double r = sxy / std::sqrt(sxx * syy + 1e-30);
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    return {(bestLag - rate / 20) / static_cast<double>(rate), best};
}

TEST_P(EachRenderer, SoundStartsWithThePictureOfItsInput) {
    // Input 2 started recording last, so with --sync its shift is 0 and the sound carried from
    // input 0 must start at input 0's frame nearest its shift plus the start.
    const std::string output = (dir_ / "sound.mp4").string();
    ProgramRun run = runVellara(
        stitchArgs(output, {"--sync", "2", "--start", "0.5", "--audio", "0", "--frames", "24"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    synth::DecodedSound sound;
    ASSERT_TRUE(synth::decodeSound(output, sound).ok());
    ASSERT_GT(sound.mono.size(), 24000u);
    // The picture input 0 shows first: frame nearest 0.5 s + its shift.
    const double shift0 = plantedShifts(rig_)[0];
    const double pictureTime = std::floor((0.5 + shift0) * 30 + 0.5) / 30;
    const double world0 = kStarts[0] / 8000.0;
    const auto [offset, match] = soundOffsetFrom(sound, rig_.signal, world0 + pictureTime);
    EXPECT_GT(match, 0.9);
    // Picture and sound together within a third of a frame.
    EXPECT_NEAR(offset, 0.0, 0.011);
}

// Cameras whose pictures start 0.1 to 0.3 s after their sound (which starts at the file's 0):
// --sync lines up their pictures from each one's frame 0, a camera that must skip frames is
// positioned from its frame 0, and the sound carried from the camera whose picture starts
// 0.3 s in, re-encoded or copied, starts with the picture it shows first.
TEST_P(EachRenderer, PicturesStartingAfterTheirSoundLineUpAndKeepTheirSound) {
    synth::FisheyeRig late = rig_;
    late.soundStarts = {4800, 4000, 6213, 3000};
    late.pictureStarts = {0.3, 0.0, 0.1, 0.2};
    synth::RigFiles files;
    ASSERT_EQ(writeRig(dir_ / "late", late, files), "");
    // Frames 0 taken at 7200, 4000, 7013 and 4600 samples: the shifts are 0, 12, 0.7 and 9.75
    // frames, so cameras 1 and 3 start at their frames 12 and 10, camera 2 at its frame 1.
    std::vector<int> first;
    for (double shift : plantedShifts(late)) first.push_back(static_cast<int>(std::floor(shift * 30 + 0.5)));
    ASSERT_EQ(first, (std::vector<int>{0, 12, 1, 10}));
    struct Case { const char* file; std::vector<std::string> extra; };
    const Case kCases[] = {{"reencoded.mp4", {}}, {"copied.mp4", {"--copy-audio"}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string output = (dir_ / c.file).string();
        std::vector<std::string> args{"stitch", "--project", files.project, "--output", output, "--size",
                                      "960x480", "--sync", "2", "--audio", "0", "--frames", "24"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), files.videos.begin(), files.videos.end());
        ProgramRun run = runVellara(withRenderer(args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        int frames = 0;
        auto status = synth::decodeVideo(output, false, [&](const synth::DecodedPicture& p) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(readCameraIndex(late, i, p.luma.data(), p.width, p.height),
                          first[i] + static_cast<int>(p.index))
                    << "output frame " << p.index << ", camera " << i;
            ++frames;
        });
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(frames, 24);
        synth::DecodedSound sound;
        ASSERT_TRUE(synth::decodeSound(output, sound).ok());
        ASSERT_GT(sound.mono.size(), 24000u);
        // Camera 0 shows its frame 0, taken 0.3 s after its recording began.
        const auto [offset, match] = soundOffsetFrom(sound, late.signal, late.soundStarts[0] / 8000.0 + 0.3);
        EXPECT_GT(match, 0.9);
        EXPECT_NEAR(offset, 0.0, 0.011);
    }
}

// Ctrl-C, SIGTERM, a hang-up (a closed terminal, a dropped ssh connection) and SIGQUIT each
// finish the file with the frames so far, and the exit code says which signal came, as a shell
// would report it.
TEST_P(EachRenderer, AStopSignalFinishesAPlayableFile) {
    struct Case { int signal; int exitCode; };
    constexpr Case kCases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string output = (dir_ / ("interrupted-" + std::to_string(c.signal) + ".mp4")).string();
        std::vector<std::string> args{"stitch", "--project", files_.project, "--output", output,
                                      "--size", "3840x1920"};
        args.insert(args.end(), videos().begin(), videos().end());
        const int pid = startVellara(withRenderer(args));
        ASSERT_GT(pid, 0);
        // Once the first frame is reported, ask it to stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (errorSoFar().find("frame 1/") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, c.signal);
        ProgramRun run = finishVellara(pid);
        ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
        int frames = 0;
        auto status = synth::decodeVideo(output, false, [&](const synth::DecodedPicture& p) {
            EXPECT_EQ(p.width, 3840);
            ++frames;
        });
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_GE(frames, 1);
        EXPECT_LT(frames, 60);
        EXPECT_NE(run.out.find("wrote " + std::to_string(frames) + " frame"), std::string::npos) << run.out;
    }
}

TEST_P(EachRenderer, FramesMatchTheScenesOwnPanoramaUpright) {
    const std::string output = (dir_ / "scene.mp4").string();
    ProgramRun run = runVellara(stitchArgs(output, {"--codec", "h264", "--frames", "30"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(output, info).ok());
    ASSERT_FALSE(info.streams.empty());
    EXPECT_EQ(info.streams[0].codec, "h264");

    // The scene as the panorama must show it, with every camera's panel at frame j, compared
    // where some camera sees the scene and the engine draws it: outside the logo grid, and
    // outside the two bands between 63° and 72° up and down (0.35 pi to 0.4 pi), which the
    // cameras' lookup textures leave empty by design (a degree more each way for the blur).
    const synth::Scene scene(rig_.scene);
    std::vector<bool> mask = synth::rigCoverage(rig_, kOutWidth, kOutHeight);
    const std::vector<bool> logos = outsideLogoGrid(kOutWidth, kOutHeight, 3);
    for (int y = 0; y < kOutHeight; ++y) {
        const double elevation = std::abs(synth::degrees(synth::equirectElevation(y, kOutHeight)));
        const bool emptyBand = elevation > 63.0 - 1.0 && elevation < 72.0 + 1.0;
        for (int x = 0; x < kOutWidth; ++x) {
            const size_t k = static_cast<size_t>(y) * kOutWidth + x;
            mask[k] = mask[k] && logos[k] && !emptyBand;
        }
    }
    const std::set<int64_t> checked{0, 14, 29};
    int compared = 0;
    auto status = synth::decodeVideo(output, true, [&](const synth::DecodedPicture& p) {
        if (!checked.count(p.index)) return;
        ASSERT_EQ(p.width, kOutWidth);
        ASSERT_EQ(p.height, kOutHeight);
        std::vector<synth::PanelIndex> panels;
        for (int i = 0; i < rig_.cameras; ++i)
            panels.push_back({synth::rigPanel(rig_, i), static_cast<int>(synth::rigPanelIndex(rig_, i, p.index))});
        const synth::RgbImage want = synth::renderEquirect(scene, kOutWidth, kOutHeight, panels);
        synth::RgbImage got(kOutWidth, kOutHeight), flipped(kOutWidth, kOutHeight);
        for (int y = 0; y < kOutHeight; ++y)
            for (int x = 0; x < kOutWidth; ++x) {
                const uint8_t* q = &p.rgb[(static_cast<size_t>(y) * kOutWidth + x) * 3];
                const synth::Rgb c{q[0] / 255.0f, q[1] / 255.0f, q[2] / 255.0f};
                got.at(x, y) = c;
                flipped.at(x, kOutHeight - 1 - y) = c;
            }
        const double db = synth::psnr(got, want, mask);
        EXPECT_GE(db, 30.0) << "frame " << p.index;
        // Upright: the same picture turned over is far from the scene.
        EXPECT_LT(synth::psnr(flipped, want, mask), db - 6.0) << "frame " << p.index;
        ++compared;
    });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(compared, 3);
}

TEST_P(EachRenderer, InputsAtOtherFrameRatesFollowTheFirstInputsTimeLine) {
    // Camera 1 at 24 and camera 2 at 60 frames a second under an output at camera 0's 30: each
    // output frame j (at j / 30 s) shows their frame nearest that time (0.8 j and 2 j; 0.8 j
    // never falls halfway between two frames).
    synth::FisheyeRig mixed = rig_;
    mixed.frameRates = {{30, 1}, {24, 1}, {60, 1}, {30, 1}};
    mixed.soundStarts.clear();
    synth::RigFiles files;
    ASSERT_EQ(writeRig(dir_ / "mixed", mixed, files), "");
    const std::string output = (dir_ / "mixed.mp4").string();
    std::vector<std::string> args{"stitch", "--project", files.project, "--output", output,
                                  "--size", "960x480", "--frames", "30"};
    args.insert(args.end(), files.videos.begin(), files.videos.end());
    ProgramRun run = runVellara(withRenderer(args));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("frame rates of the inputs differ"), std::string::npos) << run.err;
    int frames = 0;
    auto status = synth::decodeVideo(output, false, [&](const synth::DecodedPicture& p) {
        const int j = static_cast<int>(p.index);
        const int expected[4] = {j, static_cast<int>(std::lround(0.8 * j)), 2 * j, j};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(readCameraIndex(mixed, i, p.luma.data(), p.width, p.height), expected[i])
                << "output frame " << j << ", camera " << i;
        ++frames;
    });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(frames, 30);
    // The output's frame rate is the first input's.
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(output, info).ok());
    EXPECT_NEAR(info.streams[0].frameRate.value(), 30.0, 1e-6);
}

TEST_P(EachRenderer, ASilentInputIsAWarningAndTheOtherShiftsStillApply) {
    synth::FisheyeRig quiet = rig_;
    quiet.cameras = 1;
    quiet.soundStarts.clear();
    synth::RigFiles quietFiles;
    ASSERT_EQ(writeRig(dir_ / "quiet", quiet, quietFiles), "");
    std::vector<std::string> inputs = videos();
    inputs[1] = quietFiles.videos[0];
    const std::string output = (dir_ / "quiet.mp4").string();
    std::vector<std::string> args{"stitch", "--project", files_.project, "--output", output,
                                  "--size", "960x480", "--frames", "2", "--sync", "2"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ProgramRun run = runVellara(withRenderer(args));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: audio synchronisation: some input is silent"), std::string::npos)
        << run.err;
    // Cameras 0, 2 and 3 are lined up among themselves; the silent one skips nothing.
    for (const char* line : {"input 0 starts 0.177 s in (1413 samples at 8000 Hz)",
                             "input 1 starts 0.000 s in (0 samples at 8000 Hz)",
                             "input 2 starts 0.000 s in (0 samples at 8000 Hz)",
                             "input 3 starts 0.089 s in (713 samples at 8000 Hz)"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST_P(EachRenderer, EachCodecWritesItsContainerWithItsSound) {
    struct Case { const char* file; std::vector<std::string> extra; const char* video; const char* audio; };
    const Case kCases[] = {
        {"default.mp4", {"--frames", "3"}, "h264", "aac"},
        {"copied.mp4", {"--copy-audio", "--duration", "0.1"}, "h264", "aac"},
        {"silent.mkv", {"--audio", "none", "--frames", "3"}, "h264", ""},
        {"raw.avi", {"--frames", "3"}, "rawvideo", "pcm_s16le"},
        {"windows.asf", {"--frames", "3"}, "wmv1", "wmav2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string output = (dir_ / c.file).string();
        std::vector<std::string> args{"stitch", "--project", files_.project, "--output", output,
                                      "--size", "960x480"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), videos().begin(), videos().end());
        ProgramRun run = runVellara(withRenderer(args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        synth::MediaInfo info;
        ASSERT_TRUE(synth::probeMedia(output, info).ok());
        std::string video, audio;
        int64_t videoPackets = 0;
        for (const auto& st : info.streams) {
            if (st.isVideo) {
                video = st.codec;
                videoPackets = st.packets;
            }
            if (st.isAudio) audio = st.codec;
        }
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(videoPackets, 3);  // --frames 3, or 0.1 s at 30 frames a second
    }
}

}  // namespace
}  // namespace vellara::testing

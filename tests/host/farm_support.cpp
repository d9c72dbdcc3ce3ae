// The farm tests' rig, its single run, and the comparison of a joined file with it.
#include "tests/host/farm_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "synth/media_probe.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 960, kHeight = 480;
// Far beyond what a farm run of this rig takes, even on a busy machine.
constexpr std::chrono::seconds kFarmTimeLimit{300};
constexpr double kStart = 0.2;
// Recording starts in samples at 8000 Hz: shifts of 5.3, 8.3, 0 and 2.7 frames, none near
// half a frame.
const std::vector<int64_t> kStarts{4800, 4000, 6213, 5500};

struct Decoded {
    std::vector<std::vector<uint8_t>> luma;
    std::vector<double> times;
    std::vector<bool> keys;
};

Decoded decodeAll(const std::string& path) {
    Decoded d;
    auto status = synth::decodeVideo(path, false, [&](const synth::DecodedPicture& p) {
        d.luma.push_back(p.luma);
        d.times.push_back(p.time);
        d.keys.push_back(p.keyFrame);
    });
    EXPECT_TRUE(status.ok()) << path << ": " << status.error();
    return d;
}

double lumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        const double d = static_cast<double>(a[k]) - b[k];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The correlation of two sounds over their common length.
double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t k = 0; k < n; ++k) {
        sxy += static_cast<double>(a[k]) * b[k];
        sxx += static_cast<double>(a[k]) * a[k];
        syy += static_cast<double>(b[k]) * b[k];
    }
    return sxy / std::sqrt(sxx * syy + 1e-30);
}

}  // namespace

void FarmRig::SetUp() {
    dir_ = testFolder();
    rig_.cameras = 4;
    rig_.size = 480;
    rig_.seconds = rigSeconds();
    rig_.soundStarts = kStarts;
    ASSERT_EQ(writeRig(dir_ / "rig", rig_, files_), "");
}

void FarmRig::TearDown() {
    if (!HasFailure()) fs::remove_all(dir_);
}

std::string FarmRig::useOddNames() {
    const fs::path odd = dir_ / "it's \"$(touch PWNED)\" `touch PWNED` камера; x";
    fs::create_directories(odd);
    fs::copy_file(files_.project, odd / "rig $HOME.pto");
    files_.project = (odd / "rig $HOME.pto").string();
    for (size_t i = 0; i < files_.videos.size(); ++i) {
        const fs::path copy = odd / ("--output=cam " + std::to_string(i) + " * ?.mp4");
        fs::copy_file(files_.videos[i], copy);
        files_.videos[i] = copy.string();
    }
    return (odd / "pano $(touch PWNED) 'q'.mp4").string();
}

void FarmRig::expectNothingRanFromTheNames() const {
    // The names themselves hold "PWNED"; a command that ran would have made a file of that name.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string(), "PWNED") << entry.path();
    EXPECT_FALSE(fs::exists("PWNED"));
}

std::vector<std::string> FarmRig::jobOptions(const std::string& output) const {
    return {"--project", files_.project, "--output", output, "--size",
            std::to_string(kWidth) + "x" + std::to_string(kHeight), "--sync", "1.5", "--start",
            std::to_string(kStart)};
}

std::vector<std::string> FarmRig::withInputs(std::vector<std::string> args) const {
    args.insert(args.end(), files_.videos.begin(), files_.videos.end());
    return args;
}

ProgramRun FarmRig::farm(const std::string& output, int segments, const std::vector<std::string>& scheduler,
                         const std::vector<std::string>& extra) {
    std::vector<std::string> args{"farm"};
    args.insert(args.end(), scheduler.begin(), scheduler.end());
    args.insert(args.end(), {"--segments", std::to_string(segments)});
    args.insert(args.end(), extra.begin(), extra.end());
    const auto options = jobOptions(output);
    args.insert(args.end(), options.begin(), options.end());
    // A farm that waits for ever (a job the scheduler never runs) fails the test instead of
    // holding it: Ctrl-C after the limit, then the end.
    const int pid = startVellara(withInputs(args));
    std::mutex m;
    std::condition_variable cv;
    bool ended = false, tooLong = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, kFarmTimeLimit, [&] { return ended; })) return;
        tooLong = true;
        ::kill(pid, SIGINT);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return ended; })) ::kill(pid, SIGKILL);
    });
    // The shared runner's own limit, beyond this one, only backs it up.
    ProgramRun run = finishVellara(pid, kFarmTimeLimit + std::chrono::seconds(60));
    {
        std::lock_guard<std::mutex> lock(m);
        ended = true;
    }
    cv.notify_all();
    guard.join();
    EXPECT_FALSE(tooLong) << "vellara farm did not end within " << kFarmTimeLimit.count() << " s:\n" << run.err;
    return run;
}

std::string FarmRig::singleRun() {
    if (!single_.empty()) return single_;
    const std::string output = (dir_ / "single.mp4").string();
    std::vector<std::string> args{"stitch"};
    const auto options = jobOptions(output);
    args.insert(args.end(), options.begin(), options.end());
    ProgramRun run = runVellara(withInputs(args));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    single_ = output;
    return single_;
}

void FarmRig::expectSameAsSingleRun(const std::string& joined) {
    const std::string single = singleRun();
    synth::MediaInfo a, b;
    ASSERT_TRUE(synth::probeMedia(single, a).ok());
    ASSERT_TRUE(synth::probeMedia(joined, b).ok());
    ASSERT_EQ(a.streams.size(), 2u);
    ASSERT_EQ(b.streams.size(), 2u);
    // Pictures: the same stamps in the same order, the same size, rate and metadata.
    const synth::StreamInfo& va = a.streams[0];
    const synth::StreamInfo& vb = b.streams[0];
    ASSERT_TRUE(vb.isVideo);
    EXPECT_EQ(vb.codec, "h264");
    EXPECT_EQ(vb.width, va.width);
    EXPECT_EQ(vb.height, va.height);
    EXPECT_EQ(vb.frameRate.value(), va.frameRate.value());
    EXPECT_EQ(vb.packetTimes, va.packetTimes);
    EXPECT_EQ(vb.spherical, "equirectangular");
    EXPECT_EQ(vb.spherical, va.spherical);
    EXPECT_EQ(vb.stereo, va.stereo);

    // Every frame shows each input's expected frame: its frame nearest start + shift, then
    // one frame on per output frame.
    const std::vector<double> shifts = plantedShifts(rig_);
    const int lastFrame = static_cast<int>(std::lround(rig_.seconds * rig_.frameRate.value())) - 1;
    std::vector<int> first;
    int expectedCount = 1 << 30;
    for (double shift : shifts) {
        first.push_back(static_cast<int>(std::floor((kStart + shift) * rig_.frameRate.value() + 0.5)));
        expectedCount = std::min(expectedCount, lastFrame - first.back() + 1);
    }
    const Decoded da = decodeAll(single), db = decodeAll(joined);
    ASSERT_EQ(static_cast<int>(da.luma.size()), expectedCount);
    ASSERT_EQ(db.luma.size(), da.luma.size());
    EXPECT_EQ(db.times, da.times);
    double worst = 99;
    for (size_t j = 0; j < db.luma.size(); ++j) {
        for (int32_t i = 0; i < rig_.cameras; ++i)
            ASSERT_EQ(readCameraIndex(rig_, i, db.luma[j].data(), kWidth, kHeight), first[i] + static_cast<int>(j))
                << "joined frame " << j << ", camera " << i;
        worst = std::min(worst, lumaPsnr(db.luma[j], da.luma[j]));
    }
    EXPECT_GE(worst, kJoinedFramePsnr);

    // Sound: one track, of the same kind, starting with the first picture and holding the
    // same sound as the single run's, for the whole length (the single run's ends up to a
    // frame before its last picture does, the join's with it).
    const synth::StreamInfo& sa = a.streams[1];
    const synth::StreamInfo& sb = b.streams[1];
    ASSERT_TRUE(sb.isAudio);
    EXPECT_EQ(sb.codec, sa.codec);
    EXPECT_EQ(sb.sampleRate, sa.sampleRate);
    EXPECT_EQ(sb.channels, sa.channels);
    synth::DecodedSound ma, mb;
    ASSERT_TRUE(synth::decodeSound(single, ma).ok());
    ASSERT_TRUE(synth::decodeSound(joined, mb).ok());
    EXPECT_NEAR(mb.firstTime, ma.firstTime, 1e-3);
    const double videoSeconds = expectedCount / rig_.frameRate.value();
    const double frameSeconds = 1 / rig_.frameRate.value();
    EXPECT_NEAR(mb.mono.size() / static_cast<double>(mb.sampleRate), videoSeconds, 1024.0 / mb.sampleRate);
    EXPECT_GE(mb.mono.size() / static_cast<double>(mb.sampleRate),
              ma.mono.size() / static_cast<double>(ma.sampleRate) - 1024.0 / ma.sampleRate);
    EXPECT_LE(ma.mono.size() / static_cast<double>(ma.sampleRate), videoSeconds + frameSeconds);
    EXPECT_GT(correlation(ma.mono, mb.mono), 0.99);
}

std::string FarmRig::flakyProgram(int segment, bool always) {
    const fs::path script = dir_ / (always ? "failing.sh" : "flaky.sh");
    const fs::path mark = dir_ / "failed-once";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "case \" $* \" in *\" --segment " << segment << "/\"*)\n";
    if (always)
        out << "  echo 'vellara: error: the disk of this node is full' >&2; exit 1 ;;\n";
    else
        out << "  if [ ! -e '" << mark.string() << "' ]; then : > '" << mark.string()
            << "'; echo 'vellara: error: lost the node' >&2; exit 1; fi ;;\n";
    out << "esac\nexec '" << vellaraProgram() << "' \"$@\"\n";
    out.close();
    ::chmod(script.c_str(), 0755);
    return script.string();
}

}  // namespace vellara::testing

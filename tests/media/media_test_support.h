// Shared pieces of the media suites: a fresh directory per test, frame-index test videos
// made by the synthetic-media library, and reading an NV12 sample's frame index back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "media/platform/media_sample.h"
#include "media/platform/platform.h"
#include "synth/frame_index_video.h"
#include "synth/media_probe.h"

namespace vellara::media::testing {

inline std::string freshDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const auto dir = std::filesystem::path(::testing::TempDir()) / "vellara_media" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A small frame-index video: 64 x 48, 30/1, key frame every 10 frames.
inline synth::FrameIndexVideo smallVideo(int frames = 40) {
    synth::FrameIndexVideo v;
    v.video.width = 64;
    v.video.height = 48;
    v.video.frameCount = frames;
    v.video.gopSize = 10;
    return v;
}

// One test file of a case table: container, size, rate, B-frames, first picture time, sound.
struct FileCase {
    const char* name;
    const char* ext;
    int width, height;
    int rateNum, rateDen;
    bool bFrames;
    double firstTime;
    bool sound;
};

inline synth::FrameIndexVideo videoFor(const FileCase& c, int frames) {
    synth::FrameIndexVideo v = smallVideo(frames);
    v.video.width = c.width;
    v.video.height = c.height;
    v.video.frameRate = {c.rateNum, c.rateDen};
    v.video.bFrames = c.bFrames;
    v.video.firstTime = c.firstTime;
    if (c.sound) v.sound = synth::SoundTrack{};
    return v;
}

inline void writeVideo(const std::string& path, const synth::FrameIndexVideo& v) {
    const synth::Status s = synth::writeFrameIndexVideo(path, v);
    ASSERT_TRUE(s.ok()) << path << ": " << s.error();
}

// Container start time in seconds: the layer's times count from it.
inline double containerStart(const std::string& path) {
    synth::MediaInfo info;
    const synth::Status s = synth::probeMedia(path, info);
    EXPECT_TRUE(s.ok()) << s.error();
    return info.startTime;
}

// The index a delivered NV12 picture shows, the Y plane read with the given row pitch.
inline int nv12Index(const MediaSample& sample, uint32_t width, uint32_t height, uint32_t pitch) {
    std::shared_ptr<MediaBuffer> b;
    if (failed(sample.convertToContiguousBuffer(&b))) return -2;
    return synth::readFrameIndex(b->data(), pitch, static_cast<int>(width), static_cast<int>(height));
}

// Starts the layer for one test.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(startPlatform(), kOk); }
    void TearDown() override { stopPlatform(); }
};

}  // namespace vellara::media::testing

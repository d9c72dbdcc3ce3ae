// Test pictures for the encoding suites: a smooth moving pattern (gradients and a soft blob,
// which compress well and show misplaced rows or colours), and the comparison of decoded
// pictures with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synth/media_probe.h"

namespace vellara::encode::testing {

// BGRX bytes of frame k, top row first, rows of 4 x width bytes. `markTop` paints the top
// eighth of the picture pure white, so that an upside-down picture shows.
inline std::vector<uint8_t> smoothPattern(int width, int height, int k, bool markTop = false) {
    std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
    const double cx = width * (0.3 + 0.02 * k), cy = height * 0.5;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / width, dy = (y - cy) / height;
            const double blob = std::exp(-(dx * dx + dy * dy) * 12.0);
            uint8_t* px = &p[(static_cast<size_t>(y) * width + x) * 4];
            px[0] = static_cast<uint8_t>(40 + 150.0 * x / width);           // blue
            px[1] = static_cast<uint8_t>(40 + 100.0 * y / height + 60 * blob);  // green
            px[2] = static_cast<uint8_t>(50 + 150.0 * blob);                // red
            px[3] = 255;
            if (markTop && y < height / 8) px[0] = px[1] = px[2] = 255;
        }
    }
    return p;
}

// PSNR in dB of decoded RGB (3 bytes a pixel, top row first) against BGRX bytes.
inline double psnr(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& bgrx) {
    const size_t n = bgrx.size() / 4;
    if (rgb.size() != n * 3 || n == 0) return 0.0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(rgb[i * 3 + c]) - double(bgrx[i * 4 + (2 - c)]);
            sum += d * d;
        }
    const double mse = sum / (3.0 * n);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// What a player should find in a written video of `frames` smooth-pattern pictures (marked on
// top), one every `frameDuration` 100-ns ticks.
struct ExpectedVideo {
    const char* format;   // the demuxer that reads the file
    const char* codec;    // libavcodec's name as read back
    const char* profile;  // empty: not checked
    int width, height;
    double frameRate;
    int64_t frameDuration;
    double minPsnr;
};

// Opens `path` with libav and checks its single video stream, every frame's time stamp, and
// every decoded picture against the frame that was written: colours, and the top on top.
inline void expectWrittenVideo(const std::string& path, const ExpectedVideo& e,
                               const std::vector<std::vector<uint8_t>>& frames) {
    const int count = static_cast<int>(frames.size());
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(path, info).ok());
    EXPECT_EQ(info.format, e.format);
    ASSERT_EQ(info.streams.size(), 1u);
    const synth::StreamInfo& v = info.streams[0];
    EXPECT_EQ(v.codec, e.codec);
    if (*e.profile) {
        EXPECT_EQ(v.profile, e.profile);
    }
    EXPECT_EQ(v.width, e.width);
    EXPECT_EQ(v.height, e.height);
    EXPECT_NEAR(v.frameRate.value(), e.frameRate, 0.002 * e.frameRate);
    ASSERT_EQ(v.packets, count);
    std::vector<double> times = v.packetTimes;
    std::sort(times.begin(), times.end());
    for (int k = 0; k < count; ++k)
        EXPECT_NEAR(times[k] - info.startTime, k * e.frameDuration / 1e7, 0.0011) << "frame " << k;

    const int w = e.width, h = e.height;
    int decoded = 0;
    ASSERT_TRUE(synth::decodeVideo(path, true, [&](const synth::DecodedPicture& p) {
                    ASSERT_LT(p.index, count);
                    EXPECT_GE(psnr(p.rgb, frames[p.index]), e.minPsnr) << "frame " << p.index;
                    // The white band is on top: the picture is upright.
                    EXPECT_GT(p.luma[2 * w + w / 2], 225) << "frame " << p.index;
                    EXPECT_LT(p.luma[(h - 3) * w + w / 2], 200) << "frame " << p.index;
                    ++decoded;
                }).ok());
    EXPECT_EQ(decoded, count);
}

// A fresh folder for one test's files.
inline std::string testFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string dir = ::testing::TempDir() + "vellara_encode_" + name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    EXPECT_FALSE(ec) << dir;
    return dir;
}

}  // namespace vellara::encode::testing

// The encoding exports of the shared library, called as a host calls them: the frame rate
// from decoder slot 0, the sound of an input copied, the stated layout, the end of a file.
#include "api/VellaraEngine.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
}

#include "synth/media_probe.h"
#include "synth/media_writer.h"
#include "tests/encode/test_pattern.h"
#include "tests/support/gl_fixture.h"

namespace {

using vellara::encode::testing::smoothPattern;
using vellara::encode::testing::testFolder;

// Encodes a bound framebuffer through the exported calls and probes the written file, then checks
// what the same calls return when no encoder exists. Decoder and encoder live behind the exports
// and outlast a single call, so the fixture starts the decoder before each test and tears
// everything down after it.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // ASCII paths

class EncodeExportsTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        vellara::synth::quietLibavLog();
        ASSERT_EQ(startDecoder(), 0);
    }
    // Also runs after a fatal failure in a test body, so an encoder or decoder left behind there
    // does not reach the next test. After a full run the encoder has already been deleted, and the
    // call here is a repeat.
    void TearDown() override {
        deleteEncoder();
        deleteDecoders();
        closeDecoder();
    }
};

TEST_F(EncodeExportsTest, AHostsRunWritesTheVideoAtSlotZerosHalvedRateWithItsSound) {
    constexpr int kW = 64, kH = 32;
    const std::string dir = testFolder();
    const std::string input = dir + "/camera.mp4", output = dir + "/out.mkv";
    vellara::synth::VideoTrack video;
    video.frameRate = {25, 1};
    video.frameCount = 50;
    vellara::synth::SoundTrack sound;
    sound.sampleRate = 44100;
    sound.channels = 2;
    // The callback leaves the planes untouched because no check depends on the input's pictures,
    // only on its rate and sound.
    ASSERT_TRUE(vellara::synth::writeMedia(input, video, [](int64_t, const vellara::synth::YuvPlanes&) {}, sound).ok());

    initDecoders(1);
    initDecoder(u16(input).c_str(), 0);
    ASSERT_EQ(canDecode(), 1);

    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<uint8_t> picture = smoothPattern(kW, kH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
    glGenFramebuffers(1, &framebuffer);
    // Must stay bound until encoding ends: encode() takes no picture argument and reads the bound
    // framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);

    EXPECT_EQ(setEncoderLayout(1, 0), 1);
    ASSERT_EQ(initEncoder(u16(output).c_str(), kW, kH, 0, 0, u16(input).c_str(), 0.0f, true), 0);
    // Nothing is redrawn between calls, so one picture becomes ten frames, matched by the ten
    // video packets counted below.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(encode(), 1) << "frame " << k;
    EXPECT_EQ(finalizeEncode(), 0);
    // Finalizing again still gives 0, and a later encode() gives 0 instead of 1; the packet count
    // below shows that it added no frame.
    EXPECT_EQ(finalizeEncode(), 0);
    EXPECT_EQ(encode(), 0);
    deleteEncoder();
    // The layout was set before the encoder was created, so it is set again here instead of
    // relying on deleteEncoder to clear it.
    setEncoderLayout(-1, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);

    vellara::synth::MediaInfo info;
    ASSERT_TRUE(vellara::synth::probeMedia(output, info).ok());
    ASSERT_EQ(info.streams.size(), 2u);
    // Streams are told apart by kind, not index, so their order in the file does not matter.
    for (const auto& s : info.streams) {
        if (s.isVideo) {
            EXPECT_EQ(s.packets, 10);
            EXPECT_NEAR(s.frameRate.value(), 12.5, 0.01);  // 25/1 halved exactly: 25/2
            auto has = [&](int t) {
                return std::find(s.sideDataTypes.begin(), s.sideDataTypes.end(), t) != s.sideDataTypes.end();
            };
            EXPECT_TRUE(has(AV_PKT_DATA_SPHERICAL));
            EXPECT_TRUE(has(AV_PKT_DATA_STEREO3D));
        } else {
            EXPECT_EQ(s.codec, "aac");
            EXPECT_EQ(s.sampleRate, 44100);  // copied, not re-encoded at 48 kHz
        }
    }
}

TEST_F(EncodeExportsTest, QueriesAndCallsWithoutAnEncoder) {
    EXPECT_GT(encodersAvailable(0), 0);
    EXPECT_GT(encodersAvailable(1), 0);
    EXPECT_EQ(encodersAvailable(2), 0);
    EXPECT_EQ(encodersAvailable(7), 0);
    // Starts at -1, which no string length can equal, so a call that never writes it fails the
    // comparison.
    int32_t length = -1;
    const char* vendor = getGPU(&length);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(vendor)));
    EXPECT_EQ(encode(), 0);
    // Negative here, unlike the 0 from finalizing an already finished encoder.
    EXPECT_LT(finalizeEncode(), 0);
    // No slot 0: nothing to take the rate from.
    const std::string out = testFolder() + "/none.mp4";
    testing::internal::CaptureStdout();
    EXPECT_EQ(initEncoder(u16(out).c_str(), 64, 32, 1, 0, nullptr, 0.0f, false), 1);
    EXPECT_EQ(initEncoder(u16(out).c_str(), 64, 32, 1, 5, nullptr, 0.0f, false), 1);
    testing::internal::GetCapturedStdout();
    deleteEncoder();
}

}  // namespace

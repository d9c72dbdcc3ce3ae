// The decoding exports through the shared library: each reaches its own operation (two
// inputs that differ in every value a getter reports), with the C types of the header.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>

#include "api/VellaraEngine.h"
#include "media/platform/utf16_path.h"
#include "tests/media/gl_readback.h"
#include "tests/media/media_test_support.h"
#include "tests/support/gl_fixture.h"

namespace {

using vellara::media::testing::lumaTextureIndex;

// Runs two generated videos through the exported decoding functions, each file in its own slot of
// a two-slot pool, so that a call routed to the wrong slot gives a wrong number. The calls follow
// the order a host has to keep: startDecoder, initDecoders for the pool, initDecoder for each
// slot, then getters, reads and seeks. deleteDecoders comes before closeDecoder.
class DecodeExportsTest : public vellara::testing::GlTest {};

TEST_F(DecodeExportsTest, EachExportReachesItsOperation) {
    const std::string dir = vellara::media::testing::freshDir();
    auto a = vellara::media::testing::smallVideo(20);  // 64 x 48, 30/1, no sound
    auto b = vellara::media::testing::smallVideo(20);
    b.video.width = 32;
    b.video.height = 64;
    b.video.frameRate = {25, 1};
    b.sound = vellara::synth::SoundTrack{};
    vellara::media::testing::writeVideo(dir + "/a.mp4", a);
    vellara::media::testing::writeVideo(dir + "/b.mkv", b);
    const auto pa = *vellara::media::utf8ToUtf16(dir + "/a.mp4");
    const auto pb = *vellara::media::utf8ToUtf16(dir + "/b.mkv");

    ASSERT_EQ(startDecoder(), 0);
    initDecoders(2);
    initDecoder(pa.c_str(), 0);
    initDecoder(pb.c_str(), 1);
    EXPECT_EQ(canDecode(), 1);
    struct Getters {
        int32_t width, height, hasAudio;
        float rate, duration;
    };
    // Both files hold 20 frames, so the durations differ only through the rate: 20 / 30 = 0.667 s
    // and 20 / 25 = 0.8 s.
    const Getters expected[] = {{64, 48, 0, 30.0f, 20 / 30.0f}, {32, 64, 1, 25.0f, 20 / 25.0f}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(getVideoWidth(i), expected[i].width);
        EXPECT_EQ(getVideoHeight(i), expected[i].height);
        EXPECT_EQ(hasAudioFile(i), expected[i].hasAudio);
        EXPECT_FLOAT_EQ(getVideoFrameRate(i), expected[i].rate);
        EXPECT_NEAR(getVideoDuration(i), expected[i].duration, 0.002);
        EXPECT_EQ(isEndOfStream(i), 0);
    }
    uint32_t chroma = 0;
    const uint32_t luma = getNextFrame(1, &chroma, false);
    ASSERT_NE(luma, 0u);
    EXPECT_NE(chroma, 0u);
    // Opening already shows frame 0, so the first read gives frame 1, at 1 / 25 = 0.04 s.
    EXPECT_EQ(lumaTextureIndex(luma), 1);
    EXPECT_NEAR(getCurrTime(1), 1 / 25.0, 4e-4);
    EXPECT_FLOAT_EQ(getCurrTime(0), -1.0f);
    EXPECT_NEAR(getSingleFrameDuration(), 1 / 30.0, 1e-6);  // slot 0's, whichever was read
    // 10 / 30 s is nearest to frame 10, and getFrameAt shows the frame after the nearest one.
    EXPECT_EQ(lumaTextureIndex(getFrameAt(0, 10 / 30.0f, &chroma)), 11);
    seekToTime(1, 5 / 25.0f);
    // The seek put frame 6 on show, yet the reported time stays that of the last read.
    EXPECT_NEAR(getCurrTime(1), 1 / 25.0, 4e-4);
    EXPECT_EQ(lumaTextureIndex(getNextFrame(1, &chroma, true)), 6);  // skipped: still frame 6
    EXPECT_EQ(getVideoWidth(2), -1);

    int32_t width = 0;
    const uint32_t picture = getRawImageFromVideoAtTime(pb.c_str(), 0.5f, &width);
    ASSERT_NE(picture, 0u);
    EXPECT_EQ(width, 32);
    // The texture belongs to the caller, not to the pool, so deleteDecoders would not free it.
    GLuint p = picture;
    glDeleteTextures(1, &p);

    ::testing::internal::CaptureStdout();
    deleteDecoders();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deallocated decoderdeallocated decoder");
    EXPECT_EQ(canDecode(), 0);
    closeDecoder();
}

}  // namespace

// The picture grab and the platform start: the key frame at or before t, as an RGB texture
// of the right size and colours, and the failures that give 0.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <string>

#include "media/decode/frame_grab.h"
#include "media/platform/fault_injection.h"
#include "media/platform/platform.h"
#include "media/platform/utf16_path.h"
#include "tests/media/gl_readback.h"
#include "tests/media/media_test_support.h"
#include "tests/support/gl_fixture.h"

namespace vellara::decode {
namespace {

// The conversion result is dereferenced unchecked, so only text that utf8ToUtf16 can convert may
// come here. The ill-formed path further down is a char16_t array for that reason.
std::u16string wide(const std::string& s) { return *media::utf8ToUtf16(s); }

// Each test runs between one startDecoder and one closeDecoder, with the GL fixture set up first
// because a grab makes a texture.
class FrameGrabTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(startDecoder(), 0);
    }
    void TearDown() override { closeDecoder(); }
};

// What one call leaves behind: its return value, its width output and its standard output, so that
// a test can check all three together.
struct Grab {
    uint32_t texture = 0;
    int32_t width = -7;  // untouched unless the grab writes it
    std::string printed;
};

// Runs one grab with stdout captured, because the messages under test are printed and not
// returned. The caller owns the texture.
Grab grab(const std::string& path, float t) {
    Grab g;
    ::testing::internal::CaptureStdout();
    // The temporary from wide() lives until the end of this full expression, so the pointer stays
    // valid for the whole call.
    g.texture = getRawImageFromVideoAtTime(wide(path).c_str(), t, &g.width);
    g.printed = ::testing::internal::GetCapturedStdout();
    return g;
}

// BT.601 limited range to full-range RGB: what the picture's pixels should show as.
int channel(double v) { return int(std::lround(std::fmin(255, std::fmax(0, v)))); }

// Writes a clip of 40 pictures per case, grabs at t and reads the texture back twice over: once as
// a luma plane that gives the frame index, once cell by cell for the colours.
TEST_F(FrameGrabTest, GivesTheKeyFrameAtOrBeforeTWithItsColours) {
    const std::string dir = media::testing::freshDir();
    struct Case {
        const char* name;
        const char* ext;
        int w, h;
        bool bFrames;
        float t;
        int keyFrame;
    };
    // Key frames are expected at multiples of 10. A time of 16.5 frames must therefore give 10,
    // and 29.8 must give 20, not the nearer 30.
    const Case cases[] = {
        {"on a key frame", ".mp4", 64, 48, false, 20 / 30.0f, 20},
        {"between key frames", ".mp4", 64, 48, false, 16.5f / 30.0f, 10},
        {"just before a key frame, B-frames", ".mp4", 64, 48, true, 29.8f / 30.0f, 20},
        {"start", ".mkv", 64, 48, false, 0.0f, 0},
        {"odd size, rows of 65 pixels", ".mkv", 65, 49, false, 12 / 30.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c is a reference into the array, so the pointer difference is the case's position and
        // gives each clip a name of its own.
        const std::string path = dir + "/grab" + std::to_string(&c - cases) + c.ext;
        auto v = media::testing::smallVideo(40);
        v.video.width = c.w;
        v.video.height = c.h;
        v.video.bFrames = c.bFrames;
        media::testing::writeVideo(path, v);
        const Grab g = grab(path, c.t);
        ASSERT_NE(g.texture, 0u);
        EXPECT_EQ(g.width, c.w);
        EXPECT_EQ(g.printed, "");  // tightly packed: no complaint
        EXPECT_EQ(media::testing::textureWidth(g.texture), c.w);
        EXPECT_EQ(media::testing::textureHeight(g.texture), c.h);
        const auto rgb = media::testing::readTexture(g.texture, GL_RGB, 3);
        // readFrameIndex wants a luma plane, so luma is worked out again from the RGB bytes. The
        // rows are packed, which makes the stride equal to the width.
        std::vector<uint8_t> y(size_t(c.w) * c.h);
        for (size_t i = 0; i < y.size(); ++i) y[i] = media::testing::lumaOfRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        EXPECT_EQ(synth::readFrameIndex(y.data(), c.w, c.w, c.h), c.keyFrame);
        for (int row = 0; row < synth::kCodeRows; ++row)
            for (int col = 0; col < synth::kCodeColumns; ++col) {
                // The middle of the cell: for column 0 this is w / (2 * kCodeColumns), half a cell
                // in from the edge, away from neighbouring colours.
                const int x = (2 * col + 1) * c.w / (2 * synth::kCodeColumns);
                const int yy = (2 * row + 1) * c.h / (2 * synth::kCodeRows);
                const synth::Yuv p = synth::frameIndexPixel(c.keyFrame, x, yy, c.w, c.h);
                // Luma runs from 16 to 235, so 16 gives 0 and 235 gives 1.164 * 219, about 255.
                // Chroma is centred on 128.
                const double l = 1.164 * (p.y - 16), u = p.u - 128.0, vv = p.v - 128.0;
                const uint8_t* px = &rgb[(size_t(yy) * c.w + x) * 3];
                SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
                EXPECT_NEAR(px[0], channel(l + 1.596 * vv), 14);
                EXPECT_NEAR(px[1], channel(l - 0.813 * vv - 0.391 * u), 14);
                EXPECT_NEAR(px[2], channel(l + 2.018 * u), 14);
            }
        GLint param = 0;
        glBindTexture(GL_TEXTURE_2D, g.texture);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &param);
        EXPECT_EQ(param, GL_NEAREST);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &param);
        EXPECT_EQ(param, GL_LINEAR);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &param);
        EXPECT_EQ(param, GL_CLAMP_TO_EDGE);
        // glDeleteTextures takes a pointer to GLuint, and g is const, so the name is copied first.
        GLuint tex = g.texture;
        glDeleteTextures(1, &tex);
    }
}

// At 25/30 s the key frame would be 20 in a clip with one every 10 pictures. With this fault on,
// the grab must still succeed, but with picture 0.
TEST_F(FrameGrabTest, WithoutSourceCharacteristicsTheFirstPictureComes) {
    const std::string path = media::testing::freshDir() + "/nochar.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(30));
    media::ScopedFaults f(media::kFaultNoCharacteristics);
    const Grab g = grab(path, 25 / 30.0f);
    ASSERT_NE(g.texture, 0u);
    const auto rgb = media::testing::readTexture(g.texture, GL_RGB, 3);
    std::vector<uint8_t> y(64 * 48);
    for (size_t i = 0; i < y.size(); ++i) y[i] = media::testing::lumaOfRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    EXPECT_EQ(synth::readFrameIndex(y.data(), 64, 64, 48), 0);
}

// w and h must be the texture's own size, since they decide how many RGB triples are read from the
// returned bytes.
std::vector<uint8_t> lumaOf(uint32_t texture, int w, int h) {
    const auto rgb = media::testing::readTexture(texture, GL_RGB, 3);
    std::vector<uint8_t> y(size_t(w) * h);
    for (size_t i = 0; i < y.size(); ++i) y[i] = media::testing::lumaOfRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return y;
}

TEST_F(FrameGrabTest, PicturesOfAnotherLengthAreNamedAndNeverReadPastTheirEnd) {
    const std::string path = media::testing::freshDir() + "/len.mp4";
    auto v = media::testing::smallVideo(12);
    // 40 is not a multiple of 16 but 48 is. A padded picture has 64 x 48 x 4 = 12288 bytes where
    // 64 x 40 x 4 = 10240 are expected.
    v.video.height = 40;  // rows padded to 48 on request
    media::testing::writeVideo(path, v);
    {
        // Longer: rows below the picture. The texture takes the first 64 x 40 x 4 bytes.
        media::ScopedFaults pad(media::kFaultPadPictures);
        const Grab g = grab(path, 0.0f);
        ASSERT_NE(g.texture, 0u);
        // The message ends without a newline, and the comparison is exact.
        EXPECT_EQ(g.printed, "What the hell bro, something is inaccurate");
        EXPECT_EQ(g.width, 64);
        EXPECT_EQ(media::testing::textureHeight(g.texture), 40);
        EXPECT_EQ(synth::readFrameIndex(lumaOf(g.texture, 64, 40).data(), 64, 64, 40), 0);
    }
    {
        // Shorter: the top half is the picture's, the missing bottom half black.
        media::ScopedFaults cut(media::kFaultShortPictures);
        const Grab g = grab(path, 0.0f);
        ASSERT_NE(g.texture, 0u);
        EXPECT_EQ(g.printed, "What the hell bro, something is inaccurate");
        EXPECT_EQ(g.width, 64);
        const auto y = lumaOf(g.texture, 64, 40);
        const int x = 64 / (2 * synth::kCodeColumns);
        // Row 40 / 8 = 5 lies in the top half, rows 0 to 19, so it must still show the luma of
        // picture 0.
        EXPECT_NEAR(y[size_t(40 / 8) * 64 + x], synth::frameIndexPixel(0, x, 40 / 8, 64, 40).y, 12);
        // Row 38 lies in the missing half, rows 20 to 39. Video-range black is luma 16, so nothing
        // brighter may appear there.
        EXPECT_LE(y[size_t(38) * 64 + x], 16);
    }
}

TEST_F(FrameGrabTest, ReadsWithoutAPictureAreRepeated) {
    const std::string path = media::testing::freshDir() + "/ticks.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(15));
    // Reads that bring no picture must not be taken for the end or for a failure: 12/30 s still
    // gives key frame 10.
    media::ScopedFaults ticks(media::kFaultStreamTicks);
    const Grab g = grab(path, 12 / 30.0f);
    ASSERT_NE(g.texture, 0u);
    EXPECT_EQ(synth::readFrameIndex(lumaOf(g.texture, 64, 48).data(), 64, 64, 48), 10);
}

TEST_F(FrameGrabTest, APictureTypeTheReaderRefusesGivesAnEmptyPictureAndTheMessage) {
    const std::string path = media::testing::freshDir() + "/refused.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(5));
    media::ScopedFaults refuse(media::kFaultRefuseVideoConversion);
    // No size could be read: the first sample (as stored) is not 0 x 0 x 4 bytes long.
    const Grab g = grab(path, 0.0f);
    ASSERT_NE(g.texture, 0u);
    EXPECT_EQ(g.printed, "What the hell bro, something is inaccurate");
    // The width is written here, as 0. The failures that return no texture leave it at -7.
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(media::testing::textureWidth(g.texture), 0);
    GLuint tex = g.texture;
    glDeleteTextures(1, &tex);
}

TEST_F(FrameGrabTest, FailuresGiveZeroAndLeaveTheWidth) {
    const std::string dir = media::testing::freshDir();
    const std::string clip = dir + "/clip.mp4";
    media::testing::writeVideo(clip, media::testing::smallVideo(10));
    // Beyond the end: the reader says end of stream.
    // So are times too large for the reader's 100-ns count; they must not wrap round to
    // a position before the start and give the first picture.
    for (const float t : {2.0f, 1.0e13f, 3.0e38f, INFINITY}) {
        // The clip ends after 10/30 s, so 2 s is past it. 1.0e13 s would be 1.0e20 units of 100
        // ns, more than the 9.2e18 or so that a signed 64-bit count can hold.
        SCOPED_TRACE(t);
        const Grab g = grab(clip, t);
        EXPECT_EQ(g.texture, 0u);
        EXPECT_EQ(g.width, -7);
        EXPECT_EQ(g.printed, "");
    }
    Grab g;
    // A file that cannot be opened names itself and the failure code.
    g = grab(dir + "/missing.mp4", 0.0f);
    EXPECT_EQ(g.texture, 0u);
    EXPECT_EQ(g.width, -7);
    char expected[512];
    // The failure code is printed in hexadecimal, so it is cast to unsigned to match %x.
    std::snprintf(expected, sizeof expected, "Error opening input file: %s %x\n", (dir + "/missing.mp4").c_str(),
                  static_cast<unsigned>(media::fromErrno(ENOENT)));
    EXPECT_EQ(g.printed, expected);
    // An audio-only file opens, but no picture comes.
    ASSERT_TRUE(synth::writeBrokenFile(dir + "/audio.mp4", synth::BrokenKind::AudioOnly).ok());
    g = grab(dir + "/audio.mp4", 0.0f);
    EXPECT_EQ(g.texture, 0u);
    EXPECT_EQ(g.width, -7);
    // An ill-formed path is printed with replacement characters.
    const char16_t bad[] = {u'/', u'x', 0xd800, 0};
    // This call bypasses grab(), which takes a std::string and could not carry the lone surrogate
    // 0xd800. In the message it becomes U+FFFD, the bytes ef bf bd.
    int32_t width = -7;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(getRawImageFromVideoAtTime(bad, 0.0f, &width), 0u);
    std::snprintf(expected, sizeof expected, "Error opening input file: /x\xef\xbf\xbd %x\n",
                  static_cast<unsigned>(media::kInvalidPath));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(width, -7);
}

TEST_F(FrameGrabTest, StartingTwiceIsNoFailureAndEveryStartWantsItsStop) {
    // Starts are counted: this makes two, the first stop leaves one and the platform stays up, and
    // only the second stop brings it down.
    EXPECT_EQ(startDecoder(), 0);  // the fixture started once already
    EXPECT_TRUE(media::platformStarted());
    closeDecoder();
    EXPECT_TRUE(media::platformStarted());
    closeDecoder();
    EXPECT_FALSE(media::platformStarted());
    // Without the layer, no file opens.
    const std::string path = media::testing::freshDir() + "/c.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(2));
    const Grab g = grab(path, 0.0f);
    EXPECT_EQ(g.texture, 0u);
    // Brings the count back to one, so that the closeDecoder in TearDown has a start to match.
    ASSERT_EQ(startDecoder(), 0);  // for the fixture's stop
}

}  // namespace
}  // namespace vellara::decode

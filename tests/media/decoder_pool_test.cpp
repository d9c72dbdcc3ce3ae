// The decoder pool on generated frame-index videos: frame order and times, getFrameAt's
// frame, seeking, the padded upload, draw's orientation, lifetimes and bad input.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>

#include "media/decode/decoder_pool.h"
#include "media/decode/frame_grab.h"
#include "media/decode/kyn_decoder.h"
#include "media/platform/fault_injection.h"
#include "media/platform/utf16_path.h"
#include "tests/media/decoder_pool_fixture.h"
#include "tests/media/gl_readback.h"
#include "tests/media/media_test_support.h"
#include "tests/support/gl_fixture.h"

namespace vellara::decode {
namespace {

using media::testing::lumaTextureIndex;
using media::testing::readTexture;
using media::testing::FileCase;
using media::testing::videoFor;
using testing::decoders;
using testing::DecoderPoolTest;
using testing::kTimeTolerance;
using testing::wide;

// The columns are label, extension, width, height, rate numerator and denominator, B-frames, time
// of the first picture in seconds, and sound. Two tests run over this table, one writing 24 frames
// per row and one 45, so a new row has to hold for both.
constexpr FileCase kFiles[] = {
    {"mp4 30/1", ".mp4", 64, 48, 30, 1, false, 0.0, false},
    {"mp4 30000/1001 B-frames, sound", ".mp4", 64, 48, 30000, 1001, true, 0.0, true},
    {"mkv 25/1 B-frames", ".mkv", 64, 48, 25, 1, true, 0.0, false},
    {"mov 30/1, sound", ".mov", 64, 48, 30, 1, false, 0.0, true},
    {"mp4 first picture at 0.4 s after sound from 0", ".mp4", 64, 48, 30, 1, false, 0.4, true},
    {"mkv odd size 33x17", ".mkv", 33, 17, 30, 1, false, 0.0, false},
};

// Frame times as the pool reports them: from the container's start, in seconds.
std::vector<double> frameTimes(const synth::FrameIndexVideo& v, const std::string& path) {
    // Taking the start off makes times relative to the container, not to the first picture. Where
    // sound starts at 0 and pictures at 0.4 s, the start is 0 and frame 0 stays at 0.4; a file
    // with pictures from its start gets 0 for frame 0.
    const double start = media::testing::containerStart(path);
    std::vector<double> t;
    for (int k = 0; k < v.video.frameCount; ++k) t.push_back(synth::frameTime(v.video, path, k) - start);
    return t;
}

// Walks each file from opening to past its end. The pool is built and deleted inside the loop, so
// the checks made before the first read meet a fresh decoder for every file.
TEST_F(DecoderPoolTest, NextFrameGivesEveryFrameThenTheEndAsHostsExpect) {
    const std::string dir = media::testing::freshDir();
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/next" + c.ext;
        const auto v = videoFor(c, 24);
        media::testing::writeVideo(path, v);
        const auto times = frameTimes(v, path);
        decoders().initDecoders(1);
        open(path, 0);
        ASSERT_EQ(decoders().canDecode(), 1);
        EXPECT_EQ(decoders().getVideoWidth(0), c.width);
        EXPECT_EQ(decoders().getVideoHeight(0), c.height);
        EXPECT_FLOAT_EQ(decoders().getVideoFrameRate(0), float(c.rateNum) / float(c.rateDen));
        // The duration runs to the end of the last frame, not to its time stamp: 24 frames at 30/1
        // give 23/30 + 1/30 = 0.8 s.
        EXPECT_NEAR(decoders().getVideoDuration(0), times.back() + double(c.rateDen) / c.rateNum, 0.002);
        // The current time stays at -1 until a read, although frame 0 is already in the textures.
        // A host can't take the time as a sign that there is a picture.
        EXPECT_FLOAT_EQ(decoders().getCurrTime(0), -1.0f);
        EXPECT_EQ(decoders().hasAudioFile(0), c.sound ? 1 : 0);
        // Where frame 0 lies: 0.4 s in the file whose sound starts first.
        EXPECT_NEAR(decoders().getFirstFrameTime(0), times[0], kTimeTolerance);
        // Frame 0 is on show before the first read.
        const KynDecoder* dec = decoders().poolDecoder(0);
        // This pointer belongs to the pool and is good until deleteDecoders at the foot of the
        // loop, so it is fetched anew for each file.
        ASSERT_NE(dec, nullptr);
        EXPECT_EQ(lumaTextureIndex(dec->lumaTexture()), 0);

        // A first time stamp more than half a frame after 0 gives frame 0 once more.
        const int first = times[0] > 0.5 * c.rateDen / c.rateNum ? 0 : 1;
        // Here k is both the frame expected in the textures and the index of its time. Files that
        // start at 0 take 23 reads, frames 1 to 23, because opening has shown frame 0; the file
        // starting at 0.4 s takes 24, as 0.4 is far more than half a frame (about 0.017 s).
        for (int k = first; k < 24; ++k) {
            SCOPED_TRACE(k);
            uint32_t chroma = 0;
            const uint32_t luma = decoders().getNextFrame(0, &chroma, false);
            // The decoder hands out the names of its own textures and uploads new pictures into
            // them, so the returned name is compared with the accessor while the content is read
            // back separately.
            ASSERT_EQ(luma, dec->lumaTexture());
            EXPECT_EQ(chroma, dec->chromaTexture());
            EXPECT_EQ(lumaTextureIndex(luma), k);
            EXPECT_NEAR(decoders().getCurrTime(0), times[k], kTimeTolerance);
            EXPECT_EQ(decoders().isEndOfStream(0), 0);
        }
        uint32_t chroma = 0;
        // The read that meets the end still returns the texture name; the end shows in the time of
        // -1 and the end flag. The call after it is the first to return 0, so a host that loops
        // until 0 makes one pass more than there are new frames.
        const uint32_t atEnd = decoders().getNextFrame(0, &chroma, false);
        EXPECT_EQ(atEnd, dec->lumaTexture());
        EXPECT_FLOAT_EQ(decoders().getCurrTime(0), -1.0f);
        EXPECT_EQ(decoders().isEndOfStream(0), 1);
        EXPECT_EQ(lumaTextureIndex(atEnd), 23);  // the last frame stays on show
        // An arbitrary mark: a call that returns 0 must leave the caller's chroma variable as it
        // was.
        uint32_t untouched = 77;
        EXPECT_EQ(decoders().getNextFrame(0, &untouched, false), 0u);
        EXPECT_EQ(untouched, 77u);
        decoders().deleteDecoders();
    }
}

// A read with the last argument true consumes a frame without uploading it. Frame 1 is uploaded,
// frame 2 moves the time to 2/30 while the textures still hold 1, and the next plain read uploads
// 3, so the skipped picture isn't delivered later.
TEST_F(DecoderPoolTest, SkippedUploadsAdvanceTimeButKeepTheTextures) {
    const std::string path = media::testing::freshDir() + "/skip.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(10));
    decoders().initDecoders(1);
    open(path, 0);
    uint32_t chroma = 0;
    ASSERT_NE(decoders().getNextFrame(0, &chroma, false), 0u);  // frame 1
    const uint32_t luma = decoders().getNextFrame(0, &chroma, true);
    EXPECT_NEAR(decoders().getCurrTime(0), 2 / 30.0, 1e-4);
    EXPECT_EQ(lumaTextureIndex(luma), 1);
    EXPECT_EQ(lumaTextureIndex(decoders().getNextFrame(0, &chroma, false)), 3);
}

// The frame nearest t among `times`, or -1 when t lies too close to a midpoint to say.
int nearestFrame(const std::vector<double>& times, double t, double d) {
    // The strict comparison below keeps the earlier frame on an exact tie, though the last line
    // turns such a tie into -1 anyway.
    int best = 0;
    for (size_t k = 1; k < times.size(); ++k)
        if (std::fabs(times[k] - t) < std::fabs(times[best] - t)) best = int(k);
    // Rounded time stamps and the float t could tip a choice near a midpoint either way, so a band
    // of 5% of a frame around it is left out. At 30/1, t = 0.0495 lies 0.0162 from frame 1; half a
    // frame is 0.0167, the gap of about 0.0005 is under 0.0017, and the result is -1.
    return std::fabs(std::fabs(times[best] - t) - 0.5 * d) < 0.05 * d ? -1 : best;
}

TEST_F(DecoderPoolTest, FrameAtShowsTheFrameAfterTheOneNearestT) {
    const std::string dir = media::testing::freshDir();
    // The fixed seed gives the same times on each run of a build, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/at" + c.ext;
        const auto v = videoFor(c, 45);  // key frames 0, 10, 20, 30, 40
        media::testing::writeVideo(path, v);
        const auto times = frameTimes(v, path);
        const double d = double(c.rateDen) / c.rateNum;
        decoders().initDecoders(1);
        open(path, 0);
        ASSERT_EQ(decoders().canDecode(), 1);
        const KynDecoder* dec = decoders().poolDecoder(0);
        // The upper bound leaves room for the two frames checked after the nearest one: t below
        // frame 42 gives at most 42 as nearest, then 43 is shown and 44, the last of the 45, is
        // read. The lower bound keeps t at or after the first picture, which matters for the file
        // starting at 0.4 s.
        std::uniform_real_distribution<double> pick(times[0], times[42]);
        for (int trial = 0; trial < 10; ++trial) {
            // The pool takes a float, so the expected frame is worked out from the rounded value
            // and not from the double that was drawn.
            const float t = static_cast<float>(pick(rng));
            const int nearest = nearestFrame(times, t, d);
            // A time near a midpoint is passed over without a replacement, so fewer than ten
            // trials may be checked.
            if (nearest < 0) continue;
            SCOPED_TRACE("t = " + std::to_string(t) + ", nearest frame " + std::to_string(nearest));
            uint32_t chroma = 0;
            const uint32_t luma = decoders().getFrameAt(0, t, &chroma);
            ASSERT_EQ(luma, dec->lumaTexture());
            EXPECT_EQ(chroma, dec->chromaTexture());
            EXPECT_EQ(lumaTextureIndex(luma), nearest + 1);
            EXPECT_NEAR(decoders().getCurrTime(0), times[nearest + 1], kTimeTolerance);
            // Reading on after a jump continues behind the frame on show, with none repeated or
            // lost.
            EXPECT_EQ(lumaTextureIndex(decoders().getNextFrame(0, &chroma, false)), nearest + 2);
        }
        // At and after the end: nothing changes.
        const float before = decoders().getCurrTime(0);
        uint32_t untouched = 5;
        // The duration itself already counts as past the end: for 45 frames at 30/1, t = 1.5 is
        // refused. The refusal shows as 0, an untouched chroma variable and an unchanged current
        // time.
        EXPECT_EQ(decoders().getFrameAt(0, decoders().getVideoDuration(0), &untouched), 0u);
        EXPECT_EQ(decoders().getFrameAt(0, decoders().getVideoDuration(0) + 1.0f, &untouched), 0u);
        EXPECT_EQ(untouched, 5u);
        EXPECT_EQ(decoders().getCurrTime(0), before);
        decoders().deleteDecoders();
    }
}

TEST_F(DecoderPoolTest, FrameAtBeforeTheStartOrInTheLastHalfFrame) {
    const std::string path = media::testing::freshDir() + "/edges.mp4";
    const auto v = media::testing::smallVideo(20);
    media::testing::writeVideo(path, v);
    decoders().initDecoders(1);
    open(path, 0);
    uint32_t chroma = 0;
    // A negative t positions at the start; frame 0 is the nearest, so frame 1 shows.
    for (float t : {-0.01f, -1.0f, -100.0f}) {
        // Three calls in a row giving the same frame show that each one repositions; a call that
        // merely read on would show frame 2 the second time.
        SCOPED_TRACE(t);
        const uint32_t luma = decoders().getFrameAt(0, t, &chroma);
        ASSERT_NE(luma, 0u);
        EXPECT_EQ(lumaTextureIndex(luma), 1);
        EXPECT_NEAR(decoders().getCurrTime(0), 1 / 30.0, 1e-4);
    }
    // Nearest to the last frame: there is no frame after it.
    const float t = 19.3f / 30.0f;
    // 19.3/30 is about 0.643, before the end at 20/30, so the call isn't refused. Frame 19 at
    // 0.633 is nearest, and the read for the frame after it finds the end.
    ASSERT_LT(t, decoders().getVideoDuration(0));
    // A texture name comes back even though no new frame does; the time of -1 and the end flag
    // below tell the two cases apart.
    EXPECT_NE(decoders().getFrameAt(0, t, &chroma), 0u);
    EXPECT_FLOAT_EQ(decoders().getCurrTime(0), -1.0f);
    EXPECT_EQ(decoders().isEndOfStream(0), 1);
    // A new position reads again.
    EXPECT_EQ(lumaTextureIndex(decoders().getFrameAt(0, 5 / 30.0f, &chroma)), 6);
    // Repositioning clears the end flag, so a decoder that ran to its end can be used again
    // without reopening the file.
    EXPECT_EQ(decoders().isEndOfStream(0), 0);
}

// A time that is not a number is no time in the file: getFrameAt refuses it like a time
// past the end, and seekToTime takes it as the start (like a negative time), rather than
// reading to the end of the file for a frame that no comparison can ever find.
TEST_F(DecoderPoolTest, TimesThatAreNotNumbers) {
    const std::string path = media::testing::freshDir() + "/nan.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(20));
    decoders().initDecoders(1);
    open(path, 0);
    uint32_t chroma = 0;
    ASSERT_EQ(lumaTextureIndex(decoders().getNextFrame(0, &chroma, false)), 1);
    const float before = decoders().getCurrTime(0);
    uint32_t untouched = 12345;
    // Comparisons with NaN are false, so a plain test for t at or past the duration would let it
    // through; this pins the refusal.
    EXPECT_EQ(decoders().getFrameAt(0, NAN, &untouched), 0u);
    EXPECT_EQ(untouched, 12345u);
    EXPECT_EQ(decoders().getCurrTime(0), before);
    EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 1);
    // The refused call left the reading position alone too: frame 1 was on show, and the next read
    // gives 2.
    EXPECT_EQ(lumaTextureIndex(decoders().getNextFrame(0, &chroma, false)), 2);

    // Taken as time 0, the nearest frame is 0 and frame 1 shows. The textures held frame 2 before,
    // so finding 1 in them proves that the decoder went back.
    decoders().seekToTime(0, NAN);
    EXPECT_EQ(decoders().isEndOfStream(0), 0);
    EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 1);
    EXPECT_EQ(lumaTextureIndex(decoders().getNextFrame(0, &chroma, false)), 2);
}

// After a seek the picture and the reported time disagree on purpose of the contract tested here:
// the textures move to frame 26, the one after the nearest to 25/30, while the time stays at 1/30.
// The next read brings both to frame 27.
TEST_F(DecoderPoolTest, SeekToTimeKeepsTheCurrentTime) {
    const std::string path = media::testing::freshDir() + "/seek.mkv";
    const auto v = media::testing::smallVideo(40);
    media::testing::writeVideo(path, v);
    decoders().initDecoders(1);
    open(path, 0);
    uint32_t chroma = 0;
    decoders().getNextFrame(0, &chroma, false);
    const float before = decoders().getCurrTime(0);
    decoders().seekToTime(0, 25 / 30.0f);
    EXPECT_EQ(decoders().getCurrTime(0), before);
    EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 26);
    EXPECT_EQ(lumaTextureIndex(decoders().getNextFrame(0, &chroma, false)), 27);
    EXPECT_NEAR(decoders().getCurrTime(0), 27 / 30.0, kTimeTolerance);
}

// Slot 0 reads pictures with padding and slot 1 the same file without, and their textures must
// match byte for byte. Padding taken for pixels would shift rows or put the chroma plane at the
// wrong offset.
TEST_F(DecoderPoolTest, PaddedPicturesUploadTheSamePixelsAsTightOnes) {
    const std::string path = media::testing::freshDir() + "/pad.mp4";
    auto v = media::testing::smallVideo(4);
    v.video.width = 40;  // tight 40 x 24, padded 48 x 32
    v.video.height = 24;
    media::testing::writeVideo(path, v);
    decoders().initDecoders(2);
    {
        // The fault has to cover the opening, because that already uploads frame 0, and has to end
        // before slot 1 opens its file.
        media::ScopedFaults pad(media::kFaultPadPictures);
        open(path, 0);
    }
    open(path, 1);
    uint32_t c0 = 0, c1 = 0;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const KynDecoder* padded = decoders().poolDecoder(0);
        const KynDecoder* tight = decoders().poolDecoder(1);
        const auto y0 = readTexture(padded->lumaTexture(), GL_RED, 1);
        const auto y1 = readTexture(tight->lumaTexture(), GL_RED, 1);
        const auto uv0 = readTexture(padded->chromaTexture(), GL_RG, 2);
        const auto uv1 = readTexture(tight->chromaTexture(), GL_RG, 2);
        // Sizes come first, since two empty read-backs would compare equal. Chroma is halved both
        // ways with two bytes per texel: 20 x 12 x 2 = 480 bytes against 960 for luma.
        ASSERT_EQ(y0.size(), 40u * 24u);
        ASSERT_EQ(uv0.size(), 20u * 12u * 2u);
        EXPECT_EQ(y0, y1);
        EXPECT_EQ(uv0, uv1);
        EXPECT_EQ(lumaTextureIndex(padded->lumaTexture()), k);
        // Each pass compares frame k first and then reads k + 1 with the fault on. The last pass
        // reads frame 3, which exists in this video of four but isn't compared.
        media::ScopedFaults pad(media::kFaultPadPictures);
        decoders().getNextFrame(0, &c0, false);
        decoders().getNextFrame(1, &c1, false);
    }
}

TEST_F(DecoderPoolTest, TexturesHaveTheirSizesFormatsAndFilters) {
    const std::string path = media::testing::freshDir() + "/odd.mkv";
    auto v = media::testing::smallVideo(3);
    v.video.width = 33;
    v.video.height = 17;
    media::testing::writeVideo(path, v);
    decoders().initDecoders(1);
    open(path, 0);
    const KynDecoder* dec = decoders().poolDecoder(0);
    ASSERT_NE(dec, nullptr);
    struct Case {
        uint32_t texture;
        int w, h;
        GLint internal;
    };
    // Chroma sizes round down for odd pictures: 33 / 2 = 16 and 17 / 2 = 8. The formats are the
    // unsized names, so storage allocated as GL_R8 or GL_RG8 would fail the comparison.
    const Case cases[] = {{dec->lumaTexture(), 33, 17, GL_RED}, {dec->chromaTexture(), 16, 8, GL_RG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture);
        glBindTexture(GL_TEXTURE_2D, c.texture);
        GLint v0 = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &v0);
        EXPECT_EQ(v0, c.w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &v0);
        EXPECT_EQ(v0, c.h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &v0);
        EXPECT_EQ(v0, c.internal);
        // The minifying filter GL starts with needs mipmaps, and a texture that has level 0 alone
        // would be incomplete under it.
        for (GLenum p : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
            glGetTexParameteriv(GL_TEXTURE_2D, p, &v0);
            EXPECT_EQ(v0, GL_LINEAR);
        }
        // With linear filtering, the default repeat mode would blend texels from the opposite edge
        // into the picture's border.
        for (GLenum p : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
            glGetTexParameteriv(GL_TEXTURE_2D, p, &v0);
            EXPECT_EQ(v0, GL_CLAMP_TO_EDGE);
        }
    }
    EXPECT_EQ(lumaTextureIndex(dec->lumaTexture()), 0);
    uint32_t chroma = 0;
    EXPECT_EQ(lumaTextureIndex(decoders().getNextFrame(0, &chroma, false)), 1);
    GLint alignment = 0;
    // Unpack settings belong to the context, not to a texture. At GL's default alignment of 4,
    // tight rows of 33 bytes would be read as 36 and the picture would slant.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);
    // Row length 0 means rows as long as the upload's width. A value left over from a padded
    // upload would distort later uploads in the same context.
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &alignment);
    EXPECT_EQ(alignment, 0);
}

TEST_F(DecoderPoolTest, InvalidIndicesGiveTheirInvalidValues) {
    const std::string path = media::testing::freshDir() + "/one.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(3));
    // Run in each state of the pool: none made, partly filled, deleted, and made with no slots.
    // The failure values differ by call: -1 for sizes, times and the end flag, but 0 for sound and
    // textures. An end flag of -1 counts as true in a plain condition.
    auto check = [](int index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(decoders().getVideoWidth(index), -1);
        EXPECT_EQ(decoders().getVideoHeight(index), -1);
        EXPECT_FLOAT_EQ(decoders().getVideoDuration(index), -1.0f);
        EXPECT_FLOAT_EQ(decoders().getVideoFrameRate(index), -1.0f);
        EXPECT_EQ(decoders().isEndOfStream(index), -1);
        EXPECT_FLOAT_EQ(decoders().getCurrTime(index), -1.0f);
        EXPECT_FLOAT_EQ(decoders().getFirstFrameTime(index), -1.0f);
        EXPECT_EQ(decoders().hasAudioFile(index), 0);
        uint32_t chroma = 9;
        EXPECT_EQ(decoders().getNextFrame(index, &chroma, false), 0u);
        EXPECT_EQ(decoders().getFrameAt(index, 0.0f, &chroma), 0u);
        EXPECT_EQ(chroma, 9u);
        // There is no result to check here; the call just has to return.
        decoders().seekToTime(index, 0.0f);
    };
    // No pool yet.
    for (int i : {0, 1, -1}) check(i);
    EXPECT_EQ(decoders().canDecode(), 0);
    EXPECT_FLOAT_EQ(decoders().getSingleFrameDuration(), -1.0f);
    // A pool of three, slot 1 filled: 0 and 2 are empty, 3 and -1 outside.
    decoders().initDecoders(3);
    open(path, 1);
    for (int i : {0, 2, 3, -1}) check(i);
    // Slot 1 holds a working decoder, yet both calls answer as they do with no pool, because slot
    // 0 is empty.
    EXPECT_EQ(decoders().canDecode(), 0);
    EXPECT_FLOAT_EQ(decoders().getSingleFrameDuration(), -1.0f);
    EXPECT_EQ(decoders().getVideoWidth(1), 64);
    open(path, 3);   // outside: ignored
    open(path, -1);  // outside: ignored
    // Opening outside the range must not add a slot, so index 3 still gives the invalid values.
    check(3);
    decoders().deleteDecoders();
    for (int i : {0, 1}) check(i);
    // With no slots at all, even index 0 lies outside.
    decoders().initDecoders(-4);  // counts as 0
    check(0);
}

TEST_F(DecoderPoolTest, SingleFrameDurationIsSlotZeros) {
    const std::string dir = media::testing::freshDir();
    auto v30 = media::testing::smallVideo(5);
    auto v25 = media::testing::smallVideo(5);
    v25.video.frameRate = {25, 1};
    media::testing::writeVideo(dir + "/a.mp4", v30);
    media::testing::writeVideo(dir + "/b.mp4", v25);
    decoders().initDecoders(2);
    open(dir + "/a.mp4", 0);
    open(dir + "/b.mp4", 1);
    uint32_t chroma = 0;
    // Slot 1 is opened and read last, so a duration taken from the latest decoder used would be
    // 0.04 and not slot 0's 0.0333.
    decoders().getNextFrame(1, &chroma, false);
    EXPECT_NEAR(decoders().getSingleFrameDuration(), 1 / 30.0, 1e-6);
    EXPECT_NEAR(decoders().poolDecoder(1)->frameDuration(), 1 / 25.0, 1e-6);
}

TEST_F(DecoderPoolTest, MissingRateDurationAndSampleDurationsFallBack) {
    const std::string path = media::testing::freshDir() + "/bare.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(5));
    // These faults stay on for the whole test and must be set before the file is opened, where the
    // rate and duration are read.
    media::ScopedFaults f(media::kFaultNoFrameRate | media::kFaultNoDuration | media::kFaultNoSampleDurations);
    decoders().initDecoders(1);
    open(path, 0);
    ASSERT_EQ(decoders().canDecode(), 1);
    EXPECT_FLOAT_EQ(decoders().getVideoFrameRate(0), 30.0f);
    EXPECT_EQ(decoders().poolDecoder(0)->frameRateNumerator(), 30u);
    EXPECT_EQ(decoders().poolDecoder(0)->frameRateDenominator(), 1u);
    // A missing duration is reported as 0, not as the -1 of an empty slot, and the file still
    // counts as decodable.
    EXPECT_FLOAT_EQ(decoders().getVideoDuration(0), 0.0f);
    EXPECT_FLOAT_EQ(decoders().getSingleFrameDuration(), 0.033333335f);
    uint32_t chroma = 0;
    EXPECT_EQ(decoders().getFrameAt(0, 0.0f, &chroma), 0u);  // no duration: every time is refused
    // Reading in order doesn't depend on the duration, so it still works where positioning by time
    // is refused.
    EXPECT_NE(decoders().getNextFrame(0, &chroma, false), 0u);
}

TEST_F(DecoderPoolTest, APictureShorterThanEitherLayoutIsNotUploaded) {
    const std::string path = media::testing::freshDir() + "/short.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(6));
    decoders().initDecoders(1);
    open(path, 0);
    // Set after opening, so that frame 0 is uploaded whole and there is a known picture for the
    // textures to keep.
    media::ScopedFaults cut(media::kFaultShortPictures);
    // A new position drops the picture read ahead before the fault: all that comes is short.
    uint32_t chroma = 0;
    // Frame 3 is nearest to 3/30, so frame 4 is the one read. A name other than 0 comes back
    // although nothing was uploaded, and the time and the textures then speak of different frames.
    const uint32_t luma = decoders().getFrameAt(0, 3 / 30.0f, &chroma);
    ASSERT_NE(luma, 0u);
    EXPECT_NEAR(decoders().getCurrTime(0), 4 / 30.0, 1e-4);  // the frame counts as read
    EXPECT_EQ(lumaTextureIndex(luma), 0);         // but the textures keep frame 0
}

TEST_F(DecoderPoolTest, RefusedReadsReturnAtOnce) {
    const std::string path = media::testing::freshDir() + "/refuse.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(12));
    decoders().initDecoders(1);
    open(path, 0);
    media::ScopedFaults refuse(media::kFaultRefuseReads);
    uint32_t chroma = 0;
    // A refused read returns a texture name like the read that meets the end; the failure shows in
    // the time of -1.
    EXPECT_NE(decoders().getNextFrame(0, &chroma, false), 0u);
    EXPECT_FLOAT_EQ(decoders().getCurrTime(0), -1.0f);
    // 0.2 s lies well inside the 0.4 s of 12 frames, so this call gets as far as reading and isn't
    // turned away for its time.
    EXPECT_NE(decoders().getFrameAt(0, 0.2f, &chroma), 0u);
    EXPECT_FLOAT_EQ(decoders().getCurrTime(0), -1.0f);
    decoders().seekToTime(0, 0.1f);
    EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 0);  // unchanged
}

TEST_F(DecoderPoolTest, BadInputsReportTheOpenFailureOrEndCleanly) {
    const std::string dir = media::testing::freshDir();
    struct Case {
        const char* name;
        synth::BrokenKind kind;
        bool opens;
    };
    const Case cases[] = {
        {"empty.mp4", synth::BrokenKind::Empty, false},
        {"text.mp4", synth::BrokenKind::Text, false},
        {"cut.mp4", synth::BrokenKind::TruncatedMp4, false},
        {"audio.mp4", synth::BrokenKind::AudioOnly, false},
        {"cutindexfirst.mp4", synth::BrokenKind::TruncatedIndexFirstMp4, true},
        {"corrupt.mp4", synth::BrokenKind::CorruptPackets, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        const synth::Status s = synth::writeBrokenFile(path, c.kind, 30);
        ASSERT_TRUE(s.ok()) << s.error();
        decoders().initDecoders(1);
        open(path, 0);
        // Files that open must also survive being read to the end and repositioned; the others are
        // checked for their failure values and then left.
        ASSERT_EQ(decoders().canDecode(), c.opens ? 1 : 0);
        uint32_t chroma = 0;
        if (!c.opens) {
            EXPECT_EQ(decoders().getNextFrame(0, &chroma, false), 0u);
            EXPECT_EQ(decoders().getFrameAt(0, 0.0f, &chroma), 0u);
            // A slot whose file failed to open holds a decoder without a picture size and gives 0,
            // unlike the -1 of an empty slot.
            EXPECT_EQ(decoders().getVideoWidth(0), 0);
            EXPECT_FLOAT_EQ(decoders().getCurrTime(0), -1.0f);
            // No deleteDecoders is needed before the next case, because initDecoders releases the
            // pool it replaces.
            continue;
        }
        // Reads end, with no more frames than were written.
        int frames = 0;
        while (decoders().getNextFrame(0, &chroma, false) != 0 && frames < 100) ++frames;
        // The count leaves out frame 0, shown at opening, but includes the read that meets the
        // end, so 30 readable frames count as 29 + 1 = 30. The limit of 100 in the loop stops a
        // decoder that never ends.
        EXPECT_LE(frames, 30);
        EXPECT_EQ(decoders().isEndOfStream(0), 1);
        // Going back to 0 after the end shows frame 1, so the damage in these files must lie
        // beyond their first two frames.
        EXPECT_EQ(lumaTextureIndex(decoders().getFrameAt(0, 0.0f, &chroma)), 1);
    }
    // A file whose pictures the reader will not deliver as NV12.
    {
        const std::string path = dir + "/refused.mp4";
        media::testing::writeVideo(path, media::testing::smallVideo(3));
        media::ScopedFaults refuse(media::kFaultRefuseVideoConversion);
        decoders().initDecoders(1);
        open(path, 0);
        // The width below is known although the opening failed, so a sensible size is no proof
        // that a slot can decode.
        EXPECT_EQ(decoders().canDecode(), 0);
        EXPECT_EQ(decoders().getVideoWidth(0), 64);  // read before the output type was refused
        uint32_t chroma = 0;
        EXPECT_EQ(decoders().getNextFrame(0, &chroma, false), 0u);
    }
    // Missing files and paths that are not valid UTF-16.
    decoders().initDecoders(2);
    open(dir + "/missing.mp4", 0);
    // 0xdc00 is the second half of a surrogate pair with no first half before it. It goes to
    // initDecoder directly because the fixture's open takes UTF-8 and converts it.
    const char16_t bad[] = {u'/', 0xdc00, u'a', 0};
    decoders().initDecoder(bad, 1);
    EXPECT_EQ(decoders().canDecode(), 0);
    EXPECT_EQ(decoders().getVideoWidth(1), 0);
    uint32_t chroma = 0;
    EXPECT_EQ(decoders().getNextFrame(1, &chroma, false), 0u);
}

TEST_F(DecoderPoolTest, RefillingASlotAndDeletingThePoolReleaseEverything) {
    const std::string path = media::testing::freshDir() + "/life.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(3));
    decoders().initDecoders(3);
    // The names are copied while the pool lives, since poolGlObjects gives 0 for the program after
    // deletion and there would be nothing left to ask GL about.
    const PoolGlObjects gl = decoders().poolGlObjects();
    ASSERT_TRUE(glIsProgram(gl.program));
    ASSERT_TRUE(glIsShader(gl.vertexShader));
    ASSERT_TRUE(glIsBuffer(gl.quadBuffer));
    open(path, 0);
    open(path, 2);
    const uint32_t oldLuma = decoders().poolDecoder(0)->lumaTexture();
    const uint32_t oldChroma = decoders().poolDecoder(0)->chromaTexture();

    ::testing::internal::CaptureStdout();
    open(path, 0);  // refill: the earlier decoder goes
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deallocated decoder");
    // GL may give a deleted name to the next texture made. If the old and the new luma are both 5,
    // glIsTexture(5) is true without a leak, so the check fails only when the old name lives on
    // and isn't the new decoder's.
    EXPECT_FALSE(glIsTexture(oldLuma) && oldLuma != decoders().poolDecoder(0)->lumaTexture());
    EXPECT_FALSE(glIsTexture(oldChroma) && oldChroma != decoders().poolDecoder(0)->chromaTexture());
    EXPECT_EQ(decoders().canDecode(), 1);
    EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 0);

    const uint32_t luma0 = decoders().poolDecoder(0)->lumaTexture();
    const uint32_t luma2 = decoders().poolDecoder(2)->lumaTexture();
    ::testing::internal::CaptureStdout();
    decoders().deleteDecoders();  // slot 1 was never filled
    // One message per decoder released, with no line break between: slots 0 and 2 print, the empty
    // slot 1 doesn't.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deallocated decoderdeallocated decoder");
    // Nothing has been created since the deletion, so no name can have been reused and a plain
    // check is enough.
    EXPECT_FALSE(glIsTexture(luma0));
    EXPECT_FALSE(glIsTexture(luma2));
    EXPECT_FALSE(glIsProgram(gl.program));
    EXPECT_FALSE(glIsShader(gl.vertexShader));
    EXPECT_FALSE(glIsBuffer(gl.quadBuffer));
    EXPECT_EQ(decoders().getVideoWidth(0), -1);
    EXPECT_EQ(decoders().poolGlObjects().program, 0u);

    // A second initDecoders over a filled pool releases the first one.
    decoders().initDecoders(1);
    open(path, 0);
    const PoolGlObjects first = decoders().poolGlObjects();
    const uint32_t luma = decoders().poolDecoder(0)->lumaTexture();
    ::testing::internal::CaptureStdout();
    decoders().initDecoders(2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deallocated decoder");
    EXPECT_FALSE(glIsTexture(luma));
    // The new pool's program may have taken the freed name, so the same name is accepted here, as
    // with the textures above.
    EXPECT_FALSE(glIsProgram(first.program) && first.program != decoders().poolGlObjects().program);
    EXPECT_EQ(decoders().getVideoWidth(0), 0 - 1);  // the new pool's slots are empty
    EXPECT_TRUE(glIsProgram(decoders().poolGlObjects().program));
}

// Draws slot 0's frame into a w x h framebuffer and gives the picture back as top-down luma.
std::vector<uint8_t> drawToLuma(uint32_t luma, uint32_t chroma, double angle, int w, int h) {
    // Drawing goes into a texture of its own, so the result depends on neither the window's size
    // nor its visibility.
    GLuint target = 0, fbo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    // Starting from black gives defined values to pixels that the quad doesn't cover; the texture
    // was allocated without content.
    glClear(GL_COLOR_BUFFER_BIT);
    decoders().draw(luma, chroma, angle);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    std::vector<uint8_t> y(size_t(w) * h);
    for (int row = 0; row < h; ++row)  // read back bottom row first
        for (int x = 0; x < w; ++x) {
            // GL returns the bottom row first, so rows are flipped: with h = 64, output row 0 is
            // taken from row 63. The offset relies on rows of exactly 4 * w bytes.
            const uint8_t* p = &rgba[(size_t(h - 1 - row) * w + x) * 4];
            // The shader's colours are turned back into luma because the frame index reader works
            // on a luma plane.
            y[size_t(row) * w + x] = media::testing::lumaOfRgb(p[0], p[1], p[2]);
        }
    return y;
}

TEST_F(DecoderPoolTest, DrawShowsTheFrameUprightAndTurnsItClockwise) {
    const std::string path = media::testing::freshDir() + "/draw.mp4";
    auto v = media::testing::smallVideo(12);
    // A square picture and target let a quarter turn map pixels one to one, with no change of
    // shape to allow for.
    v.video.width = 64;
    v.video.height = 64;
    media::testing::writeVideo(path, v);
    decoders().initDecoders(1);
    open(path, 0);
    uint32_t chroma = 0;
    const uint32_t luma = decoders().getFrameAt(0, 5 / 30.0f, &chroma);  // shows frame 6
    ASSERT_EQ(lumaTextureIndex(luma), 6);
    constexpr int n = 64;

    const auto upright = drawToLuma(luma, chroma, 0.0, n, n);
    EXPECT_EQ(synth::readFrameIndex(upright.data(), n, n, n), 6);
    // And the colours: the cell centres match the frame's own pixels.
    for (int row = 0; row < synth::kCodeRows; ++row)
        for (int col = 0; col < synth::kCodeColumns; ++col) {
            // The centre of a cell is half a cell past its left edge; multiplying before dividing
            // keeps the integer result exact to the pixel. Centres stay clear of the blending at
            // cell borders.
            const int x = (2 * col + 1) * n / (2 * synth::kCodeColumns);
            const int y = (2 * row + 1) * n / (2 * synth::kCodeRows);
            // The margin of 10 levels takes up the rounding on the way from YUV to RGB and back.
            EXPECT_NEAR(upright[size_t(y) * n + x], synth::frameIndexPixel(6, x, y, n, n).y, 10);
        }

    // A quarter turn clockwise: picture pixel (x, y) shows at (n-1-y, x).
    const auto turned = drawToLuma(luma, chroma, 1.5707963267948966, n, n);
    std::vector<uint8_t> back(size_t(n) * n);
    // Undoes the expected turn: picture pixel (0, 0) is looked up at (63, 0), the top right
    // corner. A turn the other way would fetch other pixels and the index wouldn't come back as 6.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) back[size_t(y) * n + x] = turned[size_t(x) * n + (n - 1 - y)];
    EXPECT_EQ(synth::readFrameIndex(back.data(), n, n, n), 6);
    // Guards the check above: if the turned picture also read as 6, the pattern couldn't tell a
    // turn from none.
    EXPECT_NE(synth::readFrameIndex(turned.data(), n, n, n), 6);
}

}  // namespace
}  // namespace vellara::decode

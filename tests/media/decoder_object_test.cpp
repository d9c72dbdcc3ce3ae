// The decoder object and its pool beyond the frames: uploads through the planes a sample
// states, a picture that cannot be uploaded, reads whose completion never comes, and two
// pools side by side.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <string>

#include "media/decode/decoder_pool.h"
#include "media/decode/kyn_decoder.h"
#include "media/platform/fault_injection.h"
#include "tests/media/decoder_pool_fixture.h"
#include "tests/media/gl_readback.h"
#include "tests/media/media_test_support.h"

namespace vellara::decode {
namespace {

using media::testing::FileCase;
using media::testing::lumaTextureIndex;
using media::testing::readTexture;
using media::testing::videoFor;
using testing::decoders;
using testing::DecoderPoolTest;
using testing::kTimeTolerance;
using testing::wide;

TEST_F(DecoderPoolTest, TwoPoolsKeepTheirOwnSlotsAndGlObjects) {
    const std::string dir = media::testing::freshDir();
    const std::string small = dir + "/small.mp4", large = dir + "/large.mkv";
    media::testing::writeVideo(small, videoFor(FileCase{"64x48", ".mp4", 64, 48, 30, 1, false, 0.0, false}, 6));
    media::testing::writeVideo(large, videoFor(FileCase{"96x64", ".mkv", 96, 64, 25, 1, false, 0.0, false}, 6));
    {
        DecoderPool other;
        decoders().initDecoders(1);
        other.initDecoders(2);
        open(small, 0);
        ::testing::internal::CaptureStdout();
        other.initDecoder(wide(large).c_str(), 1);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(decoders().getVideoWidth(0), 64);
        EXPECT_EQ(other.getVideoWidth(1), 96);
        EXPECT_EQ(other.getVideoWidth(0), -1) << "a slot of its own, never filled";
        EXPECT_EQ(decoders().getVideoWidth(1), -1) << "no slot 1 in a pool of one";
        EXPECT_FLOAT_EQ(other.getVideoFrameRate(1), 25.0f);
        EXPECT_NE(decoders().poolGlObjects().program, other.poolGlObjects().program);

        // Reading one pool's slot leaves the other's where it was.
        uint32_t chroma = 0;
        ASSERT_NE(other.getNextFrame(1, &chroma, false), 0u);
        ASSERT_NE(other.getNextFrame(1, &chroma, false), 0u);
        EXPECT_EQ(lumaTextureIndex(other.poolDecoder(1)->lumaTexture()), 2);
        ASSERT_NE(decoders().getNextFrame(0, &chroma, false), 0u);
        EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 1);

        // Deleting one pool leaves the other drawing and reading.
        const PoolGlObjects gl = other.poolGlObjects();
        ::testing::internal::CaptureStdout();
        other.deleteDecoders();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deallocated decoder");
        EXPECT_FALSE(glIsProgram(gl.program));
        EXPECT_TRUE(glIsProgram(decoders().poolGlObjects().program));
        ASSERT_NE(decoders().getNextFrame(0, &chroma, false), 0u);
        EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 2);

        // A pool destroyed with a slot filled releases it.
        ::testing::internal::CaptureStdout();
        other.initDecoders(1);
        other.initDecoder(wide(large).c_str(), 0);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deallocated decoder");
    EXPECT_EQ(decoders().getVideoWidth(0), 64);
}

TEST_F(DecoderPoolTest, PicturesAreUploadedAtTheStridesTheirSamplesState) {
    // Rows at 64 bytes: a layout the buffer's length alone would take for one padded to 16.
    const std::string path = media::testing::freshDir() + "/wide.mp4";
    auto v = media::testing::smallVideo(4);
    v.video.width = 40;
    v.video.height = 24;
    media::testing::writeVideo(path, v);
    decoders().initDecoders(2);
    {
        media::ScopedFaults wide(media::kFaultWideRows);
        open(path, 0);
    }
    open(path, 1);
    uint32_t c0 = 0, c1 = 0;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const KynDecoder* wide = decoders().poolDecoder(0);
        const KynDecoder* tight = decoders().poolDecoder(1);
        EXPECT_EQ(wide->uploadResult(), media::kOk);
        EXPECT_EQ(readTexture(wide->lumaTexture(), GL_RED, 1), readTexture(tight->lumaTexture(), GL_RED, 1));
        EXPECT_EQ(readTexture(wide->chromaTexture(), GL_RG, 2), readTexture(tight->chromaTexture(), GL_RG, 2));
        EXPECT_EQ(lumaTextureIndex(wide->lumaTexture()), k);
        media::ScopedFaults wideRows(media::kFaultWideRows);
        decoders().getNextFrame(0, &c0, false);
        decoders().getNextFrame(1, &c1, false);
    }
}

TEST_F(DecoderPoolTest, APictureThatCannotBeUploadedIsReportedAndTheNextOneIsUploaded) {
    const std::string path = media::testing::freshDir() + "/cut.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(6));
    decoders().initDecoders(1);
    open(path, 0);
    ASSERT_EQ(decoders().poolDecoder(0)->uploadResult(), media::kOk);
    uint32_t chroma = 0;
    {
        media::ScopedFaults cut(media::kFaultShortPictures);
        ASSERT_NE(decoders().getFrameAt(0, 3 / 30.0f, &chroma), 0u);
        EXPECT_EQ(decoders().poolDecoder(0)->uploadResult(), media::kBufferTooSmall);
        EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 0) << "the frame before stays";
    }
    // The next whole picture is uploaded again (a new position drops the one read ahead).
    ASSERT_NE(decoders().getFrameAt(0, 2 / 30.0f, &chroma), 0u);
    EXPECT_EQ(decoders().poolDecoder(0)->uploadResult(), media::kOk);
    EXPECT_EQ(lumaTextureIndex(decoders().poolDecoder(0)->lumaTexture()), 3);
}

TEST_F(DecoderPoolTest, AReadWhoseCompletionNeverComesEndsWithTimedOut) {
    const std::string path = media::testing::freshDir() + "/stall.mp4";
    media::testing::writeVideo(path, media::testing::smallVideo(12));
    EXPECT_EQ(KynDecoder::kCompletionWait, std::chrono::seconds(30));
    ::testing::internal::CaptureStdout();
    {
        KynDecoder decoder;
        int32_t openFailed = 0;
        decoder.openVideo(wide(path).c_str(), &openFailed);
        ASSERT_EQ(openFailed, 0);
        decoder.setCompletionWait(std::chrono::milliseconds(200));
        EXPECT_NEAR(decoder.fetchFrame(false), 0.0, kTimeTolerance);
        EXPECT_EQ(decoder.lastResult(), media::kOk);
        {
            media::ScopedFaults stall(media::kFaultUnansweredReads);
            EXPECT_EQ(decoder.fetchFrame(false), -1.0f);
            EXPECT_EQ(decoder.lastResult(), media::kTimedOut);
            EXPECT_EQ(decoder.endOfStream(), 0) << "a stalled reader is not the end";
        }
        // The reader still owes that completion: later reads end the same way, and no
        // frame of another read is taken for this one's.
        EXPECT_EQ(decoder.fetchFrame(false), -1.0f);
        EXPECT_EQ(decoder.lastResult(), media::kTimedOut);
        EXPECT_EQ(lumaTextureIndex(decoder.lumaTexture()), 0) << "the textures keep their frame";
    }  // destroyed without waiting for the completion that never comes
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deallocated decoder");
}

}  // namespace
}  // namespace vellara::decode

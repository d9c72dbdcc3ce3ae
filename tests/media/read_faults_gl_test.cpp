// The GL decoder pool on files whose reading fails, ends early or is told to try again at a
// planned frame: the frames before it come, then the end, and getDecoderError tells a failure
// from the end of the stream.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>

#include "media/decode/decoder_pool.h"
#include "media/decode/frame_grab.h"
#include "media/decode/kyn_decoder.h"
#include "media/platform/fault_injection.h"
#include "media/platform/library_log.h"
#include "media/platform/utf16_path.h"
#include "tests/media/decoder_pool_fixture.h"
#include "tests/media/gl_readback.h"
#include "tests/media/media_test_support.h"
#include "tests/support/gl_fixture.h"

namespace vellara::decode {
namespace {

using media::ReadFaults;
using testing::decoders;
using media::ScopedReadFaults;
using media::testing::lumaTextureIndex;

constexpr int kFrames = 24;

class DecoderReadFaultTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(startDecoder(), 0);
        // The "deallocated decoder" of every case's release is not this test's output.
        media::setDiagnosticReceiver([](const char*, void*) {}, nullptr);
        path_ = media::testing::freshDir() + "/plain.mp4";
        media::testing::writeVideo(path_, media::testing::smallVideo(kFrames));
    }
    void TearDown() override {
        decoders().deleteDecoders();
        media::setDiagnosticReceiver(nullptr, nullptr);
        closeDecoder();
    }
    std::string path_;
};

TEST_F(DecoderReadFaultTest, TheFramesBeforeAFailureComeThenTheErrorIsTold) {
    struct Case {
        const char* name;
        ReadFaults faults;
        int frames;     // shown, frame 0 (at the open) included
        int32_t error;  // getDecoderError once the frames stop
    };
    const Case kCases[] = {
        {"no fault", {}, kFrames, 0},
        {"fails at frame 10", {10, -1, -1, 0}, 10, media::fromErrno(EIO)},
        {"data ends before frame 10", {-1, 10, -1, 0}, 10, 0},
        {"a storm of 40 before frame 6", {-1, -1, 6, 40}, kFrames, 0},
        {"an endless storm before frame 6", {-1, -1, 6, 1'000'000}, 6, media::fromErrno(EAGAIN)},
    };
    const std::u16string path = *media::utf8ToUtf16(path_);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedReadFaults faults(c.faults);
        decoders().initDecoders(1);
        decoders().initDecoder(path.c_str(), 0);
        ASSERT_EQ(decoders().canDecode(), 1);
        EXPECT_EQ(decoders().getDecoderError(0), 0);
        int shown = 1;  // frame 0 is on show after the open
        for (int k = 1; k < kFrames + 5; ++k) {
            uint32_t chroma = 0;
            const uint32_t luma = decoders().getNextFrame(0, &chroma, false);
            ASSERT_NE(luma, 0u);
            if (decoders().isEndOfStream(0) == 1) break;
            EXPECT_EQ(lumaTextureIndex(luma), k) << "no frame lost or repeated";
            EXPECT_EQ(decoders().getDecoderError(0), 0) << "no failure while frames come";
            ++shown;
        }
        EXPECT_EQ(shown, c.frames);
        EXPECT_EQ(decoders().isEndOfStream(0), 1);
        EXPECT_EQ(decoders().getDecoderError(0), c.error);
        // A seek reads again from the start of the file and clears the failure.
        media::setReadFaults({});
        decoders().seekToTime(0, 0.0f);
        EXPECT_EQ(decoders().getDecoderError(0), 0);
        decoders().deleteDecoders();
    }
}

TEST_F(DecoderReadFaultTest, AnInvalidSlotHasNoAnswer) {
    EXPECT_EQ(decoders().getDecoderError(0), -1) << "no pool";
    decoders().initDecoders(1);
    EXPECT_EQ(decoders().getDecoderError(-1), -1);
    EXPECT_EQ(decoders().getDecoderError(1), -1);
}

}  // namespace
}  // namespace vellara::decode

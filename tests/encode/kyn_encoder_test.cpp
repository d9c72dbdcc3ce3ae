// The encoder object end to end: frames drawn into a GL framebuffer are read back, encoded
// and written; the files are read back with libavformat as a player would see them.
#include "media/encode/kyn_encoder.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <signal.h>
#include <sys/resource.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/encode/encoder_slot.h"
#include "media/encode/encode_timing.h"
#include "media/encode/encoder_discovery.h"
#include "media/platform/fault_injection.h"
#include "media/platform/platform.h"
#include "media/platform/utf16_path.h"
#include "gl/gl_handles.h"
#include "synth/media_probe.h"
#include "synth/media_writer.h"
#include "synth/picture.h"
#include "synth/sound_signal.h"
#include "tests/encode/canvas.h"
#include "tests/encode/file_size_limit.h"
#include "tests/encode/test_pattern.h"
#include "tests/support/gl_fixture.h"

namespace vellara::encode {
namespace {

using testing::psnr;
using testing::smoothPattern;
using testing::testFolder;
using testing::expectWrittenVideo;
using testing::Canvas;
using testing::FileSizeLimit;

// The result of the conversion is dereferenced unchecked, so the input must be valid UTF-8.
// Callers take c_str() of the returned temporary, which lives only until the end of the full
// expression with the init call.
std::u16string u16(const std::string& s) { return *media::utf8ToUtf16(s); }

// The encoder slot under test: one for the suite, never destroyed, as a session's would be
// at exit.
EncoderSlot& slot() {
    // Built on first use and then shared by the tests, so a layout or thread count stated in one
    // test is still in force in the next unless it is put back.
    static EncoderSlot* const s = new EncoderSlot;
    return *s;
}

// Brackets each test with a started platform and a slot that has no layout stated. Checks that
// fail need no clean-up of their own: an ASSERT leaves the test body, but TearDown still runs and
// deletes the shared slot's encoder.
class KynEncoderTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        synth::quietLibavLog();
        ASSERT_EQ(media::startPlatform(), media::kOk);
        slot().setEncoderLayout(-1, 0);
    }
    void TearDown() override {
        // The encoder goes before the platform it was started on. The live count covers the
        // encoders of every slot, so a test that makes a slot of its own has to delete that slot's
        // encoder before it ends.
        slot().deleteEncoder();
        EXPECT_EQ(KynEncoder::liveCount(), 0);
        // A layout stays with the slot after its encoder is deleted, and some tests end with one
        // stated; -1 withdraws it.
        slot().setEncoderLayout(-1, 0);
        media::stopPlatform();
    }
};

// One output to write and what a reader should find in it. The codec numbers are 0 for H.264, 1
// for WMV1 and 2 for raw NV12; minPsnr is the lowest picture quality accepted, lower for WMV1 than
// for the others.
struct TimeLineCase {
    const char* name;
    int32_t codec;
    FrameRate input;
    // False halves the frame rate: 30000/1001 becomes 15000/1001, and 25/1 becomes 25/2.
    bool keep;
    const char* format;
    const char* videoCodec;
    const char* profile;
    FrameRate output;
    double minPsnr;
};

// Halving the rate drops no picture. All twelve frames shown are expected back, each lasting twice
// as long, so at 25/2 they fill 0.96 s where 25/1 would give 0.48 s.
TEST_F(KynEncoderTest, FramesLandOnTheOutputTimeLineUprightAndFaithful) {
    constexpr int kW = 320, kH = 160, kFrames = 12;
    constexpr TimeLineCase kCases[] = {
        {"keep.mp4", 0, {30, 1}, true, "mov,mp4,m4a,3gp,3g2,mj2", "h264", "Main", {30, 1}, 35},
        {"halved.mkv", 0, {30000, 1001}, false, "matroska,webm", "h264", "Main", {15000, 1001}, 35},
        {"halved25.mov", 0, {25, 1}, false, "mov,mp4,m4a,3gp,3g2,mj2", "h264", "Main", {25, 2}, 35},
        {"wmv.asf", 1, {25, 1}, true, "asf", "wmv1", "", {25, 1}, 28},
        {"nv12.avi", 2, {30, 1}, true, "avi", "rawvideo", "", {30, 1}, 38},
    };
    Canvas canvas(kW, kH);
    for (const TimeLineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = testFolder() + "/" + c.name;
        ASSERT_EQ(slot().initEncoderAtRate(u16(path).c_str(), kW, kH, c.keep, c.codec, nullptr, 0, false,
                                    c.input),
                  0);
        // The expected step comes from the output rate, not from the input rate handed to init;
        // for the halved cases the two differ by a factor of two.
        const int64_t duration = videoFrameDuration(c.output);
        ASSERT_EQ(slot().currentEncoder()->videoFrameDuration(), duration);
        std::vector<std::vector<uint8_t>> frames;
        for (int k = 0; k < kFrames; ++k) {
            // Every source frame is kept, because the comparison can only be made once the whole
            // file is written.
            frames.push_back(smoothPattern(kW, kH, k, true));
            // encode() takes no picture: it reads back what the framebuffer holds, so the frame
            // has to be drawn first. Calling it again without a new show() adds another frame to
            // the file.
            canvas.show(frames.back());
            ASSERT_EQ(slot().encode(), 1) << "frame " << k;
        }
        EXPECT_EQ(slot().currentEncoder()->nextVideoTime(), kFrames * duration);
        ASSERT_EQ(slot().finalizeEncode(), 0);
        // The file is complete and its encoder gone before it is opened for reading.
        slot().deleteEncoder();

        expectWrittenVideo(path,
                           {c.format, c.videoCodec, c.profile, kW, kH,
                            double(c.output.numerator) / c.output.denominator, duration, c.minPsnr},
                           frames);
    }
}

// Codec 2 stores the pictures uncompressed, so the conversion can be checked pixel by pixel
// instead of through a quality figure. Row y of the source is compared with row y of the output,
// which also catches a picture written upside down.
TEST_F(KynEncoderTest, RawNv12IsTheBt601ConversionOfTheFrame) {
    constexpr int kW = 64, kH = 32;
    Canvas canvas(kW, kH);
    const std::string path = testFolder() + "/exact.avi";
    ASSERT_EQ(slot().initEncoderAtRate(u16(path).c_str(), kW, kH, 1, 2, nullptr, 0, false, FrameRate{30, 1}), 0);
    const std::vector<uint8_t> frame = smoothPattern(kW, kH, 3, true);
    canvas.show(frame);
    ASSERT_EQ(slot().encode(), 1);
    ASSERT_EQ(slot().finalizeEncode(), 0);
    slot().deleteEncoder();
    // The checks sit inside the callback and would pass unseen if no picture were decoded, hence
    // the count verified at the end.
    int pictures = 0;
    ASSERT_TRUE(synth::decodeVideo(path, false, [&](const synth::DecodedPicture& p) {
                    int worst = 0;
                    for (int y = 0; y < kH; ++y)
                        for (int x = 0; x < kW; ++x) {
                            // Four bytes a pixel with blue first, so red is at index 2. Pixel (1,
                            // 1) of this 64 wide frame starts at byte (64 + 1) * 4 = 260.
                            const uint8_t* px = &frame[(size_t(y) * kW + x) * 4];
                            const synth::Rgb rgb{px[2] / 255.f, px[1] / 255.f, px[0] / 255.f};
                            const double expected = synth::lumaOf(rgb);
                            // The difference is rounded before it is compared: being 1.4 levels
                            // off counts as 1 and passes, 1.5 counts as 2 and does not.
                            worst = std::max(worst, int(std::lround(std::fabs(p.luma[y * kW + x] - expected))));
                        }
                    EXPECT_LE(worst, 1);
                    ++pictures;
                }).ok());
    EXPECT_EQ(pictures, 1);
}

// A codec number outside 0 to 2 is turned down before the slot's encoder or the disk is touched,
// whereas an accepted init replaces the encoder already there.
TEST_F(KynEncoderTest, ANonCodecChangesNothingAndASecondInitReplacesTheFirst) {
    constexpr int kW = 64, kH = 32;
    Canvas canvas(kW, kH);
    const std::string dir = testFolder();
    const std::string first = dir + "/first.mp4", second = dir + "/second.mp4";
    ASSERT_EQ(slot().initEncoderAtRate(u16(first).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
    // Valid only until the accepted init further down, which destroys this encoder; the checks
    // that use it all come before that.
    KynEncoder* existing = slot().currentEncoder();
    canvas.show(smoothPattern(kW, kH, 0));
    ASSERT_EQ(slot().encode(), 1);
    // Numbers above the known range, the first one past it and a negative one.
    for (int32_t codec : {5, 3, -1}) {
        SCOPED_TRACE(codec);
        EXPECT_EQ(slot().initEncoderAtRate(u16(second).c_str(), kW, kH, 1, codec, nullptr, 0, false,
                                    FrameRate{30, 1}),
                  1);
        EXPECT_EQ(slot().currentEncoder(), existing);
        EXPECT_FALSE(std::filesystem::exists(second));
    }
    ASSERT_EQ(slot().encode(), 1);  // the first encoder goes on writing
    // Two frames at 30 a second, in units of 100 ns: 2 * 333333 = 666666. The refused calls in
    // between took no time.
    EXPECT_EQ(existing->nextVideoTime(), 2 * 333333);

    ASSERT_EQ(slot().initEncoderAtRate(u16(second).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
    EXPECT_EQ(KynEncoder::liveCount(), 1);  // the first one is gone
    // The framebuffer is not redrawn; only the number of frames matters here.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(slot().encode(), 1);
    EXPECT_EQ(slot().currentEncoder()->nextVideoTime(), 3 * 333333);  // a time line of its own
    ASSERT_EQ(slot().finalizeEncode(), 0);
    slot().deleteEncoder();
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(second, info).ok());
    EXPECT_EQ(info.streams.at(0).packets, 3);
}

// Once finalised, encode() returns 0 and the time line stands still, unlike a frame whose write
// fails while the file is still open, which does move the time on.
TEST_F(KynEncoderTest, AfterFinalisationNothingIsWrittenAndTheResultStays) {
    constexpr int kW = 64, kH = 32;
    Canvas canvas(kW, kH);
    const std::string path = testFolder() + "/done.mp4";
    ASSERT_EQ(slot().initEncoderAtRate(u16(path).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
    for (int k = 0; k < 4; ++k) {
        canvas.show(smoothPattern(kW, kH, k));
        ASSERT_EQ(slot().encode(), 1);
    }
    ASSERT_EQ(slot().finalizeEncode(), 0);
    const int64_t timeAtEnd = slot().currentEncoder()->nextVideoTime();
    EXPECT_EQ(slot().encode(), 0);
    EXPECT_EQ(slot().currentEncoder()->nextVideoTime(), timeAtEnd);
    EXPECT_EQ(slot().finalizeEncode(), 0);
    // Measured before the encoder is deleted, so that anything written during deletion would show
    // as a change in size.
    const auto size = std::filesystem::file_size(path);
    slot().deleteEncoder();  // its flushes must not touch the finished file
    EXPECT_EQ(std::filesystem::file_size(path), size);
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(path, info).ok());
    EXPECT_EQ(info.streams.at(0).packets, 4);
}

// Two states in which nothing can be written: an empty slot, and a slot whose init failed but left
// an encoder behind. Both must give a negative result at once.
TEST_F(KynEncoderTest, FinalizeWithoutAWritingEncoderFailsAtOnce) {
    EXPECT_LT(slot().finalizeEncode(), 0);  // no encoder at all
    EXPECT_EQ(slot().encode(), 0);
    // An encoder whose file could not be created: there is nothing to complete or wait for.
    const std::string path = testFolder() + "/missing/folder/out.mp4";
    // Init answers 1 for failure and 0 for success. The encoder stays in the slot all the same, so
    // calls made after a failed init meet an object that writes nothing, not an empty slot.
    ASSERT_EQ(slot().initEncoderAtRate(u16(path).c_str(), 64, 32, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 1);
    ASSERT_NE(slot().currentEncoder(), nullptr);
    EXPECT_EQ(slot().encode(), 0);
    const int32_t r = slot().finalizeEncode();
    EXPECT_LT(r, 0);
    // The first result is remembered and given again.
    EXPECT_EQ(slot().finalizeEncode(), r);
}

// Deletion must work in the middle of a file and on a slot that is already empty. What the
// unfinished file contains is left unchecked.
TEST_F(KynEncoderTest, DeletingWithoutFinalisingLeavesNoEncoderBehind) {
    constexpr int kW = 64, kH = 32;
    Canvas canvas(kW, kH);
    const std::string path = testFolder() + "/unfinished.mp4";
    ASSERT_EQ(slot().initEncoderAtRate(u16(path).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(slot().encode(), 1);
    EXPECT_EQ(KynEncoder::liveCount(), 1);
    slot().deleteEncoder();
    EXPECT_EQ(KynEncoder::liveCount(), 0);
    EXPECT_EQ(slot().currentEncoder(), nullptr);
    EXPECT_EQ(slot().encode(), 0);
    slot().deleteEncoder();  // twice is harmless
}

TEST_F(KynEncoderTest, BadOutputsAreRefusedWithAMessageAndNoFile) {
    const std::string dir = testFolder();
    // One refused output; says is a part of the message expected on standard output.
    struct Case {
        std::string path;
        int32_t w, h, codec;
        const char* says;
    };
    // The first two fail over the path, by a missing folder and by an extension no container
    // answers to. The others fail over the size: a zero width, an odd width, an odd height with
    // raw NV12, and a height of 40000 with WMV1.
    const Case kCases[] = {
        {dir + "/no/such/folder/out.mp4", 64, 32, 0, "cannot create the output file"},
        {dir + "/out.unknownext", 64, 32, 0, "cannot create the output file"},
        {dir + "/zero.mp4", 0, 32, 0, "cannot be encoded"},
        {dir + "/oddw.mp4", 63, 32, 0, "cannot be encoded"},
        {dir + "/oddh.avi", 64, 33, 2, "cannot be encoded"},
        {dir + "/huge.asf", 64, 40000, 1, "cannot be encoded"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        ::testing::internal::CaptureStdout();
        const int32_t r = slot().initEncoderAtRate(u16(c.path).c_str(), c.w, c.h, 1, c.codec, nullptr, 0,
                                            false, FrameRate{30, 1});
        // The capture is ended before the checks, so that their own output is not swallowed;
        // googletest allows only one capture of standard output at a time.
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, 1);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(slot().encode(), 0);
        EXPECT_LT(slot().finalizeEncode(), 0);
        slot().deleteEncoder();
        // Checked after deletion, so a file left by the failed init or by the clean-up would be
        // noticed.
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
    // Without a usable slot 0 there is no frame rate.
    ::testing::internal::CaptureStdout();
    // With no rate given, no encoder is made at all, whereas a file that cannot be created leaves
    // one in the slot.
    EXPECT_EQ(slot().initEncoderAtRate(u16(dir + "/norate.mp4").c_str(), 64, 32, 1, 0, nullptr, 0, false,
                                std::nullopt),
              1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("slot 0"), std::string::npos);
    EXPECT_EQ(slot().currentEncoder(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir + "/norate.mp4"));
}

TEST_F(KynEncoderTest, AFileWhoseWritingCannotBeginIsAFailure) {
    // A device that refuses every byte: the file opens, its header cannot be written. The
    // encoder must say so instead of reporting an encoder that writes nothing.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    for (int32_t codec : {2, 1}) {
        SCOPED_TRACE(codec);
        ::testing::internal::CaptureStdout();
        const int32_t r = slot().initEncoderAtRate(u"/dev/full", 64, 32, 1, codec, nullptr, 0, false,
                                            FrameRate{30, 1});
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, 1);
        EXPECT_NE(said.find("cannot start writing"), std::string::npos) << said;
        EXPECT_EQ(slot().encode(), 0);
        EXPECT_LT(slot().finalizeEncode(), 0);
        slot().deleteEncoder();
        // Clean-up after a failed start must not delete a path that is not a regular file.
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));  // never removed
    }
}

// The failure appears in the middle of the stream, not at init: init still returns 0, some later
// frame fails to be written, and finalisation reports the failure without waiting forever.
TEST_F(KynEncoderTest, AFinalisationThatFailsEndsTheWaitWithItsFailure) {
    // Enough data to pass the file's 256 KB write buffer while frames are still coming.
    constexpr int kW = 640, kH = 320, kFrames = 90;
    Canvas canvas(kW, kH);
    const std::string path = testFolder() + "/full.mp4";
    // Declared outside the block so that the checks run after the cap is lifted; the cap holds for
    // every file the process writes.
    int32_t result = 0;
    int failedFrames = 0;
    {
        // Room for the header, not for the pictures: the disk "fills up" while writing.
        FileSizeLimit limit(16 * 1024);
        ASSERT_EQ(slot().initEncoderAtRate(u16(path).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
        for (int k = 0; k < kFrames; ++k) {
            std::vector<uint8_t> f = smoothPattern(kW, kH, k);
            // A different seed for each frame, so the noise cannot be predicted from the frame
            // before and the compressed stream stays large.
            uint32_t seed = 99u + k;
            for (size_t i = 0; i < f.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                // The shift leaves the top six bits of the seed, a value from 0 to 63. The XOR
                // therefore disturbs the low six bits of each byte and keeps the top two of the
                // pattern.
                f[i] = static_cast<uint8_t>(f[i] ^ (seed >> 26));
            }
            canvas.show(f);
            // Writes are buffered, so the failure surfaces some frames after the cap is passed.
            // The exact number is not fixed, and the test asks only for more than none.
            if (slot().encode() == 0) ++failedFrames;
        }
        EXPECT_EQ(slot().currentEncoder()->nextVideoTime(), kFrames * 333333);  // moved on all the same
        // Has to run while the cap is still in force; with room again, the end of the file could
        // be written.
        result = slot().finalizeEncode();  // must return, with the failure
    }
    EXPECT_GT(failedFrames, 0);
    EXPECT_LT(result, 0);
    EXPECT_EQ(slot().finalizeEncode(), result);
    EXPECT_EQ(slot().encode(), 0);
}

// Finalisation waits for the writer to report completion, but only for a limited time. When the
// report never arrives the call returns kTimedOut, and that result stays even after the stall is
// over.
TEST_F(KynEncoderTest, AFinalisationWhoseCompletionNeverComesFailsWithTimedOut) {
    constexpr int kW = 64, kH = 32;
    Canvas canvas(kW, kH);
    EXPECT_EQ(KynEncoder::kCompletionWait, std::chrono::seconds(30));
    const std::string path = testFolder() + "/stalled.mkv";
    ASSERT_EQ(slot().initEncoderAtRate(u16(path).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
    // Shortens the wait of this one encoder from 30 seconds to 200 ms, so it can only be set once
    // init has made the encoder.
    slot().currentEncoder()->setCompletionWait(std::chrono::milliseconds(200));
    ASSERT_EQ(slot().encode(), 1);
    {
        // The stall is limited to this block, so the second finalizeEncode() below runs without it
        // and still returns the stored result.
        media::ScopedFaults stall(media::kFaultUnansweredFinalize);
        EXPECT_EQ(slot().finalizeEncode(), media::kTimedOut);
    }
    EXPECT_EQ(slot().finalizeEncode(), media::kTimedOut) << "the first result stays";
    EXPECT_EQ(slot().encode(), 0) << "nothing is written after finalisation began";
    slot().deleteEncoder();  // joins the writer's thread, which did complete the file
    EXPECT_EQ(KynEncoder::liveCount(), 0);
}

// Layouts 0 and 3 are marked spherical only, 1 and 2 also stereo. A flipped layout, a withdrawn
// one and a MOV output get neither mark.
TEST_F(KynEncoderTest, StatedLayoutGivesSphericalMetadataUnlessFlipped) {
    constexpr int kW = 64, kH = 32;
    Canvas canvas(kW, kH);
    struct Case {
        const char* name;
        int32_t layout, flipped;
        bool spherical, stereo;
    };
    constexpr Case kCases[] = {
        {"mono.mp4", 0, 0, true, false},   {"sbs.mkv", 1, 0, true, true},
        {"ou.mp4", 2, 0, true, true},      {"left.mkv", 3, 0, true, false},
        {"flipped.mp4", 2, 1, false, false}, {"withdrawn.mp4", -1, 0, false, false},
        {"mov.mov", 1, 0, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Must come before init, which picks up the layout for the encoder it makes. The answer is
        // 1 for any layout from 0 up, even a flipped one that writes no metadata, and 0 for -1.
        EXPECT_EQ(slot().setEncoderLayout(c.layout, c.flipped), c.layout >= 0 ? 1 : 0);
        const std::string path = testFolder() + "/" + c.name;
        ASSERT_EQ(slot().initEncoderAtRate(u16(path).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
        ASSERT_EQ(slot().encode(), 1);
        ASSERT_EQ(slot().finalizeEncode(), 0);
        slot().deleteEncoder();
        synth::MediaInfo info;
        ASSERT_TRUE(synth::probeMedia(path, info).ok());
        const auto& types = info.streams.at(0).sideDataTypes;
        // Looks through the side data that the reader reports for the video stream.
        auto has = [&](int t) { return std::find(types.begin(), types.end(), t) != types.end(); };
        EXPECT_EQ(has(AV_PKT_DATA_SPHERICAL), c.spherical);
        EXPECT_EQ(has(AV_PKT_DATA_STEREO3D), c.stereo);
    }
}

// The two encoders are alive together and their calls are interleaved, so a setting or time line
// shared between slots would show in one of the files.
TEST_F(KynEncoderTest, TwoSlotsKeepTheirOwnEncodersLayoutsAndThreadCounts) {
    constexpr int kW = 64, kH = 32;
    Canvas canvas(kW, kH);
    // No layout is stated on this slot, so its file must come out without the stereo mark that the
    // shared slot asks for.
    EncoderSlot other;
    // Settings stated on one slot reach only its own next encoder.
    ASSERT_EQ(slot().setEncoderLayout(1, 0), 1);
    slot().setEncoderThreads(3);
    other.setEncoderThreads(1);
    const std::string mine = testFolder() + "/mine.mkv", theirs = testFolder() + "/theirs.mkv";
    ASSERT_EQ(slot().initEncoderAtRate(u16(mine).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
    ASSERT_EQ(other.initEncoderAtRate(u16(theirs).c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
    ASSERT_NE(slot().currentEncoder(), other.currentEncoder());
    EXPECT_EQ(KynEncoder::liveCount(), 2);
    ASSERT_EQ(slot().encode(), 1);
    ASSERT_EQ(other.encode(), 1);
    ASSERT_EQ(other.encode(), 1);
    EXPECT_EQ(slot().currentEncoder()->nextVideoTime(), 333333) << "a time line of its own";
    EXPECT_EQ(other.currentEncoder()->nextVideoTime(), 2 * 333333);

    // Deleting one slot's encoder leaves the other's writing.
    ASSERT_EQ(slot().finalizeEncode(), 0);
    slot().deleteEncoder();
    EXPECT_EQ(slot().currentEncoder(), nullptr);
    ASSERT_NE(other.currentEncoder(), nullptr);
    // Third frame of this file, written after the other slot's encoder is gone; the table below
    // expects 3 frames here and 1 in the other file.
    EXPECT_EQ(other.encode(), 1);
    ASSERT_EQ(other.finalizeEncode(), 0);
    other.deleteEncoder();
    // TearDown resets the layout but not the thread count, so the shared slot is put back here.
    slot().setEncoderThreads(0);

    struct Expected {
        const std::string* path;
        bool stereo;
        // The encoder leaves its settings as text in the stream, so the count is searched for in
        // the raw bytes of the file. The spaces keep a longer name ending in threads= or a number
        // such as 30 from matching.
        const char* threads;
        size_t frames;
    } expected[] = {{&mine, true, " threads=3 ", 1}, {&theirs, false, " threads=1 ", 3}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(*e.path);
        synth::MediaInfo info;
        ASSERT_TRUE(synth::probeMedia(*e.path, info).ok());
        const auto& types = info.streams.at(0).sideDataTypes;
        EXPECT_EQ(std::find(types.begin(), types.end(), AV_PKT_DATA_STEREO3D) != types.end(), e.stereo);
        EXPECT_EQ(info.streams.at(0).packetTimes.size(), e.frames);
        std::ifstream in(*e.path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find(e.threads), std::string::npos);
    }
}

// Raw NV12 is a valid output codec for init, yet no encoder is found for it and registering one is
// refused as an invalid argument.
TEST_F(KynEncoderTest, EncodersAreFoundForH264AndWmv1Only) {
    struct Case {
        int32_t codec;
        bool some;
    };
    constexpr Case kCases[] = {{0, true}, {1, true}, {2, false}, {7, false}, {-1, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.codec);
        EXPECT_EQ(encodersAvailable(c.codec) > 0, c.some);
    }
    EXPECT_EQ(registerLocalEncoder(0), media::kOk);
    EXPECT_EQ(registerLocalEncoder(2), media::kInvalidArgument);
}

TEST_F(KynEncoderTest, GpuVendorComesWithItsLength) {
    // Starts at a value no length can have, so a call that leaves it untouched fails the check.
    int32_t length = -1;
    const char* vendor = getGPU(&length);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(vendor)));
    EXPECT_GT(length, 0);
    // Compared with what the current GL context reports, so the test needs the context of its
    // fixture.
    EXPECT_STREQ(vendor, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    // The length is optional: a caller may pass null and still gets the name.
    EXPECT_NE(getGPU(nullptr), nullptr);
}

}  // namespace
}  // namespace vellara::encode

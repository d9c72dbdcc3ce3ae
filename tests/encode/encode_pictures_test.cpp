// Encoder pictures through the exports: a video written from 4:2:0 pictures in memory
// (lent by the encoder, or the caller's own) against the same pictures read back from a
// framebuffer by encode; the rate given, thread counts, lent pictures that outlive the
// encoder, pictures lent on another thread, and a disk that fills up.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/media_probe.h"
#include "synth/media_writer.h"
#include "synth/sound_signal.h"
#include "tests/encode/canvas.h"
#include "tests/encode/file_size_limit.h"
#include "tests/encode/test_pattern.h"
#include "tests/support/gl_fixture.h"

namespace {

namespace synth = vellara::synth;
using vellara::encode::testing::Canvas;
using vellara::encode::testing::ExpectedVideo;
using vellara::encode::testing::expectWrittenVideo;
using vellara::encode::testing::FileSizeLimit;
using vellara::encode::testing::psnr;
using vellara::encode::testing::smoothPattern;
using vellara::encode::testing::testFolder;

// Each char becomes one UTF-16 unit with no decoding, so a byte above 127 in a path would come out
// as a wrong character rather than as an error.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // ASCII paths

// BGRX (top row first) to I420 planes with BT.601 coefficients in limited range, chroma the
// mean of each 2 x 2 block: the picture a CPU renderer would draw.
struct I420 {
    // The planes are tight: y holds width * height bytes, u and v (width / 2) * (height / 2) each,
    // with no padding at the end of a row. callersPicture() takes its strides from this.
    int width, height;
    std::vector<uint8_t> y, u, v;
};
// Width and height must be even and bgrx must hold w * h * 4 bytes; neither is checked. With an
// odd size the last column or row would get no chroma sample of its own.
I420 toI420(const std::vector<uint8_t>& bgrx, int w, int h) {
    I420 p{w, h, std::vector<uint8_t>(size_t(w) * h), std::vector<uint8_t>(size_t(w / 2) * (h / 2)),
           std::vector<uint8_t>(size_t(w / 2) * (h / 2))};
    // c counts bytes in BGRX order: 0 is blue, 1 green, 2 red. The fourth byte is never read.
    // Values are scaled to 0..1, which is the range the coefficients below are written for.
    auto at = [&](int x, int y, int c) { return bgrx[(size_t(y) * w + x) * 4 + c] / 255.0; };
    // Adding 0.5 before the cast, which truncates, rounds to the nearest value: 183.6 becomes
    // 184.1 and is stored as 184. The clamp comes before the cast because converting a double
    // outside 0..255 to uint8_t is undefined.
    auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
    // The three luma coefficients add up to 219, so black gives 16 and white 16 + 219 = 235, the
    // ends of limited range.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.y[size_t(y) * w + x] =
                clamp(16 + 65.481 * at(x, y, 2) + 128.553 * at(x, y, 1) + 24.966 * at(x, y, 0));
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            // RGB is averaged first and converted once. The conversion is linear, so apart from
            // rounding this equals the mean of four chroma values. Two red and two black pixels
            // give r = 0.5 and so v = 128 + 56 = 184.
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    r += at(2 * x + dx, 2 * y + dy, 2) / 4;
                    g += at(2 * x + dx, 2 * y + dy, 1) / 4;
                    b += at(2 * x + dx, 2 * y + dy, 0) / 4;
                }
            // In this row and the next the coefficients add up to zero, so any grey gives exactly
            // 128 in both chroma planes. Pure blue gives u = 128 + 112 = 240.
            p.u[size_t(y) * (w / 2) + x] = clamp(128 - 37.797 * r - 74.203 * g + 112.0 * b);
            p.v[size_t(y) * (w / 2) + x] = clamp(128 + 112.0 * r - 93.786 * g - 18.214 * b);
        }
    return p;
}

// Copies the planes into a picture lent by the encoder, at its strides.
void fill(VellaraPicture& to, const I420& from) {
    // Rows are copied one at a time because a lent picture's stride may be larger than its row; a
    // single memcpy of the plane would then shear the picture. Bytes past the row's width are left
    // as they were. The sizes of the two pictures are not compared, so the caller must make sure
    // that they match.
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t>& plane = i == 0 ? from.y : i == 1 ? from.u : from.v;
        const int w = i == 0 ? from.width : from.width / 2, h = i == 0 ? from.height : from.height / 2;
        for (int y = 0; y < h; ++y)
            std::memcpy(to.planes[i] + size_t(y) * to.strides[i], &plane[size_t(y) * w], size_t(w));
    }
}

// The caller's own memory: owner null.
VellaraPicture callersPicture(I420& p) {
    // The planes point straight into p's vectors, so p must stay alive and must not be resized
    // while the result is in use. The strides equal the row widths because toI420() packs its
    // planes without padding.
    return VellaraPicture{VELLARA_PICTURE_I420, p.width, p.height, {p.y.data(), p.u.data(), p.v.data()},
                          {p.width, p.width / 2, p.width / 2}, 0.0, nullptr};
}

// Gives the first stream of the wanted kind, or null if there is none. The pointer leads into
// info.streams, so it holds only while info lives and its streams are not changed.
const synth::StreamInfo* streamOf(const synth::MediaInfo& info, bool video) {
    for (const synth::StreamInfo& s : info.streams)
        if (s.isVideo == video) return &s;
    return nullptr;
}

// The layout and thread settings are made through free functions, not on an encoder object, so the
// fixture sets them before each test and clears up afterwards. A test may therefore stop at a
// failed ASSERT, or end with an encoder still open, without disturbing the next one.
class EncodePicturesTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        synth::quietLibavLog();
        // A fatal failure here keeps the test body from running, while TearDown still runs.
        ASSERT_EQ(startDecoder(), 0);
        setEncoderLayout(-1, 0);
        setEncoderThreads(0);
    }
    void TearDown() override {
        deleteEncoder();
        // The thread count test leaves 1 behind; this puts back the value that SetUp starts from.
        setEncoderThreads(0);
        closeDecoder();
    }
};

// One pass through the comparison: the container follows from the extension in name, which also
// ends both output file names.
struct PathCase {
    const char* name;
    int32_t codec;
    int32_t rateNum, rateDen;
    // 1 keeps the given rate and 0 halves the rate of the output: 30000/1001 is expected back as
    // 15000/1001, about 14.985. Either way all the pictures given are written, so the packet count
    // does not change with it.
    int32_t keep;
    bool sound;
    double outputRate;
    // In dB, and chosen per codec. The comparison with the source pictures uses the same figure
    // less 5.
    double minPsnr;  // of the pictures-in-memory video against the other, frame by frame
};

// Each case writes the same pictures twice with the same settings, once through encode() and once
// through encodePicture(), then compares the streams, the packet times, the sound and the decoded
// pictures. The video packets themselves are not compared: the two roads convert the colours
// separately, so the pictures may differ slightly.
TEST_F(EncodePicturesTest, PicturesInMemoryGiveTheVideoThatTheReadBackGives) {
    constexpr int kW = 128, kH = 64, kFrames = 15;
    constexpr PathCase kCases[] = {
        {"h264.mp4", 0, 30, 1, 1, true, 30.0, 35},
        {"half.mkv", 0, 30000, 1001, 0, true, 15000 / 1001.0, 35},
        {"wmv.asf", 1, 25, 1, 1, true, 25.0, 30},
        {"nv12.avi", 2, 30, 1, 1, false, 30.0, 38},
    };
    std::vector<std::vector<uint8_t>> frames;
    std::vector<I420> pictures;
    for (int k = 0; k < kFrames; ++k) {
        frames.push_back(smoothPattern(kW, kH, k, true));
        pictures.push_back(toI420(frames.back(), kW, kH));
    }
    // Constructed once for all cases. It leaves its framebuffer bound, and show() binds it again
    // before each encode(), which takes its picture from what is bound.
    Canvas canvas(kW, kH);
    for (const PathCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testFolder();
        const std::string source = dir + "/sound.m4a";
        const std::string readBack = dir + "/readback_" + c.name, inMemory = dir + "/memory_" + c.name;
        if (c.sound) {
            synth::SoundTrack track;
            track.sampleRate = 44100;
            // Longer than any of the videos, the longest being 15 / 14.985, about 1 second, so the
            // sound has to be cut to the pictures' length in both files.
            track.duration = 3.0;
            ASSERT_TRUE(synth::writeMedia(source, std::nullopt, {}, track).ok());
        }
        // Held in a variable of its own because soundPath points into it and both calls of
        // initEncoderAtRate use that pointer. A temporary would be gone before the first call.
        const std::u16string sound = u16(source);
        const char16_t* soundPath = c.sound ? sound.c_str() : nullptr;

        ASSERT_EQ(initEncoderAtRate(u16(readBack).c_str(), kW, kH, c.rateNum, c.rateDen, c.keep,
                                    c.codec, soundPath, 0.5f, false),
                  0);
        for (int k = 0; k < kFrames; ++k) {
            canvas.show(frames[k]);
            ASSERT_EQ(encode(), 1) << "frame " << k;
        }
        ASSERT_EQ(finalizeEncode(), 0);

        // The second video starts without deleteEncoder() in between, so this also checks that a
        // new encoder can be set up straight after finalizeEncode().
        ASSERT_EQ(initEncoderAtRate(u16(inMemory).c_str(), kW, kH, c.rateNum, c.rateDen, c.keep,
                                    c.codec, soundPath, 0.5f, false),
                  0);
        for (int k = 0; k < kFrames; ++k) {
            VellaraPicture p{};
            // Pictures 2, 5, 8, 11 and 14 come from the caller's memory and the other ten are
            // lent, so one stream mixes both kinds and a change from one to the other must not
            // disturb order or timing.
            if (k % 3 == 2) {
                p = callersPicture(pictures[k]);
            } else {
                ASSERT_EQ(acquireEncoderPicture(&p), 1);
                EXPECT_EQ(p.format, VELLARA_PICTURE_I420);
                EXPECT_EQ(p.width, kW);
                EXPECT_EQ(p.height, kH);
                EXPECT_NE(p.owner, nullptr);
                fill(p, pictures[k]);
            }
            ASSERT_EQ(encodePicture(&p), 1) << "frame " << k;
            // For the caller's own pictures the owner was null from the start; the check says
            // something only about the lent ones.
            EXPECT_EQ(p.owner, nullptr) << "a lent picture goes back with encodePicture";
        }
        ASSERT_EQ(finalizeEncode(), 0);
        deleteEncoder();

        synth::MediaInfo a, b;
        ASSERT_TRUE(synth::probeMedia(readBack, a).ok());
        ASSERT_TRUE(synth::probeMedia(inMemory, b).ok());
        ASSERT_EQ(a.streams.size(), c.sound ? 2u : 1u);
        ASSERT_EQ(b.streams.size(), a.streams.size());
        const synth::StreamInfo* va = streamOf(a, true);
        const synth::StreamInfo* vb = streamOf(b, true);
        // Both pointers are read below, so a missing stream must end the test here.
        ASSERT_TRUE(va && vb);
        EXPECT_EQ(vb->codec, va->codec);
        EXPECT_NEAR(vb->frameRate.value(), c.outputRate, 0.001);
        EXPECT_EQ(vb->packets, kFrames);
        // Compared exactly, without a tolerance: both files have the same container and rate, so
        // any difference comes from the way the pictures were handed over.
        EXPECT_EQ(vb->packetTimes, va->packetTimes);
        if (c.sound) {
            // The same sound, cut and interleaved the same way: byte for byte.
            const synth::StreamInfo* sa = streamOf(a, false);
            const synth::StreamInfo* sb = streamOf(b, false);
            ASSERT_TRUE(sa && sb);
            // Without this, two empty sound streams would pass the comparisons that follow.
            EXPECT_GT(sb->packets, 0);
            EXPECT_EQ(sb->packetTimes, sa->packetTimes);
            EXPECT_EQ(sb->packetHashes, sa->packetHashes);
        }

        std::vector<std::vector<uint8_t>> decodedA, decodedB;
        ASSERT_TRUE(synth::decodeVideo(readBack, true, [&](const synth::DecodedPicture& p) {
                        decodedA.push_back(p.rgb);
                    }).ok());
        ASSERT_TRUE(synth::decodeVideo(inMemory, true, [&](const synth::DecodedPicture& p) {
                        decodedB.push_back(p.rgb);
                        // Upright: the white band on top.
                        EXPECT_GT(p.luma[2 * kW + kW / 2], 225);
                    }).ok());
        // The sizes are settled before the loop indexes both lists by k.
        ASSERT_EQ(decodedB.size(), size_t(kFrames));
        ASSERT_EQ(decodedA.size(), size_t(kFrames));
        for (int k = 0; k < kFrames; ++k) {
            // psnr() compares RGB with BGRX: give the read-back picture a fourth byte.
            std::vector<uint8_t> bgrx(size_t(kW) * kH * 4);
            for (size_t i = 0; i < size_t(kW) * kH; ++i) {
                bgrx[i * 4 + 0] = decodedA[k][i * 3 + 2];
                bgrx[i * 4 + 1] = decodedA[k][i * 3 + 1];
                bgrx[i * 4 + 2] = decodedA[k][i * 3 + 0];
            }
            EXPECT_GE(psnr(decodedB[k], bgrx), c.minPsnr) << "frame " << k;
            // The source has full colour resolution and has been through neither subsampling nor a
            // codec, so the bound is lower: 30 dB where the two videos must agree to 35.
            EXPECT_GE(psnr(decodedB[k], frames[k]), c.minPsnr - 5) << "frame " << k;
        }
    }
}

// Zero and negative values are tried in the numerator and the denominator separately, and an
// unknown codec with a good rate. The one accepted case comes last, so while the others run there
// is no earlier encoder that could lend a picture.
TEST_F(EncodePicturesTest, TheRateIsTakenAsGivenAndRefusedUnlessPositive) {
    const std::string dir = testFolder();
    struct Case {
        int32_t num, den, codec;
        int32_t result;
    } cases[] = {{0, 1, 0, 1}, {30, 0, 0, 1}, {-30, 1, 0, 1}, {30, -1, 0, 1}, {30, 1, 9, 1}, {25, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.num << "/" << c.den << " codec " << c.codec);
        const std::string path = dir + "/rate.mp4";
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(initEncoderAtRate(u16(path).c_str(), 64, 32, c.num, c.den, 1, c.codec, nullptr, 0, false),
                  c.result);
        const std::string said = ::testing::internal::GetCapturedStdout();
        VellaraPicture p{};
        // Lending works only if an encoder was really set up, so this checks the state left behind
        // and not just the return value.
        EXPECT_EQ(acquireEncoderPicture(&p), c.result == 0 ? 1 : 0);
        // A lent picture outlives its encoder, so the accepted case must give its own back. After
        // a refusal p is still zeroed.
        releasePicture(&p);
        if (c.result != 0) {
            EXPECT_FALSE(said.empty()) << "a refusal says why";
        }
    }
}

TEST_F(EncodePicturesTest, TheThreadCountReachesTheH264Encoder) {
    const std::string dir = testFolder();
    for (int32_t threads : {3, 1}) {
        SCOPED_TRACE(threads);
        const std::string path = dir + "/threads" + std::to_string(threads) + ".mp4";
        // Set before the encoder is created, as the count is expected to hold for the encoder that
        // is set up next.
        setEncoderThreads(threads);
        ASSERT_EQ(initEncoderAtRate(u16(path).c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0, false), 0);
        VellaraPicture p{};
        ASSERT_EQ(acquireEncoderPicture(&p), 1);
        ASSERT_EQ(encodePicture(&p), 1);
        ASSERT_EQ(finalizeEncode(), 0);
        deleteEncoder();
        // The encoder states its settings in the stream.
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The spaces on both sides matter: the first keeps a longer setting name that ends in
        // "threads=" from matching, the second keeps 1 from matching 12.
        EXPECT_NE(bytes.find(" threads=" + std::to_string(threads) + " "), std::string::npos);
    }
}

// Lending and encoding overlap here: the drawer can be several pictures ahead, so the encoder may
// have up to 20 pictures out at once. The frames are compared in order at the end, which would
// show a swapped or overwritten picture.
TEST_F(EncodePicturesTest, PicturesLentOnAnotherThreadAreWrittenInOrder) {
    constexpr int kW = 64, kH = 32, kFrames = 20;
    const std::string path = testFolder() + "/threads.mkv";
    ASSERT_EQ(initEncoderAtRate(u16(path).c_str(), kW, kH, 30, 1, 1, 0, nullptr, 0, false), 0);
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < kFrames; ++k) frames.push_back(smoothPattern(kW, kH, k, true));
    // A drawing thread fills lent pictures while this one encodes the earlier ones.
    std::vector<VellaraPicture> drawn(kFrames);
    // ready[k] hands drawn[k] from one thread to the other. The drawer touches the picture only
    // before the store and this thread only after it has loaded true, so the picture itself needs
    // no lock.
    std::vector<std::atomic<bool>> ready(kFrames);
    std::thread drawer([&] {
        for (int k = 0; k < kFrames; ++k) {
            if (acquireEncoderPicture(&drawn[k]) == 1) fill(drawn[k], toI420(frames[k], kW, kH));
            // Set even if no picture was lent; otherwise the encoding loop would wait for ever.
            ready[k].store(true);
        }
    });
    int written = 0;
    for (int k = 0; k < kFrames; ++k) {
        while (!ready[k].load()) std::this_thread::yield();
        written += encodePicture(&drawn[k]);
    }
    // No ASSERT may stand between the start of the thread and this join: it would return from the
    // test with the thread still joinable, and the destructor of std::thread would end the whole
    // program.
    drawer.join();
    EXPECT_EQ(written, kFrames);
    ASSERT_EQ(finalizeEncode(), 0);
    deleteEncoder();
    expectWrittenVideo(path, ExpectedVideo{"matroska,webm", "h264", "Main", kW, kH, 30.0, 333333, 33}, frames);
}

TEST_F(EncodePicturesTest, ALentPictureOutlivesTheEncoderAndBadPicturesAreRefused) {
    constexpr int kW = 64, kH = 32;
    const std::string dir = testFolder();
    VellaraPicture p{};
    // p is zeroed and stays so, since nothing was lent; the next line thus hands over an empty
    // picture while there is no encoder.
    EXPECT_EQ(acquireEncoderPicture(&p), 0) << "no encoder";
    EXPECT_EQ(encodePicture(&p), 0);
    EXPECT_EQ(encodePicture(nullptr), 0);
    EXPECT_EQ(acquireEncoderPicture(nullptr), 0);

    const std::string path = dir + "/gaps.mp4";
    ASSERT_EQ(initEncoderAtRate(u16(path).c_str(), kW, kH, 30, 1, 1, 0, nullptr, 0, false), 0);
    EXPECT_EQ(encodePicture(nullptr), 0);  // a null pointer is no frame and takes no time
    I420 good = toI420(smoothPattern(kW, kH, 0, true), kW, kH);
    // Half as wide but of the same height, so the width alone is wrong.
    I420 small = toI420(smoothPattern(kW / 2, kH, 0, true), kW / 2, kH);
    VellaraPicture own = callersPicture(good);
    ASSERT_EQ(encodePicture(&own), 1);
    // Unlike a lent picture, this one is unchanged after encoding, which is why own can be handed
    // over again below.
    EXPECT_EQ(own.planes[0], good.y.data()) << "the caller's picture stays the caller's";
    // A picture of another size or format is not written but takes its frame time.
    VellaraPicture wrongSize = callersPicture(small);
    EXPECT_EQ(encodePicture(&wrongSize), 0);
    VellaraPicture wrongFormat = callersPicture(good);
    wrongFormat.format = VELLARA_PICTURE_RGBA;
    EXPECT_EQ(encodePicture(&wrongFormat), 0);
    VellaraPicture noPlane = callersPicture(good);
    noPlane.planes[2] = nullptr;
    EXPECT_EQ(encodePicture(&noPlane), 0);
    // This picture lands in slot 4: the first took slot 0 and the three refused ones took 1 to 3.
    // The null pointer before them took none.
    ASSERT_EQ(encodePicture(&own), 1);

    VellaraPicture kept{};
    // Taken before finalizeEncode() and held across both it and deleteEncoder(), so that the
    // writes below reach memory whose encoder is gone.
    ASSERT_EQ(acquireEncoderPicture(&kept), 1);
    ASSERT_EQ(finalizeEncode(), 0);
    EXPECT_EQ(acquireEncoderPicture(&p), 0) << "after finalizeEncode";
    EXPECT_EQ(encodePicture(&own), 0);
    deleteEncoder();
    // The lent picture is still memory of its own until released.
    std::memset(kept.planes[0], 200, size_t(kept.strides[0]) * kH);
    std::memset(kept.planes[1], 90, size_t(kept.strides[1]) * (kH / 2));
    // The last visible luma byte, row 31 and column 63, so the plane is usable to its end.
    EXPECT_EQ(kept.planes[0][kept.strides[0] * (kH - 1) + kW - 1], 200);
    releasePicture(&kept);
    EXPECT_EQ(kept.owner, nullptr);

    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(path, info).ok());
    ASSERT_EQ(info.streams.size(), 1u);
    std::vector<double> times = info.streams[0].packetTimes;
    // Packets lie in the file in coding order, which need not be the order of their times.
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[1] - times[0], 4 / 30.0, 0.001) << "three refused frames kept their slots";
}

TEST_F(EncodePicturesTest, ADiskThatIsFullFailsCleanly) {
    // A device that refuses every byte: writing cannot begin, no picture is lent.
    for (int32_t codec : {0, 1, 2}) {
        SCOPED_TRACE(codec);
        ::testing::internal::CaptureStdout();
        // /dev/full is the Linux device on which each write fails with "no space left". Standard
        // output is captured around the call only to keep the refusal's message out of the test
        // log.
        EXPECT_EQ(initEncoderAtRate(u"/dev/full", 64, 32, 30, 1, 1, codec, nullptr, 0, false), 1);
        ::testing::internal::GetCapturedStdout();
        VellaraPicture p{};
        EXPECT_EQ(acquireEncoderPicture(&p), 0);
        I420 own = toI420(smoothPattern(64, 32, 0), 64, 32);
        VellaraPicture mine = callersPicture(own);
        EXPECT_EQ(encodePicture(&mine), 0);
        // Finalising after a failed start must report an error as well, so a caller that looks
        // only at this last result still learns of the failure.
        EXPECT_LT(finalizeEncode(), 0);
        deleteEncoder();
    }
    // A disk that fills up while writing: from the first frame that fails on, every frame is
    // refused (so that a caller stops at once), and the finalisation reports it. With sound
    // the muxer holds packets back to interleave them, and the sound's own writes run into
    // the full disk first.
    constexpr int kW = 640, kH = 320, kFrames = 90;
    const std::string dir = testFolder();
    // Written before the limit below is in force, so the sound source itself is complete.
    const std::string source = dir + "/sound.m4a";
    synth::SoundTrack track;
    track.sampleRate = 48000;
    track.duration = 3.0;
    ASSERT_TRUE(synth::writeMedia(source, std::nullopt, {}, track).ok());
    const std::u16string sound = u16(source);
    for (bool withSound : {false, true}) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        const std::string path = dir + (withSound ? "/full-sound.mp4" : "/full.mp4");
        // These outlive the inner block, so that the checks on them come after the limited part is
        // over.
        int failedFrames = 0;
        int firstFailed = -1;
        int32_t result = 0;
        {
            // The block takes in everything from setting up the encoder to finalizeEncode(), so
            // whatever finalising writes meets the limit too.
            FileSizeLimit limit(16 * 1024);
            ASSERT_EQ(initEncoderAtRate(u16(path).c_str(), kW, kH, 30, 1, 1, 0,
                                        withSound ? sound.c_str() : nullptr, 0, false),
                      0);
            for (int k = 0; k < kFrames; ++k) {
                VellaraPicture p{};
                // Pictures must still be lent after a write has failed; it is encodePicture() that
                // reports the failure.
                ASSERT_EQ(acquireEncoderPicture(&p), 1);
                // Noise, so that the packets are large.
                uint32_t seed = 99u + k;
                for (int i = 0; i < 3; ++i) {
                    const int rows = i == 0 ? kH : kH / 2;
                    for (int y = 0; y < rows; ++y)
                        for (int x = 0; x < p.strides[i]; ++x) {
                            // A simple generator that relies on unsigned arithmetic wrapping at 32
                            // bits. The top byte is used because the low bits of such a sequence
                            // repeat after a short period, which would make the picture easier to
                            // compress.
                            seed = seed * 1664525u + 1013904223u;
                            p.planes[i][size_t(y) * p.strides[i] + x] = static_cast<uint8_t>(seed >> 24);
                        }
                }
                const int32_t written = encodePicture(&p);
                EXPECT_EQ(p.owner, nullptr) << "released even when the write failed";
                if (written == 0) {
                    ++failedFrames;
                    if (firstFailed < 0) firstFailed = k;
                }
                // Before the first failure anything passes; from then on each result must be 0.
                EXPECT_TRUE(firstFailed < 0 || written == 0)
                    << "frame " << k << " written after frame " << firstFailed << " failed";
            }
            result = finalizeEncode();
        }
        // This rules out both -1, where nothing failed and the limit was never reached, and 0,
        // where not even one frame was accepted.
        EXPECT_GT(firstFailed, 0) << "the file's start fits";
        // Every frame from the first failure on must have failed: if that was frame 12, then 90 -
        // 12 = 78.
        EXPECT_EQ(failedFrames, kFrames - firstFailed);
        EXPECT_LT(result, 0);
        // The error is kept, so asking again gives the same result rather than a success.
        EXPECT_EQ(finalizeEncode(), result);
        deleteEncoder();
    }
}

}  // namespace

namespace {

// A VellaraPicture is a plain struct, so copying it copies the owner but not the hold. Whichever
// copy is given back first ends the hold for both; the test goes through the three ways this can
// happen.
TEST_F(EncodePicturesTest, AHoldGivenBackTwiceOrAfterItsEncoderIsGoneIsRefusedNeverACrash) {
    constexpr int kW = 64, kH = 32;
    const std::string path = testFolder() + "/stale.mp4";
    ASSERT_EQ(initEncoderAtRate(u16(path).c_str(), kW, kH, 30, 1, 1, 0, nullptr, 0, false), 0);

    // Released, then its copy released again.
    VellaraPicture p{};
    ASSERT_EQ(acquireEncoderPicture(&p), 1);
    VellaraPicture copy = p;
    EXPECT_EQ(releasePicture(&p), VELLARA_PICTURE_RELEASED);
    EXPECT_EQ(releasePicture(&copy), VELLARA_PICTURE_STALE);
    EXPECT_NE(copy.owner, nullptr) << "a refused picture is left as it is";
    // Tried before any frame has been written, so if it took a frame time the first packet could
    // not lie at 0.
    EXPECT_EQ(encodePicture(&copy), VELLARA_PICTURE_STALE);

    // Taken by encodePicture, then its copy encoded or released again.
    VellaraPicture written{};
    ASSERT_EQ(acquireEncoderPicture(&written), 1);
    std::memset(written.planes[0], 100, size_t(written.strides[0]) * kH);
    std::memset(written.planes[1], 128, size_t(written.strides[1]) * (kH / 2));
    std::memset(written.planes[2], 128, size_t(written.strides[2]) * (kH / 2));
    // Copied before encodePicture(), which clears the owner only in the struct it is given.
    VellaraPicture writtenCopy = written;
    ASSERT_EQ(encodePicture(&written), 1);
    EXPECT_EQ(written.owner, nullptr) << "encodePicture gave the encoder's picture back";
    EXPECT_EQ(encodePicture(&writtenCopy), VELLARA_PICTURE_STALE);
    EXPECT_EQ(releasePicture(&writtenCopy), VELLARA_PICTURE_STALE);
    // After four refusals the encoder must still lend and write as usual.
    VellaraPicture next{};
    ASSERT_EQ(acquireEncoderPicture(&next), 1);
    ASSERT_EQ(encodePicture(&next), 1);

    // A picture still held when its encoder goes is given back once, its copy refused.
    VellaraPicture kept{};
    ASSERT_EQ(acquireEncoderPicture(&kept), 1);
    VellaraPicture keptCopy = kept;
    ASSERT_EQ(finalizeEncode(), 0);
    deleteEncoder();
    EXPECT_EQ(releasePicture(&kept), VELLARA_PICTURE_RELEASED);
    EXPECT_EQ(releasePicture(&keptCopy), VELLARA_PICTURE_STALE);
    // The encoder is gone by now, yet the answer is still STALE, not the 0 that a caller's own
    // picture gets when there is no encoder.
    EXPECT_EQ(encodePicture(&keptCopy), VELLARA_PICTURE_STALE);

    // The stale pictures took no frame time: the two frames written lie at 0 and 1/30 s.
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(path, info).ok());
    ASSERT_EQ(info.streams.size(), 1u);
    std::vector<double> times = info.streams[0].packetTimes;
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0], 0.0, 0.001);
    // The two stale attempts between the frames would have moved the second to 3/30 s if each had
    // taken a slot, as pictures of a wrong size or format do.
    EXPECT_NEAR(times[1] - times[0], 1 / 30.0, 0.001);
}

}  // namespace

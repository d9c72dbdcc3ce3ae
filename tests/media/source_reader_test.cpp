// The source reader on generated files: every picture once, in order, with its time; the
// key frame at or before a position; NV12 and BGRX layouts; PCM at a requested format; the
// asynchronous mode; the files it must refuse.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "media/platform/auto_reset_event.h"
#include "media/platform/fault_injection.h"
#include "media/platform/reader_core.h"
#include "media/platform/ref_count.h"
#include "media/platform/source_reader.h"
#include "media/platform/utf16_path.h"
#include "tests/media/media_test_support.h"
#include "tests/media/size_change_writer.h"

namespace vellara::media {
namespace {

using testing::MediaTest;
using testing::FileCase;
using testing::videoFor;
using namespace std::chrono_literals;

// Checks the source reader by writing a generated media file for a case, reading it back sample by
// sample and comparing what comes with what was written. Picture tests mostly open through
// openNv12 and collect through readPictures, which recovers the frame index drawn in the luma, so
// a lost, repeated or misplaced picture shows as a wrong number. Sound tests read PCM through
// readPcm, or loop over the samples themselves. The asynchronous tests pass a Completions object
// that stores the result and then signals the test thread. Fixture tests run between a start and a
// stop of the layer, and fault switches hold for the life of a scoped object.
struct Picture {
    // Read back from the luma by nv12Index; -2 means that the sample gave no contiguous buffer.
    int index;
    // In units of 100 ns, so one second is 10,000,000.
    int64_t time;
    int64_t duration;
    // Bytes of the whole sample, padding included: 2304 for a 40 x 24 picture padded to 48 x 32,
    // where the tight one has 1440.
    size_t length;
    bool key;
};

// Returns null when the reader cannot be created, so callers assert the pointer before they use
// it. The checks here are EXPECT because a fatal gtest assertion cannot be used in a function that
// returns a value.
std::unique_ptr<SourceReader> openNv12(const std::string& path, const SourceReaderOptions& o = {}) {
    std::unique_ptr<SourceReader> r;
    EXPECT_EQ(createSourceReader(path, o, &r), kOk) << path;
    if (!r) return r;
    // Deselect everything first, then select the picture stream, so that a file with sound is read
    // for its pictures alone.
    EXPECT_EQ(r->setStreamSelection(kAllStreams, false), kOk);
    EXPECT_EQ(r->setStreamSelection(kFirstVideoStream, true), kOk);
    EXPECT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::NV12)), kOk);
    return r;
}

// Reads pictures until the end (or `limit`); the reads must end with the end-of-stream flag.
std::vector<Picture> readPictures(SourceReader& r, uint32_t w, uint32_t h, size_t limit = 100000) {
    std::vector<Picture> out;
    // The pitch is worked out from the fault switch as it stands now, so a caller that opened its
    // reader with padding on must keep that switch on during this call. Otherwise a 40-pixel row
    // would be read at pitch 40 where the buffer has 48.
    const Nv12Layout layout = nv12LayoutFor(w, h, faultActive(kFaultPadPictures));
    // Reaching the limit returns without having seen the end, which lets a test read two pictures
    // and then move the position.
    while (out.size() < limit) {
        uint32_t flags = 0;
        int64_t ts = 0;
        std::shared_ptr<MediaSample> s;
        const MediaResult res = r.readSample(kFirstVideoStream, 0, nullptr, &flags, &ts, &s);
        EXPECT_EQ(res, kOk);
        // Without this a reader that keeps failing would keep the loop running, as no picture is
        // added.
        if (failed(res)) break;
        if (flags & kEndOfStream) {
            EXPECT_EQ(s, nullptr);
            break;
        }
        // Stream ticks are not expected here; the test that turns them on has its own loop.
        if (!s) {
            ADD_FAILURE() << "a read without sample and without a flag";
            break;
        }
        // The time comes twice, through the out parameter and in the sample, and the two must
        // agree.
        EXPECT_EQ(ts, s->time());
        out.push_back({testing::nv12Index(*s, w, h, layout.pitch), s->time(), s->duration(),
                       s->totalLength(), s->keyFrame()});
    }
    return out;
}

// Each row adds one difficulty. At 30000/1001 a frame lasts 333,666.7 units, so times need
// rounding. B-frames are decoded in another order than they are shown. The mov row starts its
// pictures 0.4 s after its sound, and 33 x 17 forces a padded layout of 48 x 32.
constexpr FileCase kFiles[] = {
    {"mp4 30/1", ".mp4", 64, 48, 30, 1, false, 0.0, false},
    {"mp4 30000/1001 B-frames and sound", ".mp4", 64, 48, 30000, 1001, true, 0.0, true},
    {"mkv 25/1 B-frames", ".mkv", 64, 48, 25, 1, true, 0.0, false},
    {"mov first picture at 0.4 s, sound from 0", ".mov", 64, 48, 30, 1, false, 0.4, true},
    {"mp4 odd size 33x17", ".mp4", 33, 17, 30, 1, false, 0.0, false},
};

// The synthetic library's frame time, counted from the container's start as the reader counts it,
// in 100 ns units rounded to nearest. With start 0, a frame at 0.4 s gives 4,000,000.
int64_t expectedTime(const synth::FrameIndexVideo& v, const std::string& path, int k, double start) {
    return std::llround((synth::frameTime(v.video, path, k) - start) * 1e7);
}

TEST_F(MediaTest, ReaderDeliversEveryPictureOnceInOrderThenTheEnd) {
    const std::string dir = testing::freshDir();
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        // Rows with the same extension write the same path again. That works because the reader of
        // one row is destroyed at the end of its pass, before the next row writes.
        const std::string path = dir + "/clip" + c.ext;
        const auto v = videoFor(c, 25);
        testing::writeVideo(path, v);
        const double start = testing::containerStart(path);
        auto r = openNv12(path);
        ASSERT_TRUE(r);
        MediaType t;
        ASSERT_EQ(r->getCurrentMediaType(kFirstVideoStream, &t), kOk);
        EXPECT_EQ(t.subtype, Subtype::NV12);
        EXPECT_EQ(t.frameWidth, uint32_t(c.width));
        EXPECT_EQ(t.frameHeight, uint32_t(c.height));
        // Cross-multiplying compares the two ratios and not their terms, so 60/2 would pass for
        // 30/1. The 64-bit factors keep large terms from overflowing.
        EXPECT_EQ(t.frameRateNumerator * uint64_t(c.rateDen), t.frameRateDenominator * uint64_t(c.rateNum));

        // Where the container says the picture begins: where the first picture read lies,
        // after the sound's start in the file whose sound comes first.
        int64_t firstPicture = -1;
        // Asked before the first read on purpose: the question must not use up a picture, as the
        // 25 pictures counted below still have to start at index 0.
        EXPECT_EQ(r->getFirstSampleTime(kFirstVideoStream, &firstPicture), kOk);

        const auto pics = readPictures(*r, c.width, c.height);
        ASSERT_EQ(pics.size(), 25u);
        // Two units, 200 ns, leave room for rounding and are far less than a frame.
        EXPECT_NEAR(double(firstPicture), double(pics[0].time), 2.0);
        // Just the mov row passes both conditions; its first picture must lie at 4,000,000 and not
        // at 0.
        if (c.firstTime > 0 && c.sound) {
            EXPECT_NEAR(double(firstPicture), c.firstTime * 1e7, 2.0);
        }
        // 64 x 48 gives 64 * 48 * 3 / 2 = 4608 bytes; 33 x 17 is stored as 48 x 32 and gives 2304.
        const size_t length = nv12LayoutFor(c.width, c.height, false).length();
        for (int k = 0; k < 25; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(pics[k].index, k);
            EXPECT_NEAR(double(pics[k].time), double(expectedTime(v, path, k, start)), 2.0);
            // One frame period: 333,333 units at 30/1, 333,667 at 30000/1001 and 400,000 at 25/1.
            EXPECT_NEAR(double(pics[k].duration), 1e7 * c.rateDen / c.rateNum, 2.0);
            EXPECT_EQ(pics[k].length, length);
        }
        // The end stays the end.
        uint32_t flags = 0;
        // Reading past the end is a success with the flag set again, not an error, and the sample
        // pointer may be null here.
        EXPECT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, nullptr), kOk);
        EXPECT_TRUE(flags & kEndOfStream);
    }
}

TEST_F(MediaTest, LumaIsThePictureAsDecodedInVideoRange) {
    const std::string dir = testing::freshDir();
    for (const auto& [w, h] : {std::pair{64, 48}, std::pair{33, 17}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The width in the name keeps the two files apart.
        const std::string path = dir + "/luma" + std::to_string(w) + ".mkv";
        auto v = testing::smallVideo(5);
        v.video.width = w;
        v.video.height = h;
        testing::writeVideo(path, v);
        // What a player decodes, independently of the layer.
        std::vector<std::vector<uint8_t>> expected;
        // A second decoding by the synthetic library gives the reference, so an error in the
        // reader cannot hide in the expected values.
        ASSERT_TRUE(synth::decodeVideo(path, false, [&](const synth::DecodedPicture& p) {
            expected.push_back(p.luma);
        }).ok());
        ASSERT_EQ(expected.size(), 5u);
        auto r = openNv12(path);
        ASSERT_TRUE(r);
        const Nv12Layout layout = nv12LayoutFor(w, h, false);
        for (size_t k = 0; k < 5; ++k) {
            std::shared_ptr<MediaSample> s;
            ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, &s), kOk);
            ASSERT_TRUE(s);
            std::shared_ptr<MediaBuffer> b;
            ASSERT_EQ(s->convertToContiguousBuffer(&b), kOk);
            std::vector<uint8_t> y;
            // Only the first w bytes of each row belong to the picture. For 33 x 17 the pitch is
            // 48, so 15 bytes are skipped after each row and 17 * 33 = 561 bytes are compared.
            for (int row = 0; row < h; ++row)
                y.insert(y.end(), b->data() + size_t(row) * layout.pitch, b->data() + size_t(row) * layout.pitch + w);
            EXPECT_EQ(y, expected[k]) << "picture " << k;
        }
    }
}

TEST_F(MediaTest, PositionGivesTheKeyFrameAtOrBefore) {
    const std::string dir = testing::freshDir();
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/seek" + c.ext;
        // Key frames lie 10 apart, so 45 frames leave a short last group of five, 40 to 44.
        const auto v = videoFor(c, 45);  // key frames 0, 10, 20, 30, 40
        testing::writeVideo(path, v);
        const double start = testing::containerStart(path);
        auto r = openNv12(path);
        ASSERT_TRUE(r);
        // Seconds per frame, the inverse of the rate: 1001 / 30000 is about 0.0334.
        const double fd = double(c.rateDen) / c.rateNum;
        // Where frame 0 lies after the container's start. It is 0.4 s in the mov row, and the
        // positions below are shifted by it so that they hit the same frames in each file.
        const double first = synth::frameTime(v.video, path, 0) - start;
        // Positions: on a key frame, just before one, between frames, in the last GOP.
        const double positions[] = {0.0, 10 * fd + first, 10 * fd + first - 0.001, 23.5 * fd + first,
                                    40 * fd + first + 0.0001, 44 * fd + first, 5 * fd + first, 0.0};
        // The list also jumps backwards, from frame 44 to 5 and then to 0, so a position must work
        // after reads close to the end of the file. All positions use the same reader.
        for (double p : positions) {
            SCOPED_TRACE(p);
            ASSERT_EQ(r->setCurrentPosition(std::llround(p * 1e7)), kOk);
            // Two pictures are enough: the first shows where reading resumed, the second that
            // decoding goes on from there without a skip or a repeat.
            const auto pics = readPictures(*r, c.width, c.height, 2);
            ASSERT_EQ(pics.size(), 2u);
            // Stays 0 when no key frame lies at or before the position. That happens for position
            // 0.0 in the mov row, whose first picture comes at 0.4 s.
            int expectedKey = 0;
            // Finds the last key frame not later than the position, with a tolerance of one 100 ns
            // unit. Position 23.5 gives 20, and a millisecond before frame 10 gives 0.
            for (int k = 0; k < 45; k += 10)
                if (synth::frameTime(v.video, path, k) - start <= p + 1e-7) expectedKey = k;
            EXPECT_EQ(pics[0].index, expectedKey);
            EXPECT_TRUE(pics[0].key);
            EXPECT_EQ(pics[1].index, expectedKey + 1);
        }
        // A key frame's time as a host holds it (float seconds, truncated to 100 ns) may
        // fall a fraction of a tick before the frame: it still names that frame.
        for (int k : {10, 20, 30, 40}) {
            SCOPED_TRACE(k);
            // Between 1 and 2 s neighbouring floats lie about 1.2 units apart, so the conversion
            // alone can move the time by some 0.6 of a unit, and the truncation takes up to one
            // more. A strict comparison would then fall back a whole group, from 40 to 30.
            const float t = static_cast<float>(synth::frameTime(v.video, path, k) - start);
            ASSERT_EQ(r->setCurrentPosition(secondsToHns(t)), kOk);
            const auto pics = readPictures(*r, c.width, c.height, 1);
            ASSERT_EQ(pics.size(), 1u);
            EXPECT_EQ(pics[0].index, k);
        }
    }
}

TEST_F(MediaTest, PositionAtOrAfterTheEndGivesTheEndOfStream) {
    const std::string path = testing::freshDir() + "/end.mp4";
    testing::writeVideo(path, testing::smallVideo(20));
    auto r = openNv12(path);
    ASSERT_TRUE(r);
    int64_t duration = 0;
    ASSERT_EQ(r->getDuration(&duration), kOk);
    // 20 frames at 30/1 last 6,666,667 units; the tolerance of 10,000 is one millisecond.
    EXPECT_NEAR(double(duration), 20 / 30.0 * 1e7, 1e4);  // MP4 keeps milliseconds
    // The end itself and one second past it.
    for (int64_t p : {duration, duration + 10'000'000}) {
        ASSERT_EQ(r->setCurrentPosition(p), kOk);
        // The position is accepted and the first read gives the end flag with status kOk, which
        // readPictures checks. A position past the end is therefore not an error.
        EXPECT_TRUE(readPictures(*r, 64, 48).empty());
    }
    // And a position inside the file reads again.
    ASSERT_EQ(r->setCurrentPosition(0), kOk);
    // The end reached before must not stick once the position has been moved back.
    EXPECT_EQ(readPictures(*r, 64, 48).size(), 20u);
}

TEST_F(MediaTest, APictureSizeChangeIsScaledToTheNegotiatedSize) {
    const std::string path = testing::freshDir() + "/sizes.ts";
    // Three sizes of eight pictures each make 24, and the index counts on across the switches: 8
    // is the first at 128 x 80 and 16 the first at 40 x 32. An empty string means that the writing
    // succeeded.
    ASSERT_EQ(testing::writeSizeChangingVideo(path, {{64, 48}, {128, 80}, {40, 32}}, 8), "");
    auto r = openNv12(path);
    ASSERT_TRUE(r);
    MediaType t;
    ASSERT_EQ(r->getCurrentMediaType(kFirstVideoStream, &t), kOk);
    ASSERT_EQ(t.frameWidth, 64u);
    ASSERT_EQ(t.frameHeight, 48u);
    // Every picture comes at 64 x 48, without a type change, showing its own index.
    std::vector<int> indices;
    for (;;) {
        uint32_t flags = 0;
        std::shared_ptr<MediaSample> s;
        ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &s), kOk);
        // Once a type is negotiated, the caller may size its buffers from it; a change of size
        // inside the stream must not surface as a change of type.
        EXPECT_FALSE(flags & kCurrentTypeChanged);
        if (flags & kEndOfStream) break;
        ASSERT_TRUE(s);
        // 4608 bytes, for the larger and the smaller source pictures too.
        EXPECT_EQ(s->totalLength(), 64u * 48u * 3 / 2);
        indices.push_back(testing::nv12Index(*s, 64, 48, 64));
    }
    ASSERT_EQ(indices.size(), 24u);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(indices[k], k) << k;
}

TEST_F(MediaTest, StreamTicksNeverComeTwiceInARow) {
    const std::string path = testing::freshDir() + "/ticks.mp4";
    testing::writeVideo(path, testing::smallVideo(6));
    // In force before the reader is opened and until the test ends.
    ScopedFaults ticks(kFaultStreamTicks);
    auto r = openNv12(path);
    ASSERT_TRUE(r);
    std::string pattern;  // t: tick, s: sample, e: end
    // The expected run takes 14 reads; the bound of 40 stops a reader that would give ticks
    // without end.
    for (int guard = 0; guard < 40; ++guard) {
        uint32_t flags = 0;
        std::shared_ptr<MediaSample> s;
        ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &s), kOk);
        if (flags & kEndOfStream) {
            pattern += 'e';
            break;
        }
        pattern += s ? 's' : 't';
        if (!s) {
            // A tick carries its own flag and no other.
            EXPECT_EQ(flags, uint32_t(kStreamTick));
        }
    }
    // The seventh tick comes before the end flag, so the end too is announced after a tick.
    EXPECT_EQ(pattern, "tstststststste");  // six pictures, each after one tick
}

TEST_F(MediaTest, PaddedPicturesKeepTheirPixelsAtTheirPitch) {
    const std::string path = testing::freshDir() + "/pad.mp4";
    auto v = testing::smallVideo(3);
    v.video.width = 40;
    v.video.height = 24;
    testing::writeVideo(path, v);
    // Must outlive the call to readPictures, which asks the same switch for the pitch it reads
    // with.
    ScopedFaults pad(kFaultPadPictures);
    auto r = openNv12(path);
    ASSERT_TRUE(r);
    const auto pics = readPictures(*r, 40, 24);
    ASSERT_EQ(pics.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // Both sides are rounded up to a multiple of 16: 40 becomes 48 and 24 becomes 32, so 2304
        // bytes come where a tight picture has 1440.
        EXPECT_EQ(pics[k].length, 48u * 32u * 3 / 2);
        EXPECT_EQ(pics[k].index, k);
    }
}

TEST_F(MediaTest, PicturesStateThePlanesTheirBuffersHold) {
    struct Case {
        const char* name;
        int w, h;
        uint32_t faults;
        // Bytes from one row to the next, the same for the luma and the interleaved chroma plane.
        int32_t pitch;
        // Rows the luma plane holds, padding included; the chroma plane starts right after them.
        uint32_t planeHeight;
    };
    // Wide rows change the pitch alone: 40 x 24 keeps its 24 rows. An odd height is still rounded
    // up to an even one there, 17 to 18, because chroma has half as many rows as luma.
    const Case cases[] = {
        {"even size: tight", 40, 24, kFaultNone, 40, 24},
        {"padded on request", 40, 24, kFaultPadPictures, 48, 32},
        {"rows at 64 bytes", 40, 24, kFaultWideRows, 64, 24},
        {"odd size: padded", 33, 17, kFaultNone, 48, 32},
        {"odd size, rows at 64 bytes", 33, 17, kFaultWideRows, 64, 18},
    };
    const std::string dir = testing::freshDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/planes" + std::to_string(c.w) + ".mp4";
        auto v = testing::smallVideo(2);
        v.video.width = c.w;
        v.video.height = c.h;
        testing::writeVideo(path, v);
        // Rebuilt for each case, so the switch of one row is gone before the next begins.
        ScopedFaults f(c.faults);
        auto r = openNv12(path);
        ASSERT_TRUE(r);
        std::shared_ptr<MediaSample> s;
        ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, &s), kOk);
        ASSERT_TRUE(s);
        const BufferPlanes& p = s->planes();
        EXPECT_EQ(p.planeCount, 2);
        EXPECT_EQ(p.offsets[0], 0u);
        // For the padded case this is 48 * 32 = 1536. A consumer finds the chroma by this offset
        // and not by the picture's height, which would give 48 * 24 = 1152 and point into the
        // padding.
        EXPECT_EQ(p.offsets[1], size_t(c.pitch) * c.planeHeight);
        EXPECT_EQ(p.strides[0], c.pitch);
        EXPECT_EQ(p.strides[1], c.pitch);
        // Chroma adds half of the luma plane: 1536 + 768 = 2304 for 48 x 32.
        EXPECT_EQ(s->totalLength(), size_t(c.pitch) * c.planeHeight * 3 / 2);
        EXPECT_EQ(testing::nv12Index(*s, c.w, c.h, c.pitch), 0) << "the picture lies at its stated pitch";
    }

    // BGRX: one plane of four bytes a pixel; padded rows lie below the picture.
    const std::string path = dir + "/bgrx.mp4";
    testing::writeVideo(path, testing::smallVideo(2));
    for (uint32_t faults : {uint32_t(kFaultNone), uint32_t(kFaultPadPictures)}) {
        SCOPED_TRACE(faults);
        ScopedFaults f(faults);
        SourceReaderOptions o;
        // BGRX is refused without this option.
        o.enableVideoProcessing = true;
        std::unique_ptr<SourceReader> r;
        ASSERT_EQ(createSourceReader(path, o, &r), kOk);
        ASSERT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::BGRX)), kOk);
        std::shared_ptr<MediaSample> s;
        ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, &s), kOk);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->planes().planeCount, 1);
        EXPECT_EQ(s->planes().offsets[0], 0u);
        // 256 bytes in both runs.
        EXPECT_EQ(s->planes().strides[0], 64 * 4);
    }
}

TEST_F(MediaTest, MissingFrameRateAndDurationsShowAsZero) {
    const std::string path = testing::freshDir() + "/plain.mp4";
    testing::writeVideo(path, testing::smallVideo(3));
    // The three switches are combined in one mask and take away the frame rate, the sample
    // durations and the file's duration.
    ScopedFaults f(kFaultNoFrameRate | kFaultNoSampleDurations | kFaultNoDuration);
    auto r = openNv12(path);
    ASSERT_TRUE(r);
    MediaType t;
    ASSERT_EQ(r->getNativeMediaType(kFirstVideoStream, 0, &t), kOk);
    EXPECT_FALSE(t.hasFrameRate());
    int64_t d = 0;
    // A missing file duration is told by an error code, while a missing sample duration is the
    // plain value 0, so callers must handle the two differently.
    EXPECT_EQ(r->getDuration(&d), kAttributeNotFound);
    const auto pics = readPictures(*r, 64, 48);
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[1].duration, 0);
}

// BT.601 limited range to full-range RGB, as a player shows the synthetic pictures.
void expectedBgr(const synth::Yuv& p, int* b, int* g, int* r) {
    // Luma 16 is black and 235 is white; 1.164 stretches that range, as 219 * 1.164 is about 255.
    // Chroma is centred on 128, so a grey pixel gets the same value in all three channels.
    const double y = 1.164 * (p.y - 16), u = p.u - 128.0, v = p.v - 128.0;
    // Limits before rounding, since saturated chroma can take a channel below 0 or above 255.
    auto clamp = [](double x) { return int(std::lround(std::fmin(255, std::fmax(0, x)))); };
    *r = clamp(y + 1.596 * v);
    *g = clamp(y - 0.813 * v - 0.391 * u);
    *b = clamp(y + 2.018 * u);
}

TEST_F(MediaTest, DecodedPicturesComeByReferenceAtTheirOwnSizeWithoutProcessing) {
    const std::string path = testing::freshDir() + "/own.mp4";
    testing::writeVideo(path, testing::smallVideo(6));
    std::unique_ptr<SourceReader> r;
    ASSERT_EQ(createSourceReader(path, {}, &r), kOk);
    // Pictures handed out by reference cannot be scaled, so a request for another size than the
    // file's 64 x 48 must be refused.
    MediaType resized = videoOutputType(Subtype::Picture420);
    resized.frameWidth = 32;
    resized.frameHeight = 24;
    EXPECT_EQ(r->setCurrentMediaType(kFirstVideoStream, resized), kTypeNotSupported);
    // The refusal before must leave the reader usable: the same type without a size is accepted.
    ASSERT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::Picture420)), kOk);
    MediaType current;
    ASSERT_EQ(r->getCurrentMediaType(kFirstVideoStream, &current), kOk);
    EXPECT_EQ(current.subtype, Subtype::Picture420);
    EXPECT_EQ(current.frameWidth, 64u);
    for (int k = 0; k < 6; ++k) {
        std::shared_ptr<MediaSample> s;
        uint32_t flags = 0;
        ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &s), kOk);
        ASSERT_TRUE(s && s->picture()) << "frame " << k;
        // The sample carries the picture itself and no byte buffers, so code that asks for a
        // contiguous buffer has to take the other path.
        EXPECT_EQ(s->bufferCount(), 0u);
        const Picture420& p = *s->picture();
        EXPECT_EQ(p.layout(), PictureLayout::I420);
        EXPECT_EQ(p.width(), 64);
        EXPECT_EQ(p.height(), 48);
        // The same address as the decoder frame's plane shows that the pixels were not copied.
        EXPECT_EQ(p.plane(0), p.avFrame()->data[0]);
        EXPECT_EQ(synth::readFrameIndex(p.plane(0), p.stride(0), 64, 48), k);
        // Compared exactly: frame 1 is 333,333 and frame 2 is 666,667, so each time is rounded by
        // itself. Adding up a rounded period would give 666,666.
        EXPECT_EQ(s->time(), std::llround(k * 1e7 / 30));
    }
}

TEST_F(MediaTest, BgrxOutputNeedsProcessingAndShowsThePictureUpright) {
    const std::string path = testing::freshDir() + "/rgb.mp4";
    testing::writeVideo(path, testing::smallVideo(12));
    {
        std::unique_ptr<SourceReader> r;
        ASSERT_EQ(createSourceReader(path, {}, &r), kOk);
        // The same request succeeds below, where the option is set.
        EXPECT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::BGRX)), kTypeNotSupported);
    }
    SourceReaderOptions o;
    o.enableVideoProcessing = true;
    std::unique_ptr<SourceReader> r;
    ASSERT_EQ(createSourceReader(path, o, &r), kOk);
    ASSERT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::BGRX)), kOk);
    // Frame 7 lies inside the first group, whose key frame is frame 0.
    ASSERT_EQ(r->setCurrentPosition(secondsToHns(7 / 30.0f)), kOk);
    std::shared_ptr<MediaSample> s;
    uint32_t flags = 0;
    ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &s), kOk);
    ASSERT_TRUE(s);
    // 12,288 bytes: four a pixel, with no padding between rows.
    EXPECT_EQ(s->totalLength(), 64u * 48u * 4u);
    std::shared_ptr<MediaBuffer> b;
    ASSERT_EQ(s->convertToContiguousBuffer(&b), kOk);
    // The key frame at or before 7/30 s is frame 0; check the centre of every cell.
    for (int row = 0; row < synth::kCodeRows; ++row) {
        for (int col = 0; col < synth::kCodeColumns; ++col) {
            // The middle of the cell in integer arithmetic: column 0 gives half a cell width. The
            // middle keeps the sample away from cell borders, where scaled chroma mixes
            // neighbouring colours.
            const int x = (2 * col + 1) * 64 / (2 * synth::kCodeColumns);
            const int y = (2 * row + 1) * 48 / (2 * synth::kCodeRows);
            int eb, eg, er;
            expectedBgr(synth::frameIndexPixel(0, x, y, 64, 48), &eb, &eg, &er);
            // Row 0 is the top row. A picture stored bottom-up would put other cells here and fail
            // the comparison.
            const uint8_t* px = b->data() + (size_t(y) * 64 + x) * 4;
            SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
            // The bytes lie in the order blue, green, red; the fourth is not checked. The
            // tolerance of 12 levels allows for losses in coding and conversion.
            EXPECT_NEAR(px[0], eb, 12);
            EXPECT_NEAR(px[1], eg, 12);
            EXPECT_NEAR(px[2], er, 12);
        }
    }
}

// The file name is fixed, so a directory holds one such file at a time.
std::string writeSound(const std::string& dir, double seconds, int rate = 48000, int channels = 2) {
    const std::string path = dir + "/sound.mp4";
    // The length is set through the picture count at 30 frames a second: 1.0 s makes 30 pictures
    // and 0.5 s makes 15.
    auto v = testing::smallVideo(int(seconds * 30));
    synth::SoundTrack s;
    s.sampleRate = rate;
    s.channels = channels;
    v.sound = s;
    testing::writeVideo(path, v);
    return path;
}

struct PcmRun {
    size_t bytes = 0;
    // Start times of the first and the last sample, in 100 ns units; -1 means that no sample came.
    int64_t first = -1, last = -1;
    bool continuous = true;
};

// Reads sound to the end and sums it up. A failed read ends the run just as the end does, so
// callers check the byte count to know that sound came.
PcmRun readPcm(SourceReader& r, uint32_t blockAlign, uint32_t rate) {
    PcmRun run;
    // Where the next sample should start; -1 until one has been read. At 8000 Hz one PCM sample is
    // 1250 units, so a step of up to 1251 still counts as continuous.
    int64_t expectedNext = -1;
    for (int guard = 0; guard < 100000; ++guard) {
        uint32_t flags = 0;
        std::shared_ptr<MediaSample> s;
        if (failed(r.readSample(kFirstAudioStream, 0, nullptr, &flags, nullptr, &s))) break;
        if (flags & kEndOfStream) break;
        // A read may bring neither a sample nor the end; the loop's bound keeps this from going on
        // for ever.
        if (!s) continue;
        EXPECT_EQ(s->totalLength() % blockAlign, 0u);
        if (run.first < 0) run.first = s->time();
        // Consecutive samples follow each other to within one PCM sample.
        if (expectedNext >= 0 && std::llabs(s->time() - expectedNext) > 1e7 / rate + 1) run.continuous = false;
        // The duration must follow from the byte count: 1024 stereo samples at 48,000 Hz are 4096
        // bytes and 213,333 units.
        EXPECT_EQ(s->duration(), std::llround(double(s->totalLength() / blockAlign) * 1e7 / rate));
        expectedNext = s->time() + s->duration();
        run.last = s->time();
        run.bytes += s->totalLength();
    }
    return run;
}

TEST_F(MediaTest, SoundComesAsPcmAtTheRequestedRateOrItsOwn) {
    const std::string path = writeSound(testing::freshDir(), 1.0);
    struct Case {
        // Zero asks for the file's own value, here 48,000 Hz and two channels.
        uint32_t rate, channels;
        uint32_t expectRate, expectChannels;
    };
    // The last case mixes the two: a rate of its own choice with the file's channel count.
    const Case cases[] = {{8000, 1, 8000, 1}, {0, 0, 48000, 2}, {44100, 2, 44100, 2}, {16000, 0, 16000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
        std::unique_ptr<SourceReader> r;
        ASSERT_EQ(createSourceReader(path, {}, &r), kOk);
        ASSERT_EQ(r->setStreamSelection(kAllStreams, false), kOk);
        ASSERT_EQ(r->setStreamSelection(kFirstAudioStream, true), kOk);
        ASSERT_EQ(r->setCurrentMediaType(kFirstAudioStream, pcmOutputType(c.rate, c.channels)), kOk);
        MediaType t;
        ASSERT_EQ(r->getCurrentMediaType(kFirstAudioStream, &t), kOk);
        EXPECT_EQ(t.subtype, Subtype::PCM);
        EXPECT_EQ(t.samplesPerSecond, c.expectRate);
        EXPECT_EQ(t.channels, c.expectChannels);
        EXPECT_EQ(t.bitsPerSample, 16u);
        // Two bytes for each channel, so 2 for mono and 4 for stereo.
        EXPECT_EQ(t.blockAlignment, 2 * c.expectChannels);
        EXPECT_EQ(t.avgBytesPerSecond, c.expectRate * 2 * c.expectChannels);
        const PcmRun run = readPcm(*r, t.blockAlignment, t.samplesPerSecond);
        EXPECT_TRUE(run.continuous);
        EXPECT_NEAR(double(run.first), 0.0, 1e7 * 0.03);
        // One second of sound, to within an AAC frame.
        EXPECT_NEAR(double(run.bytes) / t.avgBytesPerSecond, 1.0, 0.03);
    }
}

TEST_F(MediaTest, ASoundFormatChangeIsResampledToTheNegotiatedFormat) {
    const std::string path = testing::freshDir() + "/sound.ts";
    // Two stretches of 0.6 s, the first 48,000 Hz mono and the second 32,000 Hz stereo, so that
    // both the rate and the channel count change in mid-stream.
    ASSERT_EQ(testing::writeSoundFormatChanges(path, {{48000, 1, 0.6}, {32000, 2, 0.6}}), "");
    std::unique_ptr<SourceReader> r;
    ASSERT_EQ(createSourceReader(path, {}, &r), kOk);
    ASSERT_EQ(r->setCurrentMediaType(kFirstAudioStream, pcmOutputType(8000, 1)), kOk);
    std::vector<int16_t> pcm;
    int64_t firstTime = -1, expectedNext = -1, worstGap = 0;
    for (;;) {
        uint32_t flags = 0;
        std::shared_ptr<MediaSample> s;
        ASSERT_EQ(r->readSample(kFirstAudioStream, 0, nullptr, &flags, nullptr, &s), kOk);
        EXPECT_FALSE(flags & kCurrentTypeChanged);
        if (flags & kEndOfStream) break;
        ASSERT_TRUE(s);
        if (firstTime < 0) firstTime = s->time();
        if (expectedNext >= 0) worstGap = std::max<int64_t>(worstGap, std::llabs(s->time() - expectedNext));
        expectedNext = s->time() + s->duration();
        std::shared_ptr<MediaBuffer> b;
        ASSERT_EQ(s->convertToContiguousBuffer(&b), kOk);
        const auto* v = reinterpret_cast<const int16_t*>(b->data());
        // The format is 16-bit mono, so half the byte count is the number of samples.
        pcm.insert(pcm.end(), v, v + b->currentLength() / 2);
    }
    // Asked after the whole file has been read, so it shows that the switch left the negotiated
    // type alone.
    MediaType t;
    ASSERT_EQ(r->getCurrentMediaType(kFirstAudioStream, &t), kOk);
    EXPECT_EQ(t.samplesPerSecond, 8000u);
    EXPECT_EQ(t.channels, 1u);
    // 1.2 s at 8000 Hz, to within a few AAC frames. Times follow the file's own, which jump
    // at the switch by the second encoder's start-up delay (about two AAC frames) and nowhere
    // else.
    EXPECT_NEAR(double(pcm.size()) / 8000, 1.2, 0.06);
    // 70 ms. Two AAC frames at 32,000 Hz are 64 ms, so the expected jump passes and a larger gap
    // does not.
    EXPECT_LT(worstGap, 700'000);
    // The tone keeps its pitch on both sides of the switch: 440 Hz is 880 crossings a second.
    auto crossings = [&](size_t from, size_t to) {
        int n = 0;
        // Counts sign changes between neighbours; a sine has two in each period.
        for (size_t i = from + 1; i < to; ++i) n += (pcm[i - 1] < 0) != (pcm[i] < 0);
        return n;
    };
    const size_t q = 8000 / 10;  // 0.1 s, away from the ends and the switch
    // Samples 1600 to 4000, 0.2 to 0.5 s, lie before the switch at 0.6 s; 264 crossings are
    // expected. The line below takes 0.7 to 1.0 s, after it. Sound resampled from the wrong rate
    // would change the count.
    EXPECT_NEAR(crossings(2 * q, 5 * q), 0.3 * 880, 6);
    EXPECT_NEAR(crossings(7 * q, 10 * q), 0.3 * 880, 6);
    // And the level: amplitude 0.5 stays about half of full scale after the mix to mono.
    int16_t peak = 0;
    for (size_t i = 7 * q; i < 10 * q; ++i) peak = std::max<int16_t>(peak, std::abs(pcm[i]));
    // Half of 32,768 is 16,384. Adding the two channels without halving would come out near full
    // scale.
    EXPECT_NEAR(peak, 16384, 2500);
}

TEST_F(MediaTest, RefusedConversionLeavesTheNativeFormat) {
    const std::string path = writeSound(testing::freshDir(), 0.5);
    ScopedFaults refuse(kFaultRefuseAudioConversion);
    std::unique_ptr<SourceReader> r;
    ASSERT_EQ(createSourceReader(path, {}, &r), kOk);
    EXPECT_EQ(r->setCurrentMediaType(kFirstAudioStream, pcmOutputType(8000, 1)), kTypeNotSupported);
    // A change of the channel count alone is a conversion too, even at the file's own rate.
    EXPECT_EQ(r->setCurrentMediaType(kFirstAudioStream, pcmOutputType(48000, 1)), kTypeNotSupported);
    // Without arguments the file's own rate and channels are asked for, which is decoding without
    // conversion.
    ASSERT_EQ(r->setCurrentMediaType(kFirstAudioStream, pcmOutputType()), kOk);
    MediaType t;
    ASSERT_EQ(r->getCurrentMediaType(kFirstAudioStream, &t), kOk);
    EXPECT_EQ(t.samplesPerSecond, 48000u);
    // The two refusals must not have spoiled the reader: sound still comes.
    EXPECT_GT(readPcm(*r, t.blockAlignment, 48000).bytes, 0u);
}

TEST_F(MediaTest, CompressedSoundComesAsStoredWithItsConfiguration) {
    const std::string path = writeSound(testing::freshDir(), 0.5, 44100, 2);
    std::unique_ptr<SourceReader> r;
    ASSERT_EQ(createSourceReader(path, {}, &r), kOk);
    ASSERT_EQ(r->setStreamSelection(kAllStreams, false), kOk);
    ASSERT_EQ(r->setStreamSelection(kFirstAudioStream, true), kOk);
    MediaType t;
    // No output type has been set, so the current type is the stored, compressed one.
    ASSERT_EQ(r->getCurrentMediaType(kFirstAudioStream, &t), kOk);
    EXPECT_EQ(t.subtype, Subtype::AAC);
    EXPECT_EQ(t.samplesPerSecond, 44100u);
    EXPECT_EQ(t.channels, 2u);
    EXPECT_TRUE(t.hasFlag(kCompressed));
    EXPECT_FALSE(t.userData.empty());  // the AudioSpecificConfig
    int packets = 0, wholeFrames = 0;
    // Lower than any possible time, so the first packet passes the comparison even if its time is
    // negative.
    int64_t last = INT64_MIN;
    for (;;) {
        uint32_t flags = 0;
        std::shared_ptr<MediaSample> s;
        ASSERT_EQ(r->readSample(kFirstAudioStream, 0, nullptr, &flags, nullptr, &s), kOk);
        if (flags & kEndOfStream) break;
        ASSERT_TRUE(s);
        EXPECT_GT(s->time(), last);
        // Whole AAC frames, except where the container trims the first or the last.
        EXPECT_LE(double(s->duration()), 1024 * 1e7 / 44100 + 2);
        if (std::fabs(double(s->duration()) - 1024 * 1e7 / 44100) <= 2) ++wholeFrames;
        EXPECT_GT(s->totalLength(), 0u);
        last = s->time();
        ++packets;
    }
    // 22,050 samples make about 21.5 packets; three either way cover the encoder's padding at the
    // ends.
    EXPECT_NEAR(packets, 0.5 * 44100 / 1024, 3);
    EXPECT_GE(wholeFrames, packets - 2);
}

// Records completions the way a decoder does: store, then signal.
class Completions final : public SourceReaderCallback {
public:
    int32_t AddRef() { return count_.increment(); }
    // Counts down without deleting anything, since a delete would be wrong for an object on the
    // stack.
    int32_t Release() { return count_.decrement(); }  // lives on the test's stack
    MediaResult OnReadSample(MediaResult status, uint32_t, uint32_t flags, int64_t ts,
                             std::shared_ptr<MediaSample> sample) override {
        // These plain fields are written on the reader's thread without a lock. The test reads
        // them after waiting on done_, or after seeing calls_ rise, and both come after the
        // writes.
        status_ = status;
        flags_ = flags;
        time_ = ts;
        sample_ = std::move(sample);
        thread_ = std::this_thread::get_id();
        ++calls_;
        // Must stay last: a test woken earlier could read the values of the previous completion.
        done_.set();
        return kOk;
    }
    // Signals the same event as a read, so a test that waits must know which of the two it has
    // asked for and look at the matching counter.
    MediaResult OnFlush(uint32_t) override {
        ++flushes_;
        done_.set();
        return kOk;
    }
    MediaResult OnEvent(uint32_t, uint32_t) override { return kOk; }

    // One successful wait uses up the signal, and several signals before a wait count as one.
    // Tests that issue many requests at once therefore count calls_ instead.
    AutoResetEvent done_;
    MediaResult status_ = kOk;
    uint32_t flags_ = 0;
    int64_t time_ = 0;
    // Keeps the last delivered sample alive until the next completion replaces it.
    std::shared_ptr<MediaSample> sample_;
    std::thread::id thread_;
    // Atomic because tests read it while completions may still be arriving.
    std::atomic<int> calls_{0};
    std::atomic<int> flushes_{0};
    // Starts at 1 for the test's own hold, so any other value shows a reference taken by the
    // reader.
    RefCount count_{1};
};

TEST_F(MediaTest, AsynchronousReadsCompleteOnTheReadersThreadOncePerRequest) {
    const std::string path = testing::freshDir() + "/async.mp4";
    testing::writeVideo(path, testing::smallVideo(15));
    // Declared outside the block, so it is still there when the reader is destroyed at the block's
    // end.
    Completions cb;
    {
        SourceReaderOptions o;
        o.callback = &cb;
        auto r = openNv12(path, o);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->asynchronous());
        // No reference: the callback outlives the reader, which ends its calls when destroyed.
        EXPECT_EQ(cb.count_.value(), 1);
        int64_t out = 0;
        // Results come through the callback in this mode, so a request that passes an out pointer
        // is refused and leads to no completion.
        EXPECT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, &out, nullptr), kInvalidArgument);
        for (int k = 0; k < 15; ++k) {
            ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, nullptr), kOk);
            // Waiting after each request keeps one completion from overwriting the fields of
            // another before they are checked.
            ASSERT_TRUE(cb.done_.waitFor(10s));
            ASSERT_TRUE(cb.sample_);
            EXPECT_NE(cb.thread_, std::this_thread::get_id());
            EXPECT_EQ(testing::nv12Index(*cb.sample_, 64, 48, 64), k);
        }
        ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, nullptr), kOk);
        ASSERT_TRUE(cb.done_.waitFor(10s));
        EXPECT_TRUE(cb.flags_ & kEndOfStream);
        EXPECT_EQ(cb.sample_, nullptr);
        // 15 pictures and the end; the request refused for its out pointer is not among them.
        EXPECT_EQ(cb.calls_.load(), 16);

        // Positioning between requests starts again at the key frame at or before.
        ASSERT_EQ(r->setCurrentPosition(secondsToHns(12 / 30.0f)), kOk);
        for (int k : {10, 11}) {
            ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, nullptr), kOk);
            ASSERT_TRUE(cb.done_.waitFor(10s));
            ASSERT_TRUE(cb.sample_);
            EXPECT_EQ(testing::nv12Index(*cb.sample_, 64, 48, 64), k);
        }

        // A refused request gets no completion.
        {
            ScopedFaults refuse(kFaultRefuseReads);
            EXPECT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, nullptr), kRefused);
            // A completion that came in spite of the refusal would set the event within this short
            // wait.
            EXPECT_FALSE(cb.done_.waitFor(50ms));
        }
        ASSERT_EQ(r->flush(kFirstVideoStream), kOk);
        ASSERT_TRUE(cb.done_.waitFor(10s));
        EXPECT_EQ(cb.flushes_.load(), 1);
        // The 16 from before and the two after the move; neither the refused request nor the flush
        // adds one.
        EXPECT_EQ(cb.calls_.load(), 18);
    }
    EXPECT_EQ(cb.count_.value(), 1);
}

TEST_F(MediaTest, PositioningWhileARequestIsPendingIsRefused) {
    const std::string path = testing::freshDir() + "/pending.mp4";
    testing::writeVideo(path, testing::smallVideo(60));
    Completions cb;
    SourceReaderOptions o;
    o.callback = &cb;
    auto r = openNv12(path, o);
    ASSERT_TRUE(r);
    // Several requests at once: they complete in order, one each.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, nullptr), kOk);
    // Taken before the call. A count taken afterwards could include completions that came later
    // and would say nothing about what was pending during the call.
    const int before = cb.calls_.load();
    const MediaResult during = r->setCurrentPosition(0);
    // With at most one completion seen, the third request was certainly still waiting
    // (the worker completes them one after another), so the position was refused.
    if (before < 2) {
        EXPECT_EQ(during, kInvalidRequest);
    }
    // Completions may come faster than the event is waited for; count them instead.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (cb.calls_.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(cb.calls_.load(), 3);
    // The last completion belongs to the third picture. Reading the sample is in order here
    // because calls_ is raised after sample_ is stored.
    EXPECT_EQ(testing::nv12Index(*cb.sample_, 64, 48, 64), 2);
    // With no request left waiting, the same call succeeds.
    EXPECT_EQ(r->setCurrentPosition(0), kOk);
}

TEST_F(MediaTest, PlaylistsAndOtherContainersOfNamesAreRefused) {
    const std::string dir = testing::freshDir();
    // The file the lists name exists and is valid, so a refusal is due to the list itself and not
    // to a missing entry.
    testing::writeVideo(dir + "/inner.mp4", testing::smallVideo(3));
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"list.mp4", "ffconcat version 1.0\nfile inner.mp4\n"},
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ninner.mp4\n#EXT-X-ENDLIST\n"},
        {"notes.txt", "This is a text file, not a video.\nIt has two lines.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the reader opens it.
        std::ofstream(path) << c.text;
        std::unique_ptr<SourceReader> r;
        EXPECT_TRUE(failed(createSourceReader(path, {}, &r)));
        EXPECT_EQ(r, nullptr);
    }
    // A protocol prefix in a plain path is part of the file's name.
    std::unique_ptr<SourceReader> r;
    // ENOENT shows that the whole string was looked up as a file name; had the prefix been obeyed,
    // the existing inner file would have opened.
    EXPECT_EQ(createSourceReader("concat:" + dir + "/inner.mp4|" + dir + "/inner.mp4", {}, &r),
              fromErrno(ENOENT));
    EXPECT_EQ(createSourceReader("subfile,,start,0,end,0,,:" + dir + "/inner.mp4", {}, &r), fromErrno(ENOENT));
    // A URL goes through its own scheme only.
    EXPECT_EQ(createSourceReader("file://" + dir + "/inner.mp4", {}, &r), kOk);
    // An unknown scheme has its own code, so a caller can tell it from a missing file.
    EXPECT_EQ(createSourceReader("nosuchscheme://" + dir + "/inner.mp4", {}, &r), kProtocolNotAllowed);
}

TEST_F(MediaTest, BrokenInputsFailToOpenOrEndCleanly) {
    const std::string dir = testing::freshDir();
    struct Case {
        const char* name;
        synth::BrokenKind kind;
        // Whether creating the reader succeeds; damage to the data alone does not prevent it.
        bool opens;
        // False with opens true is the file that holds sound alone.
        bool hasVideo;
    };
    const Case cases[] = {
        {"empty.mp4", synth::BrokenKind::Empty, false, false},
        {"text.mp4", synth::BrokenKind::Text, false, false},
        {"cut.mp4", synth::BrokenKind::TruncatedMp4, false, false},
        {"cutindexfirst.mp4", synth::BrokenKind::TruncatedIndexFirstMp4, true, true},
        {"corrupt.mp4", synth::BrokenKind::CorruptPackets, true, true},
        {"audioonly.mp4", synth::BrokenKind::AudioOnly, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        const synth::Status s = synth::writeBrokenFile(path, c.kind, 30);
        ASSERT_TRUE(s.ok()) << s.error();
        std::unique_ptr<SourceReader> r;
        const MediaResult open = createSourceReader(path, {}, &r);
        ASSERT_EQ(succeeded(open), c.opens) << describe(open);
        if (!c.opens) continue;
        bool selected = false;
        const MediaResult sel = r->getStreamSelection(kFirstVideoStream, &selected);
        ASSERT_EQ(succeeded(sel), c.hasVideo);
        if (!c.hasVideo) {
            // The missing stream is told by the stream number's own error, both when asking for
            // its selection and when setting a type.
            EXPECT_EQ(sel, kInvalidStreamNumber);
            EXPECT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::NV12)),
                      kInvalidStreamNumber);
            continue;
        }
        ASSERT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::NV12)), kOk);
        // Reading ends, with fewer pictures than were written where data is missing.
        const auto pics = readPictures(*r, 64, 64);
        // Damaged pictures may be lost, so the count has only bounds. readPictures also expects
        // each read to succeed, so the damage shows as fewer pictures and not as a failed read.
        EXPECT_LE(pics.size(), 30u);
        EXPECT_GT(pics.size(), 0u);
        if (!pics.empty()) {
            EXPECT_EQ(pics[0].index, 0);
        }
    }
}

// A loopback HTTP server that answers one request with the start of a response and then
// sends nothing more until it is told to stop (or 20 s have passed).
class StallingServer {
public:
    // Binds to port 0, so the system picks a free port and tests running side by side do not
    // collide; getsockname then tells which one it was.
    StallingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // Started last, because serve reads the socket from its first line on.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the signal ends the wait in serve, the join waits until the thread has
    // finished with the listening socket, and then that socket is closed.
    ~StallingServer() {
        stop_.set();
        thread_.join();
        ::close(fd_);
    }
    std::string url(const char* name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

private:
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        // Gives up after 20 s without a connection, so the thread cannot wait for ever when no
        // client comes.
        if (::poll(&p, 1, 20000) <= 0) return;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char request[4096];
        (void)::recv(c, request, sizeof request, 0);
        // A length of 1,000,000 is promised and no body follows, so the client has good reason to
        // wait. The terminating zero of the array is not sent, and MSG_NOSIGNAL keeps a client
        // that has already gone from ending the process by a signal.
        const char head[] =
            "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 1000000\r\n\r\n";
        (void)::send(c, head, sizeof head - 1, MSG_NOSIGNAL);
        // Holds the connection open. Closing it here would look to the client like the end of the
        // data and not like a stall.
        stop_.waitFor(20000ms);
        ::close(c);
    }
    int fd_ = -1;
    int port_ = 0;
    AutoResetEvent stop_;
    std::thread thread_;
};

// A network input that stops sending must not hold the reader (and the host thread that
// waits on it) for ever: the read gives up after the reader's network time-out.
TEST_F(MediaTest, ANetworkInputThatStallsTimesOut) {
    StallingServer server;
    SourceReaderOptions options;
    // Far below the server's 20 s, so the time-out seen is the reader's own and not a closed
    // connection.
    options.networkTimeoutMs = 300;
    std::unique_ptr<SourceReader> reader;
    // Opening already needs data from the file, so the time-out comes from the creation and no
    // reader is returned.
    EXPECT_EQ(createSourceReader(server.url("stall.mp4"), options, &reader), fromErrno(ETIMEDOUT));
    EXPECT_EQ(reader, nullptr);
}

// Uses TEST and not the fixture, since the fixture would start the layer before the first check.
TEST(MediaLayer, ReadersNeedAStartedLayerAndWellFormedPaths) {
    const std::string dir = testing::freshDir();
    const std::string path = dir + "/ok.mp4";
    testing::writeVideo(path, testing::smallVideo(2));
    std::unique_ptr<SourceReader> r;
    // Needs the starts and stops of earlier tests in the process to be balanced.
    ASSERT_FALSE(platformStarted());
    EXPECT_EQ(createSourceReader(path, {}, &r), kNotStarted);
    ASSERT_EQ(startPlatform(), kOk);
    // Starts are counted, so each needs its own stop: after two starts and one stop the layer is
    // still up.
    ASSERT_EQ(startPlatform(), kOk);  // a second start is no failure
    stopPlatform();
    EXPECT_TRUE(platformStarted());   // one start is still in force
    // 0xd800 is the first half of a surrogate pair, and the letter after it is no second half, so
    // the text is not valid UTF-16.
    const char16_t bad[] = {u'/', u't', 0xd800, u'x', 0};
    EXPECT_EQ(createSourceReader(bad, {}, &r), kInvalidPath);
    // An empty path is an invalid argument, told apart from a badly formed path and from a missing
    // file.
    EXPECT_EQ(createSourceReader(std::string(), {}, &r), kInvalidArgument);
    EXPECT_EQ(createSourceReader(dir + "/missing.mp4", {}, &r), fromErrno(ENOENT));
    const auto wide = utf8ToUtf16(path);
    ASSERT_TRUE(wide);
    EXPECT_EQ(createSourceReader(wide->c_str(), {}, &r), kOk);
    EXPECT_TRUE(r);
    // The reader is still alive here; whether the layer counts as started depends on the starts
    // and stops.
    stopPlatform();
    EXPECT_FALSE(platformStarted());
    stopPlatform();  // without a start: nothing happens
    EXPECT_FALSE(platformStarted());
}

}  // namespace
}  // namespace vellara::media

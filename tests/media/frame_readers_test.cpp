// The frame reader exports: decoded pictures in the decoder's own memory, in order with their
// times, across containers, odd sizes, B-frames and size changes; positioning; pictures that
// outlive later reads and the readers; slots read on several threads at once; bad calls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "api/VellaraEngine.h"
#include "api/picture_hold.h"
#include "media/decode/frame_readers.h"
#include "media/platform/fault_injection.h"
#include "media/platform/platform.h"
#include "synth/frame_index_code.h"
#include "tests/media/media_test_support.h"
#include "tests/media/size_change_writer.h"

namespace vellara::media::testing {
// Cases print as their names.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
}  // namespace vellara::media::testing

namespace {

using vellara::media::testing::FileCase;
using vellara::media::testing::freshDir;
using vellara::media::testing::videoFor;
namespace synth = vellara::synth;

// Widens byte by byte with no UTF-8 decoding, so a path with other characters would name a
// different file. The result of `u16(path).c_str()` lasts until the end of the full expression: it
// may go straight into a call, but must not be kept.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // ASCII paths

// The index the picture shows, read from its luma plane.
int indexOf(const VellaraPicture& p) {
    return synth::readFrameIndex(p.planes[0], p.strides[0], p.width, p.height);
}

// True when every plane of the picture lies inside one of the buffers of the decoded frame
// behind it: the picture is the decoder's memory, not a copy.
bool planesInsideTheDecodedFrame(const VellaraPicture& p) {
    // A picture without a hold has no decoded frame to compare with, so it counts as a failure
    // rather than as a copy.
    const vellara::api::PictureHold* hold = vellara::api::holdOf(&p);
    if (!hold || !hold->picture) return false;
    const AVFrame* f = hold->picture->avFrame();
    // NV12 keeps its two chroma channels interleaved in one plane, so it has two planes where I420
    // has three.
    const int planes = p.format == VELLARA_PICTURE_NV12 ? 2 : 3;
    for (int i = 0; i < planes; ++i) {
        bool inside = false;
        // Planes may share one buffer or have one each, depending on the decoder, so a match in
        // any buffer will do. Unused entries of `buf` are null and are passed over.
        for (const AVBufferRef* b : f->buf)
            if (b && p.planes[i] >= b->data && p.planes[i] < b->data + b->size) inside = true;
        if (!inside) return false;
    }
    return true;
}

// Writes `frames` frame-index pictures as full-range JPEG pictures (YUVJ420P, the luma codes
// of the frame-index cells stored as they are, so that a full-range reading of them is
// brighter than a video-range one) in an AVI at 30/1. Empty on success, else what failed.
std::string writeFullRangeVideo(const std::string& path, int width, int height, int frames) {
    // From here on a failure is recorded in `error` instead of returned. The later stages are
    // skipped while it is set, and every path reaches the frees at the end.
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0) return "no avi muxer";
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVStream* st = avformat_new_stream(out, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::string error;
    if (!c || !st || !pkt || !frame) error = "cannot set up the encoder";
    if (error.empty()) {
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUVJ420P;
        c->color_range = AVCOL_RANGE_JPEG;
        c->time_base = {1, 30};
        // With this flag the encoder takes its quality from `global_quality`, which is in lambda
        // units, hence the FF_QP2LAMBDA factor on a quantiser of 2. Such a fine quantiser keeps
        // the JPEG loss small enough for the comparison of luma values in the test.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
        if (avcodec_open2(c, codec, nullptr) < 0) error = "cannot open the encoder";
    }
    if (error.empty()) {
        // Copied after the encoder is open, because opening may fill in parameters the muxer
        // needs, and before the header is written from them.
        avcodec_parameters_from_context(st->codecpar, c);
        st->time_base = c->time_base;
        if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
            error = "cannot start the file";
    }
    // Runs one pass more than there are pictures. For 6 frames, passes 0 to 5 draw and encode, and
    // pass 6 sends the null frame that makes the encoder give out what it still holds.
    for (int k = 0; error.empty() && k <= frames; ++k) {
        const bool flush = k == frames;
        if (!flush) {
            // Set anew on each pass, since av_frame_unref below resets the frame's fields, and
            // av_frame_get_buffer needs the format and size to allocate the planes.
            frame->format = c->pix_fmt;
            frame->width = width;
            frame->height = height;
            frame->color_range = AVCOL_RANGE_JPEG;
            av_frame_get_buffer(frame, 0);
            synth::YuvPlanes p;
            p.width = width;
            p.height = height;
            for (int i = 0; i < 3; ++i) {
                p.data[i] = frame->data[i];
                p.stride[i] = frame->linesize[i];
            }
            synth::drawFrameIndex(k, p);
            frame->pts = k;
        }
        avcodec_send_frame(c, flush ? nullptr : frame);
        // The encoder keeps its own reference to what it still needs, so this drops ours and
        // leaves the frame blank for the next pass. On the flush pass the frame is already blank.
        av_frame_unref(frame);
        // Ends when the encoder wants another picture or, after the flush, when it has nothing
        // left.
        while (avcodec_receive_packet(c, pkt) == 0) {
            // The muxer may have replaced the stream's time base while writing the header, so the
            // encoder's times are converted to the one now in force.
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(out, pkt);
        }
    }
    // A trailer may be written only after a header that succeeded, which an empty `error`
    // guarantees here. It must also come before the file is closed below.
    if (error.empty()) av_write_trailer(out);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    // The file was opened by avio_open and not by the muxer, so freeing the context would not
    // close it.
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return error;
}

// Runs each test between startDecoder and closeDecoder. The exports work on one pool shared by the
// process, so whatever a test leaves in it has to be gone before the next begins.
class FrameReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth::quietLibavLog();
        ASSERT_EQ(startDecoder(), 0);
    }
    // Readers go before the decoder layer they read through. This also runs after a failed
    // assertion, and a test that has already deleted its readers loses nothing by the second call.
    void TearDown() override {
        deleteFrameReaders();
        closeDecoder();
    }
    std::string writeCase(const FileCase& c, int frames, int gop = 10) {
        const std::string path = freshDir() + "/" + c.name + c.ext;
        synth::FrameIndexVideo v = videoFor(c, frames);
        // Replaces whatever key-frame spacing videoFor chose. The seek test depends on this: with
        // 10, its 40 frames have key frames at 0, 10, 20 and 30.
        v.video.gopSize = gop;
        vellara::media::testing::writeVideo(path, v);
        return path;
    }
};

class FrameReaderFiles : public FrameReadersTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FrameReaderFiles, EveryFrameComesInOrderWithItsTimeThenTheEnd) {
    const FileCase& c = GetParam();
    // Long enough to pass two key-frame intervals of 10. In the case that starts at 0.5 s with 25
    // frames a second, the duration expected below is 24 / 25 + 0.5 = 1.46 s.
    constexpr int kFrames = 24;
    const std::string path = writeCase(c, kFrames);
    // The same description the file was written from, so that synth::frameTime can tell where each
    // of its frames lies.
    synth::VideoTrack track = videoFor(c, kFrames).video;
    const double start = vellara::media::testing::containerStart(path);

    // Two slots, with the file in the second, so that slot 0 exists but stays unopened for the
    // check further down.
    initFrameReaders(2);
    ASSERT_EQ(openFrameReader(u16(path).c_str(), 1), 0);
    VellaraVideoInfo info{};
    ASSERT_EQ(getFrameReaderInfo(1, &info), 1);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.rateNumerator, c.rateNum);
    EXPECT_EQ(info.rateDenominator, c.rateDen);
    // The file's own duration, as getVideoDuration gives it: a late first picture counts in.
    EXPECT_NEAR(info.duration, kFrames * double(c.rateDen) / c.rateNum + c.firstTime, 0.1);
    EXPECT_EQ(info.hasSound, c.sound ? 1 : 0);
    // Where the first picture lies after the file's earliest stream: 0.4 s in the file whose
    // sound starts first; pictures' times count from it.
    const double firstPicture = synth::frameTime(track, path, 0);
    // The tolerance is just over a millisecond, because a container may round times to whole
    // milliseconds, as Matroska does by default.
    EXPECT_NEAR(info.firstPictureTime, firstPicture - start, 0.0011);
    EXPECT_EQ(getFrameReaderInfo(0, &info), 0) << "slot 0 was never opened";

    for (int k = 0; k < kFrames; ++k) {
        VellaraPicture p{};
        ASSERT_EQ(readPicture(1, &p), 1) << "frame " << k;
        // Odd sizes come from the synthetic writer as 4:4:4, which is converted to I420.
        EXPECT_EQ(p.format, VELLARA_PICTURE_I420);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        // Rows may be padded, so strides are checked as lower bounds. Chroma widths round up: a
        // picture 63 wide needs 32 samples a row.
        EXPECT_GE(p.strides[0], c.width);
        EXPECT_GE(p.strides[1], (c.width + 1) / 2);
        EXPECT_EQ(indexOf(p), k);
        EXPECT_NEAR(p.time, synth::frameTime(track, path, k) - firstPicture, 0.0011) << "frame " << k;
        // The chroma planes hold the frame's colours: a sample in the middle of a cell.
        const int x = c.width / 12, y = c.height / 8;
        const synth::Yuv expected = synth::frameIndexPixel(k, x, y, c.width, c.height);
        // Chroma has half the resolution both ways, so the luma position is halved. In a 64x48
        // picture x is 5 and y is 6, which is chroma column 2 of row 3. The tolerance of 10 leaves
        // room for lossy coding.
        EXPECT_NEAR(p.planes[1][(y / 2) * p.strides[1] + x / 2], expected.u, 10) << "frame " << k;
        EXPECT_NEAR(p.planes[2][(y / 2) * p.strides[2] + x / 2], expected.v, 10) << "frame " << k;
        EXPECT_NE(p.owner, nullptr);
        releasePicture(&p);
        // Releasing empties the caller's struct, so its plane pointers cannot be used by mistake
        // once the memory has been given back.
        EXPECT_EQ(p.owner, nullptr);
        EXPECT_EQ(p.planes[0], nullptr);
    }
    VellaraPicture end{};
    EXPECT_EQ(readPicture(1, &end), 0);
    // The end is a lasting state of the slot and not an error: repeated reads go on returning 0
    // and leave the picture empty.
    EXPECT_EQ(readPicture(1, &end), 0) << "the end is said again";
    EXPECT_EQ(end.owner, nullptr);
}

// The last argument makes the case name part of the test's name, so names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Containers, FrameReaderFiles,
    ::testing::Values(FileCase{"mp4", ".mp4", 64, 48, 30, 1, false, 0.0, true},
                      FileCase{"mkv_bframes", ".mkv", 64, 48, 30000, 1001, true, 0.0, true},
                      FileCase{"mov_late_start", ".mov", 96, 64, 25, 1, true, 0.5, false},
                      FileCase{"mp4_sound_first", ".mp4", 64, 48, 30, 1, false, 0.4, true},
                      FileCase{"avi", ".avi", 64, 48, 30, 1, false, 0.0, false},
                      FileCase{"mp4_odd_size", ".mp4", 63, 47, 30, 1, true, 0.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameReadersTest, PicturesAreTheDecodersMemoryAndOutliveLaterReadsAndTheReaders) {
    constexpr int kFrames = 12;
    const std::string path = writeCase(FileCase{"held", ".mp4", 64, 48, 30, 1, true, 0.0, false},
                                       kFrames, 30);
    initFrameReaders(1);
    ASSERT_EQ(openFrameReader(u16(path).c_str(), 0), 0);
    // All 12 pictures are held at the same time. A decoder that reused a buffer still in use would
    // show a later index in an earlier picture, which the loop after the reads would find.
    std::vector<VellaraPicture> held(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        ASSERT_EQ(readPicture(0, &held[k]), 1);
        EXPECT_TRUE(planesInsideTheDecodedFrame(held[k])) << "frame " << k;
    }
    for (int k = 0; k < kFrames; ++k) EXPECT_EQ(indexOf(held[k]), k) << "after later reads";
    // The pictures must keep their own share of the decoded frames: the readers are gone after
    // this, yet the planes are read again and released below.
    deleteFrameReaders();
    for (int k = 0; k < kFrames; ++k) {
        EXPECT_EQ(indexOf(held[k]), k) << "after deleteFrameReaders";
        releasePicture(&held[k]);
    }
}

TEST_F(FrameReadersTest, AHoldGivenBackTwiceOrAfterItsReadersAreGoneIsRefused) {
    const std::string path = writeCase(FileCase{"stale", ".mp4", 64, 48, 30, 1, false, 0.0, false}, 4, 30);
    initFrameReaders(1);
    ASSERT_EQ(openFrameReader(u16(path).c_str(), 0), 0);
    VellaraPicture first{}, second{};
    ASSERT_EQ(readPicture(0, &first), 1);
    ASSERT_EQ(readPicture(0, &second), 1);
    // Taken before any release, since a release empties the struct it is given. The copies keep
    // the old owner value and so stand for a caller giving the same hold back twice.
    VellaraPicture firstCopy = first, secondCopy = second;
    EXPECT_EQ(releasePicture(&first), VELLARA_PICTURE_RELEASED);
    EXPECT_EQ(releasePicture(&firstCopy), VELLARA_PICTURE_STALE);
    deleteFrameReaders();
    // Held past its readers, a picture is still given back once, and its copy refused.
    EXPECT_EQ(indexOf(second), 1);
    EXPECT_EQ(releasePicture(&second), VELLARA_PICTURE_RELEASED);
    EXPECT_EQ(releasePicture(&secondCopy), VELLARA_PICTURE_STALE);
    EXPECT_EQ(releasePicture(&firstCopy), VELLARA_PICTURE_STALE) << "refused as often as it is tried";
    // `second` was emptied by its own release and has no owner left, so it is accepted as nothing
    // to do. Its copy still names a hold that is gone, and is refused.
    EXPECT_EQ(releasePicture(&second), VELLARA_PICTURE_RELEASED) << "an emptied picture is nothing";
}

TEST_F(FrameReadersTest, FullRangePicturesComeInVideoRange) {
    constexpr int kW = 96, kH = 64, kFrames = 6;
    const std::string path = freshDir() + "/full.avi";
    ASSERT_EQ(writeFullRangeVideo(path, kW, kH, kFrames), "");
    initFrameReaders(1);
    ASSERT_EQ(openFrameReader(u16(path).c_str(), 0), 0);
    // Full-range codes c are video-range 16 + c * 219 / 255.
    auto videoRange = [](int c) { return 16.0 + c * 219.0 / 255.0; };
    for (int k = 0; k < kFrames; ++k) {
        VellaraPicture p{};
        ASSERT_EQ(readPicture(0, &p), 1) << "frame " << k;
        EXPECT_EQ(p.format, VELLARA_PICTURE_I420);
        EXPECT_EQ(indexOf(p), k);
        // The middle of every cell: set cells and clear ones, converted.
        for (int row = 0; row < synth::kCodeRows; ++row)
            for (int col = 0; col < synth::kCodeColumns; ++col) {
                // The centre of a cell is (col + 1/2) cell widths from the left. Both sides are
                // doubled to stay in whole numbers, and sampling there keeps clear of the blurred
                // cell edges.
                const int x = (2 * col + 1) * kW / (2 * synth::kCodeColumns);
                const int y = (2 * row + 1) * kH / (2 * synth::kCodeRows);
                const int stored = synth::frameIndexPixel(k, x, y, kW, kH).y;
                // A stored 16 should arrive as 29.7 and a stored 235 as 217.8. Samples passed on
                // unconverted would be about 14 and 17 off, well outside the tolerance of 4 that
                // allows for JPEG loss and rounding.
                EXPECT_NEAR(p.planes[0][y * p.strides[0] + x], videoRange(stored), 4)
                    << "frame " << k << " cell " << col << "," << row;
            }
        releasePicture(&p);
    }
}

TEST_F(FrameReadersTest, ASizeChangeMidStreamDeliversPicturesOfTheNewSize) {
    const std::string path = freshDir() + "/sizes.ts";
    ASSERT_EQ(vellara::media::testing::writeSizeChangingVideo(path, {{64, 48}, {96, 64}}, 10), "");
    initFrameReaders(1);
    ASSERT_EQ(openFrameReader(u16(path).c_str(), 0), 0);
    // Ten pictures of each size: 0 to 9 are 64x48, 10 to 19 are 96x64. The index runs on across
    // the change, so a picture lost or repeated while the decoder switches size would show.
    for (int k = 0; k < 20; ++k) {
        VellaraPicture p{};
        ASSERT_EQ(readPicture(0, &p), 1) << "frame " << k;
        EXPECT_EQ(p.width, k < 10 ? 64 : 96) << "frame " << k;
        EXPECT_EQ(p.height, k < 10 ? 48 : 64) << "frame " << k;
        EXPECT_EQ(indexOf(p), k);
        releasePicture(&p);
    }
    VellaraPicture end{};
    EXPECT_EQ(readPicture(0, &end), 0);
}

// Times count from the first picture, also in a file whose sound starts 0.4 s before it.
TEST_F(FrameReadersTest, SeekingGivesTheKeyFrameAtOrBeforeTheTime) {
  for (const FileCase& file : {FileCase{"seek", ".mp4", 64, 48, 30, 1, true, 0.0, false},
                               FileCase{"seek_sound_first", ".mp4", 64, 48, 30, 1, true, 0.4, true}}) {
    SCOPED_TRACE(file.name);
    const std::string path = writeCase(file, 40, 10);
    // The second file comes here with the first file's pool still in place, so this also covers
    // setting up a pool over an existing one.
    initFrameReaders(1);
    ASSERT_EQ(openFrameReader(u16(path).c_str(), 0), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Key frames lie 10 apart, so 25/30 s goes back to frame 20 and 19.9/30 s to frame 10, while
    // the exact time of frame 20 gives frame 20 itself. Negative times and NaN go to the start.
    struct Case {
        double seconds;
        int firstIndex;  // -1: the end
    } cases[] = {{25 / 30.0, 20}, {20 / 30.0, 20}, {19.9 / 30.0, 10}, {0.0, 0}, {-3.0, 0},
                 {nan, 0},        {39 / 30.0, 30}, {100.0, -1},       {5 / 30.0, 0}};
    for (const Case& c : cases) {
        // Seeking past the end succeeds too; it is the next read that reports the end. The case
        // after 100.0 then seeks back, which shows that a slot at its end can be used again.
        ASSERT_EQ(seekFrameReader(0, c.seconds), 0) << c.seconds;
        VellaraPicture p{};
        const int32_t r = readPicture(0, &p);
        if (c.firstIndex < 0) {
            EXPECT_EQ(r, 0) << c.seconds;
            continue;
        }
        ASSERT_EQ(r, 1) << c.seconds;
        EXPECT_EQ(indexOf(p), c.firstIndex) << c.seconds;
        EXPECT_NEAR(p.time, c.firstIndex / 30.0, 0.001) << c.seconds;
        releasePicture(&p);
        // Reading goes on in order from there.
        ASSERT_EQ(readPicture(0, &p), 1);
        // The furthest key frame tried is 30, so the frame after it still exists in a file of 40.
        EXPECT_EQ(indexOf(p), c.firstIndex + 1) << c.seconds;
        releasePicture(&p);
    }
  }
}

TEST_F(FrameReadersTest, SlotsAreReadOnThreadsOfTheirOwnAtOnce) {
    constexpr int kSlots = 4, kFrames = 45;
    const std::string dir = freshDir();
    std::vector<std::string> paths;
    for (int i = 0; i < kSlots; ++i) {
        synth::FrameIndexVideo v = vellara::media::testing::smallVideo(kFrames);
        // Odd slots get B-frames and Matroska, even ones MP4 without B-frames, so that different
        // demuxers and decoding orders run side by side.
        v.video.bFrames = i % 2 == 1;
        paths.push_back(dir + "/in" + std::to_string(i) + (i % 2 ? ".mkv" : ".mp4"));
        vellara::media::testing::writeVideo(paths.back(), v);
    }
    initFrameReaders(kSlots);
    for (int i = 0; i < kSlots; ++i) ASSERT_EQ(openFrameReader(u16(paths[i]).c_str(), i), 0);

    // Each thread reads its slot to the end, holding a few pictures that other threads
    // release, as a pipeline's later stage would.
    std::vector<std::vector<int>> seen(kSlots);
    // Both outer vectors have their full size before any thread starts, and thread i touches
    // element i alone, so no lock is needed.
    std::vector<std::vector<VellaraPicture>> handedOver(kSlots);
    std::vector<std::thread> readers;
    for (int i = 0; i < kSlots; ++i) {
        // The slot number is captured by value because the loop goes on changing it. The vectors
        // are captured by reference and outlive the threads, which are joined below.
        readers.emplace_back([i, &seen, &handedOver] {
            for (;;) {
                VellaraPicture p{};
                const int32_t r = readPicture(i, &p);
                if (r != 1) {
                    // An error is stored as a negative entry, for instance -102 for a result of
                    // -2. It then spoils the count or the order checked at the end, where it is
                    // reported on the main thread.
                    if (r != 0) seen[i].push_back(-100 + r);
                    return;
                }
                seen[i].push_back(indexOf(p));
                if (seen[i].size() % 5 == 0) {
                    // Storing the struct hands over the duty to release it, so this branch must
                    // not release it as well. With 45 frames, each slot hands over 9 pictures.
                    handedOver[i].push_back(p);
                } else {
                    releasePicture(&p);
                }
            }
        });
    }
    for (auto& t : readers) t.join();
    std::vector<std::thread> releasers;
    for (int i = 0; i < kSlots; ++i)
        releasers.emplace_back([&handedOver, i] {
            // Releaser i takes the pictures of slot (i + 1) % 4, so every list has exactly one
            // releaser, and none of the releases happens on the thread that read the picture.
            for (VellaraPicture& p : handedOver[(i + 1) % kSlots]) releasePicture(&p);
        });
    for (auto& t : releasers) t.join();
    for (int i = 0; i < kSlots; ++i) {
        // Fatal on purpose: the loop below indexes up to kFrames and must not run on a shorter
        // list.
        ASSERT_EQ(seen[i].size(), size_t(kFrames)) << "slot " << i;
        for (int k = 0; k < kFrames; ++k) EXPECT_EQ(seen[i][k], k) << "slot " << i;
    }
}

// Two kinds of refusal are told apart: exactly -1 means the pool has no such slot, anything lower
// means that the slot exists but the call failed. getFrameReaderInfo answers 0 for both.
TEST_F(FrameReadersTest, BadCallsAreRefusedAndLeaveTheSlotEmpty) {
    const std::string dir = freshDir();
    const std::string good = dir + "/good.mp4", audio = dir + "/audio.mp4";
    vellara::media::testing::writeVideo(good, vellara::media::testing::smallVideo(5));
    ASSERT_TRUE(synth::writeBrokenFile(audio, synth::BrokenKind::AudioOnly).ok());
    VellaraPicture p{};
    VellaraVideoInfo info{};

    // No pool yet: every slot is outside it.
    EXPECT_EQ(openFrameReader(u16(good).c_str(), 0), -1);
    EXPECT_EQ(readPicture(0, &p), -1);
    EXPECT_EQ(seekFrameReader(0, 0.0), -1);
    EXPECT_EQ(getFrameReaderInfo(0, &info), 0);

    initFrameReaders(2);
    // A pool of two has slots 0 and 1, so -1 and 2 are the nearest indices outside it on either
    // side.
    for (int32_t index : {-1, 2, 1000}) {
        EXPECT_EQ(openFrameReader(u16(good).c_str(), index), -1) << index;
        EXPECT_EQ(readPicture(index, &p), -1) << index;
        EXPECT_EQ(seekFrameReader(index, 1.0), -1) << index;
        EXPECT_EQ(getFrameReaderInfo(index, &info), 0) << index;
    }
    // A slot that is not open.
    EXPECT_LT(readPicture(0, &p), -1);
    EXPECT_LT(seekFrameReader(0, 0.0), -1);

    // Named strings, because the loop below keeps pointers into them; temporaries would be gone
    // before its first pass.
    const std::u16string missing = u16(dir + "/missing.mp4"), audioOnly = u16(audio);
    for (const char16_t* path : {missing.c_str(), audioOnly.c_str(), static_cast<const char16_t*>(nullptr)}) {
        // Opened afresh on each pass, so that every failing open has a working reader to close.
        ASSERT_EQ(openFrameReader(u16(good).c_str(), 1), 0);
        // A failed open closes what the slot held.
        EXPECT_LT(openFrameReader(path, 1), -1);
        EXPECT_EQ(getFrameReaderInfo(1, &info), 0);
        EXPECT_LT(readPicture(1, &p), -1);
    }

    ASSERT_EQ(openFrameReader(u16(good).c_str(), 0), 0);
    EXPECT_LT(readPicture(0, nullptr), -1);
    EXPECT_EQ(getFrameReaderInfo(0, nullptr), 0);
    ASSERT_EQ(readPicture(0, &p), 1);
    EXPECT_EQ(indexOf(p), 0) << "a refused read takes no picture";
    releasePicture(&p);

    // Releasing nothing, an emptied picture, or the caller's own memory does nothing.
    releasePicture(nullptr);
    releasePicture(&p);
    uint8_t mine[4] = {1, 2, 3, 4};
    // A 2x2 picture with a null owner, which marks memory the library did not hand out. Releasing
    // it must leave even the plane pointers alone.
    VellaraPicture own{VELLARA_PICTURE_I420, 2, 2, {mine, mine, mine}, {2, 1, 1}, 0.0, nullptr};
    releasePicture(&own);
    EXPECT_EQ(own.planes[0], mine);

    deleteFrameReaders();
    // With the pool gone, the results are again the -1 of a slot that does not exist, as before
    // the first initFrameReaders.
    EXPECT_EQ(readPicture(0, &p), -1);
    EXPECT_EQ(openFrameReader(u16(good).c_str(), 0), -1);
    deleteFrameReaders();  // a second delete does nothing
}

TEST(FrameReadersWithoutTheMediaLayer, OpeningFailsBeforeStartDecoder) {
    const std::string path = freshDir() + "/clip.mp4";
    vellara::media::testing::writeVideo(path, vellara::media::testing::smallVideo(5));
    // Setting up the pool does not need the media layer; opening does. The slot therefore exists,
    // and the failure is lower than -1.
    initFrameReaders(1);
    EXPECT_LT(openFrameReader(u16(path).c_str(), 0), -1);
    VellaraVideoInfo info{};
    EXPECT_EQ(getFrameReaderInfo(0, &info), 0);
    deleteFrameReaders();
}

// The pool inside the library, driven with the media layer's faults (which the exports
// cannot reach): files that state no frame rate or duration, streams with gaps, a layer
// that refuses the picture type.
TEST(FrameReaderPool, FilesThatSayLittleStillReadInFull) {
    namespace d = vellara::decode;
    namespace m = vellara::media;
    ASSERT_EQ(m::startPlatform(), m::kOk);
    const std::string path = freshDir() + "/plain.mp4";
    vellara::media::testing::writeVideo(path, vellara::media::testing::smallVideo(12));
    d::FrameReaderPool readers;
    readers.initFrameReaders(1);
    {
        // The faults are tied to this block, so the second block runs with its own fault alone.
        m::ScopedFaults faults(m::kFaultNoFrameRate | m::kFaultNoDuration | m::kFaultStreamTicks);
        ASSERT_EQ(readers.openFrameReader(u16(path).c_str(), 0), 0);
        d::FrameReaderInfo info;
        ASSERT_TRUE(readers.frameReaderInfo(0, &info));
        // With no rate stated the reader is expected to report 30/1, and a duration it cannot
        // learn is reported as 0.
        EXPECT_EQ(info.rateNumerator, 30);
        EXPECT_EQ(info.rateDenominator, 1);
        EXPECT_EQ(info.duration, 0.0);
        for (int k = 0; k < 12; ++k) {
            std::shared_ptr<m::Picture420> p;
            // Starts at a value no frame has, so a read that left the time unwritten would fail
            // the comparison even for frame 0.
            double seconds = -1;
            ASSERT_EQ(readers.readPicture(0, &p, &seconds), 1) << "frame " << k;
            EXPECT_EQ(synth::readFrameIndex(p->plane(0), p->stride(0), p->width(), p->height()), k);
            EXPECT_NEAR(seconds, k / 30.0, 0.001);
        }
        std::shared_ptr<m::Picture420> end;
        EXPECT_EQ(readers.readPicture(0, &end, nullptr), 0);
        EXPECT_EQ(end, nullptr);
    }
    {
        m::ScopedFaults faults(m::kFaultRefuseVideoConversion);
        // Slot 0 is still open from the block above. The refused open passes on the media layer's
        // own code and leaves the slot closed.
        EXPECT_EQ(readers.openFrameReader(u16(path).c_str(), 0), m::kTypeNotSupported);
        EXPECT_FALSE(readers.frameReaderInfo(0, nullptr));
    }
    // The pool object lives until the end of the test, after the platform has stopped, so its
    // readers are deleted by hand first.
    readers.deleteFrameReaders();
    m::stopPlatform();
}

TEST(FrameReaderPool, TwoPoolsKeepTheirOwnSlots) {
    namespace d = vellara::decode;
    namespace m = vellara::media;
    ASSERT_EQ(m::startPlatform(), m::kOk);
    const std::string path = freshDir() + "/two.mp4";
    vellara::media::testing::writeVideo(path, vellara::media::testing::smallVideo(6));
    d::FrameReaderPool first, second;
    first.initFrameReaders(1);
    second.initFrameReaders(2);
    ASSERT_EQ(first.openFrameReader(u16(path).c_str(), 0), 0);
    ASSERT_EQ(second.openFrameReader(u16(path).c_str(), 1), 0);
    EXPECT_EQ(first.openFrameReader(u16(path).c_str(), 1), d::kNoSuchSlot) << "a pool of one";
    d::FrameReaderInfo info;
    EXPECT_FALSE(second.frameReaderInfo(0, &info)) << "slot 0 of the second pool was never opened";
    // Gives the index of the next picture, or -1 both at the end and on an error.
    auto next = [](d::FrameReaderPool& pool, int32_t index) {
        std::shared_ptr<m::Picture420> p;
        if (pool.readPicture(index, &p, nullptr) != 1) return -1;
        return synth::readFrameIndex(p->plane(0), p->stride(0), p->width(), p->height());
    };
    EXPECT_EQ(next(first, 0), 0);
    EXPECT_EQ(next(first, 0), 1);
    EXPECT_EQ(next(second, 1), 0) << "reading one pool leaves the other where it was";
    second.deleteFrameReaders();
    EXPECT_EQ(next(first, 0), 2) << "deleting one pool leaves the other reading";
    EXPECT_EQ(next(second, 1), -1);
    first.deleteFrameReaders();
    m::stopPlatform();
}

// Without a setting, half the cores are used, at least 1 and at most 4: 6 cores give 3, 64 give 4,
// and an unknown count of 0 gives 1. A positive setting wins whatever the cores, up to 64, so 12
// on 4 cores stays 12.
TEST(FrameReaderThreads, AFewDecoderThreadsEachUnlessSet) {
    struct Case {
        int32_t setting;
        unsigned cores;
        int32_t threads;
    } cases[] = {{0, 1, 1}, {0, 2, 1}, {0, 6, 3}, {0, 8, 4}, {0, 64, 4}, {0, 0, 1},
                 {3, 64, 3}, {1, 2, 1}, {12, 4, 12}, {500, 4, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(vellara::decode::frameReaderThreadsFor(c.setting, c.cores), c.threads)
            << c.setting << " on " << c.cores;
}

}  // namespace

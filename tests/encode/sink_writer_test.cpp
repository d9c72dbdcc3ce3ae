// The sink writer, checked by reading its files back with libavformat as a player would:
// containers and codecs, time stamps, pictures, 360-degree metadata, sound, and the
// writer's life cycle (left-out streams, finalisation once, no file after a failed start).
#include "media/platform/sink_writer.h"

#include "media/platform/sink_index_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "media/platform/auto_reset_event.h"
#include "media/platform/encoder_enum.h"
#include "media/platform/platform.h"
#include "synth/media_probe.h"
#include "synth/media_writer.h"
#include "tests/encode/test_pattern.h"

namespace vellara::media {
namespace {

using encode::testing::psnr;
using encode::testing::smoothPattern;
using encode::testing::testFolder;
using encode::testing::expectWrittenVideo;

// Counts completions and hands the status over, as the encoder object does.
class FinalizeProbe final : public SinkWriterCallback {
public:
    // The count never deletes anything, because the object is a local of the test; it exists so
    // that refs() can show whether a writer kept a reference.
    int32_t AddRef() { return ++refs_; }
    int32_t Release() { return --refs_; }  // lives on the test's stack
    // The status and the count are stored before done_ is set, so a test woken from wait() reads
    // both as this call left them. Setting the event first would let the waiter see the old
    // values, and status_ is not atomic.
    MediaResult OnFinalize(MediaResult status) override {
        status_ = status;
        ++calls_;
        done_.set();
        return kOk;
    }
    MediaResult OnMarker(uint32_t) override { return kOk; }
    // Blocks until OnFinalize has run, and hangs the test if the completion never comes. One
    // completion answers one wait, so call it once per expected completion.
    MediaResult wait() {
        done_.wait();
        return status_;
    }
    int calls() const { return calls_; }
    int refs() const { return refs_; }

private:
    // Starts at 1 for the test's own hold on the object. A reading of 1 while a writer exists
    // therefore means that the writer holds no net reference.
    std::atomic<int> refs_{1};
    std::atomic<int> calls_{0};
    MediaResult status_ = kOk;
    AutoResetEvent done_;
};

// Each test starts and stops the media platform for itself. Writers are locals of the test body,
// so they are gone before TearDown stops the platform.
class SinkWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth::quietLibavLog();
        ASSERT_EQ(startPlatform(), kOk);
    }
    void TearDown() override { stopPlatform(); }
};

// Describes a progressive picture stream with square pixels. The same shape serves every codec,
// and bgrxType builds on it for the uncompressed input, so the size and rate on both sides of the
// writer agree.
MediaType videoType(Subtype subtype, int w, int h, uint32_t num, uint32_t den) {
    MediaType t;
    t.major = MajorType::Video;
    t.subtype = subtype;
    t.frameWidth = w;
    t.frameHeight = h;
    t.frameRateNumerator = num;
    t.frameRateDenominator = den;
    t.pixelAspectNumerator = t.pixelAspectDenominator = 1;
    t.interlaceMode = kInterlaceProgressive;
    // The budget is a quarter of a bit per pixel: 320x160 at 30/1 gives 30 * 51,200 * 0.25 =
    // 384,000 bits per second. The division is done in double, so that a rate such as 30000/1001
    // is not cut to 29.
    t.avgBitRate = static_cast<uint32_t>(double(num) / den * w * h * 0.25);
    if (subtype == Subtype::H264) t.profile = kH264ProfileMain;
    return t;
}

// The type of the pictures handed to writeSample, four bytes per pixel. Bit rate and profile
// describe an encoded stream and are cleared here.
MediaType bgrxType(int w, int h, uint32_t num, uint32_t den) {
    MediaType t = videoType(Subtype::BGRX, w, h, num, den);
    t.avgBitRate = 0;
    t.profile = 0;
    return t;
}

// Serves both as the input type of a sound stream and, for the AVI cases, as the type of the
// stream in the file. A channel count of 0 is passed on purpose by one test to get a type the
// writer must refuse.
MediaType pcmType(uint32_t rate, uint32_t channels) {
    MediaType t = pcmOutputType(rate, channels);
    completePcmType(t);
    return t;
}

// 16,000 bytes per second is 128 kbit/s for 48 kHz stereo. No userData is set, unlike in the
// packet copy test, since here the writer encodes the sound itself from PCM.
MediaType aacStreamType() {
    MediaType t;
    t.major = MajorType::Audio;
    t.subtype = Subtype::AAC;
    t.samplesPerSecond = 48000;
    t.channels = 2;
    t.avgBytesPerSecond = 16000;
    t.bitsPerSample = 16;
    t.blockAlignment = 1;
    return t;
}

// Copies the bytes into a buffer of its own, so the caller's vector may change or go away
// afterwards. Time and duration are in 100-ns ticks, 10,000,000 to the second. Most callers pass
// *sampleOf(...), a temporary that lives only until the end of the writeSample statement.
std::shared_ptr<MediaSample> sampleOf(const std::vector<uint8_t>& bytes, int64_t time,
                                      int64_t duration) {
    auto buffer = MediaBuffer::create(bytes.size());
    std::memcpy(buffer->data(), bytes.data(), bytes.size());
    // The length in use is set apart from the size asked for at creation. It is set to exactly the
    // bytes copied, so a picture that is too short arrives as a short one.
    buffer->setCurrentLength(bytes.size());
    auto sample = MediaSample::create();
    sample->addBuffer(buffer);
    sample->setTime(time);
    sample->setDuration(duration);
    return sample;
}

// 16-bit PCM of a tone, `count` samples at `rate` with `channels` equal channels, silent
// before sample `onset`.
std::vector<uint8_t> tonePcm(int rate, int channels, int64_t count, double hz, int64_t onset = 0) {
    // Two bytes per value, interleaved by channel: 4,800 samples in stereo take 19,200 bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * channels * 2);
    auto* s = reinterpret_cast<int16_t*>(bytes.data());
    // The phase runs from sample 0 and not from the onset. With 500 Hz and an onset at 0.5 s, 250
    // whole cycles have passed, so the tone begins at a zero crossing without a click. The peak of
    // 12,000 is about 0.37 of the 16-bit range, which leaves an encoder headroom against clipping.
    for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] =
                i < onset ? 0 : static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate));
    return bytes;
}

// One container and codec pair with what a reader must find in the file. The limit minPsnr differs
// by codec: the H.264 cases ask for 35 dB, WMV1 for 28 and the uncompressed NV12 for 38.
struct VideoCase {
    const char* name;
    ContainerType container;
    Subtype subtype;
    const char* codec;    // libavcodec's name as read back
    const char* profile;  // empty: not checked
    const char* format;   // the demuxer that reads the file
    uint32_t num, den;
    double minPsnr;
};

// Takes a writer through its whole order of calls for each pair: create, addStream,
// setInputMediaType, beginWriting, samples, finalize, destruction. The file is then read back and
// compared with the pictures that went in.
TEST_F(SinkWriterTest, EachCodecLandsInItsContainerWithItsTimeLineAndPictures) {
    constexpr int kW = 192, kH = 96, kFrames = 24;
    constexpr VideoCase kCases[] = {
        {"a.mp4", ContainerType::FromExtension, Subtype::H264, "h264", "Main", "mov,mp4,m4a,3gp,3g2,mj2", 30000, 1001, 35},
        {"b.mov", ContainerType::FromExtension, Subtype::H264, "h264", "Main", "mov,mp4,m4a,3gp,3g2,mj2", 25, 2, 35},
        {"c.mkv", ContainerType::FromExtension, Subtype::H264, "h264", "Main", "matroska,webm", 30, 1, 35},
        // The fixed containers ignore the extension.
        {"d.mp4", ContainerType::Asf, Subtype::WMV1, "wmv1", "", "asf", 30, 1, 28},
        {"e.avi", ContainerType::Avi, Subtype::NV12, "rawvideo", "", "avi", 15000, 1001, 38},
    };
    for (const VideoCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = testFolder() + "/" + c.name;
        std::unique_ptr<SinkWriter> writer;
        ASSERT_EQ(SinkWriter::create(path, {c.container, nullptr, false, {}}, &writer), kOk);
        // Starts at a value that addStream cannot return for a first stream, so the check for 0
        // proves that the index was written.
        uint32_t index = 99;
        ASSERT_EQ(writer->addStream(videoType(c.subtype, kW, kH, c.num, c.den), &index), kOk);
        EXPECT_EQ(index, 0u);
        ASSERT_EQ(writer->setInputMediaType(0, bgrxType(kW, kH, c.num, c.den), {true, true}), kOk);
        ASSERT_EQ(writer->beginWriting(), kOk);
        // Cut to whole ticks: 30000/1001 gives 333,666, 25/2 gives 800,000 and 15000/1001 gives
        // 667,333. The same cut value is the step between time stamps and what the read-back is
        // told to expect.
        const int64_t duration = static_cast<int64_t>(1e7 * c.den / c.num);
        std::vector<std::vector<uint8_t>> frames;
        for (int k = 0; k < kFrames; ++k) {
            // Each picture is kept after it is written, because the check at the end compares the
            // decoded ones with these.
            frames.push_back(smoothPattern(kW, kH, k, true));
            ASSERT_EQ(writer->writeSample(0, *sampleOf(frames.back(), k * duration, duration)), kOk);
        }
        ASSERT_EQ(writer->finalize(), kOk);
        writer.reset();  // waits for the file to be complete

        expectWrittenVideo(path,
                           {c.format, c.codec, c.profile, kW, kH, double(c.num) / c.den, duration,
                            c.minPsnr},
                           frames);
    }
}

// Checks that avgBitRate of the output type reaches the encoder, by measuring the size of the
// finished file. Easy pictures would come out far below the budget whatever it was, so the content
// is made hard to compress.
TEST_F(SinkWriterTest, H264BitRateFollowsTheOutputType) {
    constexpr int kW = 320, kH = 160, kFrames = 60;
    const std::string path = testFolder() + "/rate.mp4";
    std::unique_ptr<SinkWriter> writer;
    ASSERT_EQ(SinkWriter::create(path, {}, &writer), kOk);
    uint32_t index = 0;
    const MediaType out = videoType(Subtype::H264, kW, kH, 30, 1);
    ASSERT_EQ(writer->addStream(out, &index), kOk);
    ASSERT_EQ(writer->setInputMediaType(0, bgrxType(kW, kH, 30, 1), {true, true}), kOk);
    ASSERT_EQ(writer->beginWriting(), kOk);
    // Noise-like detail, so that the encoder has to spend its budget.
    for (int k = 0; k < kFrames; ++k) {
        // Each frame has its own seed, so the noise changes from picture to picture and cannot be
        // predicted from the one before. The seed wraps at 32 bits by the rules of unsigned
        // arithmetic, and the result is the same on every run.
        std::vector<uint8_t> f = smoothPattern(kW, kH, k);
        uint32_t seed = 12345u + k;
        for (size_t i = 0; i < f.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Half the pattern is at most 127 and the top seven bits of the seed add at most 127,
            // so the sum stays at 254 or less and never wraps a byte. The fourth byte of each BGRX
            // pixel is not a colour and is left alone.
            if (i % 4 != 3) f[i] = static_cast<uint8_t>(f[i] / 2 + (seed >> 25));
        }
        ASSERT_EQ(writer->writeSample(0, *sampleOf(f, k * 333333, 333333)), kOk);
    }
    ASSERT_EQ(writer->finalize(), kOk);
    writer.reset();
    const auto bytes = std::filesystem::file_size(path);
    // 60 frames at 30 per second last 2 s. At the target of 384,000 bits per second the file
    // should hold 96,000 bytes, and the limits accept about 67,200 to 124,800. The container's own
    // bytes are counted too, which the 30 percent margin has to cover.
    const double rate = bytes * 8.0 / (kFrames / 30.0);
    EXPECT_GT(rate, 0.7 * out.avgBitRate);
    EXPECT_LT(rate, 1.3 * out.avgBitRate);
}

// What is asked of the writer and what must be found in the file are separate fields, because MOV
// takes the request and yet carries no metadata.
struct SphericalCase {
    const char* name;
    bool stated;
    StereoPacking packing;
    bool expectSpherical;
    int expectStereo;  // AVStereo3DType, or -1 for none
};

// Writes three small frames per case and looks for the side data libavformat reports on the
// stream. The cases with stated false guard the other direction: an MP4 or Matroska file must not
// claim to be spherical unless told so.
TEST_F(SinkWriterTest, SphericalMetadataInMp4AndMatroskaOnly) {
    constexpr SphericalCase kCases[] = {
        {"mono.mp4", true, StereoPacking::Mono, true, -1},
        {"sbs.mp4", true, StereoPacking::SideBySide, true, AV_STEREO3D_SIDEBYSIDE},
        {"ou.mkv", true, StereoPacking::TopBottom, true, AV_STEREO3D_TOPBOTTOM},
        {"sbs.mkv", true, StereoPacking::SideBySide, true, AV_STEREO3D_SIDEBYSIDE},
        {"mono.mov", true, StereoPacking::Mono, false, -1},
        {"ou.mov", true, StereoPacking::TopBottom, false, -1},
        {"none.mp4", false, StereoPacking::Mono, false, -1},
        {"none.mkv", false, StereoPacking::Mono, false, -1},
    };
    for (const SphericalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = testFolder() + "/" + c.name;
        std::unique_ptr<SinkWriter> writer;
        ASSERT_EQ(SinkWriter::create(path, {}, &writer), kOk);
        uint32_t index = 0;
        ASSERT_EQ(writer->addStream(videoType(Subtype::H264, 64, 32, 30, 1), &index), kOk);
        ASSERT_EQ(writer->setInputMediaType(0, bgrxType(64, 32, 30, 1), {true, true}), kOk);
        // The request goes in after the input type and before beginWriting. It must return kOk for
        // the MOV cases as well; that nothing was stored shows only when the file is read.
        if (c.stated) {
            ASSERT_EQ(writer->setSphericalVideo(0, {c.packing}), kOk);
        }
        ASSERT_EQ(writer->beginWriting(), kOk);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(writer->writeSample(0, *sampleOf(smoothPattern(64, 32, k), k * 333333, 333333)), kOk);
        ASSERT_EQ(writer->finalize(), kOk);
        writer.reset();

        AVFormatContext* fmt = nullptr;
        ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
        AVStream* st = fmt->streams[0];
        size_t size = 0;
        // The pointer belongs to the stream and is null when there is no such entry. It must not
        // be used after avformat_close_input, so all checks on it come before the close.
        const uint8_t* sph = av_stream_get_side_data(st, AV_PKT_DATA_SPHERICAL, &size);
        EXPECT_EQ(sph != nullptr, c.expectSpherical);
        if (sph) {
            EXPECT_EQ(reinterpret_cast<const AVSphericalMapping*>(sph)->projection,
                      AV_SPHERICAL_EQUIRECTANGULAR);
        }
        const uint8_t* s3d = av_stream_get_side_data(st, AV_PKT_DATA_STEREO3D, &size);
        // Mono expects no stereo entry at all, rather than one that says 2D.
        EXPECT_EQ(s3d != nullptr, c.expectStereo >= 0);
        if (s3d && c.expectStereo >= 0) {
            const auto* stereo = reinterpret_cast<const AVStereo3D*>(s3d);
            EXPECT_EQ(stereo->type, c.expectStereo);
            // Without the invert flag the first view, left or top, is the left eye's. Losing this
            // would swap the eyes while the packing still read correctly.
            EXPECT_EQ(stereo->flags & AV_STEREO3D_FLAG_INVERT, 0);
        }
        avformat_close_input(&fmt);
    }
}

// Walks the writer through its states and tries the wrong call in each: writing and finalising
// before the start, starting twice, then writing and finalising again after the end. The probe is
// declared outside the inner block so that it outlives the writer that calls it.
TEST_F(SinkWriterTest, FinalisesOnceOnItsOwnThreadAndRefusesLaterWrites) {
    const std::string path = testFolder() + "/once.mkv";
    FinalizeProbe probe;
    {
        std::unique_ptr<SinkWriter> writer;
        ASSERT_EQ(SinkWriter::create(path, {ContainerType::FromExtension, &probe, false, {}}, &writer), kOk);
        // No reference: the callback outlives the writer, which ends its calls when destroyed.
        EXPECT_EQ(probe.refs(), 1);
        uint32_t index = 0;
        ASSERT_EQ(writer->addStream(videoType(Subtype::H264, 64, 32, 30, 1), &index), kOk);
        ASSERT_EQ(writer->setInputMediaType(0, bgrxType(64, 32, 30, 1), {true, true}), kOk);
        const auto frame = sampleOf(smoothPattern(64, 32, 0), 0, 333333);
        // Before the start nothing is accepted and there is nothing to finalise.
        EXPECT_EQ(writer->writeSample(0, *frame), kNotAccepting);
        EXPECT_EQ(writer->finalize(), kNotAccepting);
        ASSERT_EQ(writer->beginWriting(), kOk);
        EXPECT_EQ(writer->beginWriting(), kInvalidRequest);
        for (int k = 0; k < 5; ++k) {
            // The same sample object is written five times with a new time stamp. This relies on
            // writeSample being done with the sample's time when it returns.
            frame->setTime(k * 333333);
            ASSERT_EQ(writer->writeSample(0, *frame), kOk);
        }
        ASSERT_EQ(writer->finalize(), kOk);
        // finalize only starts the work, and the result arrives through the callback. Waiting here
        // puts the checks that follow after the completion, so they test the finished state and
        // not a race with it.
        EXPECT_EQ(probe.wait(), kOk);
        // After the trailer: no more samples, no second completion, flushes do nothing.
        EXPECT_EQ(writer->writeSample(0, *frame), kNotAccepting);
        EXPECT_EQ(writer->finalize(), kNotAccepting);
        EXPECT_EQ(writer->flush(0), kOk);
    }
    // Counted only after the writer is destroyed, since a second completion could otherwise still
    // arrive after the check.
    EXPECT_EQ(probe.calls(), 1);
    EXPECT_EQ(probe.refs(), 1);
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(path, info).ok());
    ASSERT_EQ(info.streams.size(), 1u);
    // Exactly the five accepted samples are in the file; the writes refused before the start and
    // after the end left no packet.
    EXPECT_EQ(info.streams[0].packets, 5);
}

// Frame durations are whole 100-ns ticks, so at 30000/1001 each stamp falls 2/3 of a tick
// short of its frame and the time line drifts behind the container's frame grid. After
// 250,250 frames (2 h 19 min; 1 h 10 min at 60000/1001) two stamps round onto one grid
// slot: every frame must still be written, each in a slot of its own, in order.
TEST_F(SinkWriterTest, PicturesOfALongRecordingKeepSlotsOfTheirOwn) {
    constexpr int kW = 64, kH = 32, kFrames = 12;
    // At frame 250,250 the stamps lag by 250,250 * 2/3 = 166,833 ticks, half a frame. Its stamp
    // lies at slot 250,249.50000 and rounds up to 250,250, while the next lies just under
    // 250,250.5 and rounds down to the same slot. Starting six frames earlier puts the clash
    // inside the run of twelve without writing the two hours before it.
    constexpr int64_t kFirst = 250'244;  // frames 250,250 and 250,251 share a slot
    constexpr int64_t kDuration = 333'666;  // trunc(10^7 / (30000 / 1001))
    struct Case {
        const char* name;
        ContainerType container;
        Subtype subtype;
    };
    constexpr Case kCases[] = {
        {"long.mp4", ContainerType::FromExtension, Subtype::H264},
        {"long.mkv", ContainerType::FromExtension, Subtype::H264},
        {"long.asf", ContainerType::Asf, Subtype::WMV1},
        // AVI is left out: it refuses a first frame 250,000 slots after 0 (more than 60,000
        // skipped frames), and the picture times go through the same rule there.
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = testFolder() + "/" + c.name;
        std::unique_ptr<SinkWriter> writer;
        ASSERT_EQ(SinkWriter::create(path, {c.container, nullptr, false, {}}, &writer), kOk);
        uint32_t index = 0;
        ASSERT_EQ(writer->addStream(videoType(c.subtype, kW, kH, 30000, 1001), &index), kOk);
        ASSERT_EQ(writer->setInputMediaType(0, bgrxType(kW, kH, 30000, 1001), {true, true}), kOk);
        ASSERT_EQ(writer->beginWriting(), kOk);
        // k is a 64-bit frame number and gives the time stamp directly, so the drift is the one a
        // recording from frame 0 would have reached. The picture number is taken modulo 30 to stay
        // small.
        for (int64_t k = kFirst; k < kFirst + kFrames; ++k) {
            SCOPED_TRACE(k);
            const auto frame = sampleOf(smoothPattern(kW, kH, static_cast<int>(k % 30)), k * kDuration, kDuration);
            EXPECT_EQ(writer->writeSample(0, *frame), kOk);
        }
        ASSERT_EQ(writer->finalize(), kOk);
        writer.reset();
        synth::MediaInfo info;
        ASSERT_TRUE(synth::probeMedia(path, info).ok());
        ASSERT_EQ(info.streams.size(), 1u);
        EXPECT_EQ(info.streams[0].packets, kFrames);
        // Sorted, so the check does not depend on the order in which packets are stored. A shared
        // slot would show as a gap of 0, and the limit is half a frame, about 0.0167 s, which
        // leaves room for containers that round times to a coarser clock.
        std::vector<double> times = info.streams[0].packetTimes;
        std::sort(times.begin(), times.end());
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GT(times[i] - times[i - 1], 0.5 * kDuration / 1e7) << "packet " << i;
    }
}

// A sound stream that cannot be set up must not cost the recording its picture. The stream keeps
// its number after the failure, and beginWriting goes on with what is usable.
TEST_F(SinkWriterTest, AStreamWhoseSetUpFailedIsLeftOutOfTheFile) {
    const std::string path = testFolder() + "/video_only.mp4";
    std::unique_ptr<SinkWriter> writer;
    ASSERT_EQ(SinkWriter::create(path, {}, &writer), kOk);
    uint32_t video = 0, audio = 0;
    ASSERT_EQ(writer->addStream(videoType(Subtype::H264, 64, 32, 30, 1), &video), kOk);
    ASSERT_EQ(writer->setInputMediaType(video, bgrxType(64, 32, 30, 1), {true, true}), kOk);
    ASSERT_EQ(writer->addStream(aacStreamType(), &audio), kOk);
    EXPECT_EQ(audio, 1u);
    // Zero channels make the input type unusable, while the AAC stream type itself was accepted by
    // addStream. The failure therefore falls between adding the stream and starting.
    MediaType noChannels = pcmType(48000, 0);
    EXPECT_LT(writer->setInputMediaType(audio, noChannels, {}), 0);
    ASSERT_EQ(writer->beginWriting(), kOk);
    // 4,800 samples at 48 kHz are 0.1 s, or 1,000,000 ticks. The sample is well formed, so its
    // refusal is due to the stream and not to its content.
    const auto pcm = sampleOf(tonePcm(48000, 2, 4800, 440), 0, 1000000);
    EXPECT_EQ(writer->writeSample(audio, *pcm), kInvalidStreamNumber);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(writer->writeSample(video, *sampleOf(smoothPattern(64, 32, k), k * 333333, 333333)), kOk);
    ASSERT_EQ(writer->finalize(), kOk);
    writer.reset();
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(path, info).ok());
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_TRUE(info.streams[0].isVideo);
}

// Each case must fail in create itself, before any stream exists, and leave the caller's pointer
// null.
TEST_F(SinkWriterTest, BadOutputsFailAndLeaveNoFile) {
    const std::string dir = testFolder();
    struct Case {
        std::string path;
        ContainerType container;
        // Where the failure comes from the file system only the sign is checked, as the exact code
        // is not fixed by this test. Results below 0 are failures.
        MediaResult expected;  // 0: any failure
    };
    const Case kCases[] = {
        {dir + "/no/such/folder/out.mp4", ContainerType::FromExtension, 0},
        {dir + "/out.nosuchcontainer", ContainerType::FromExtension, kUnsupportedFormat},
        {dir + "/noextension", ContainerType::FromExtension, kUnsupportedFormat},
        {dir, ContainerType::Avi, 0},  // a folder, not a file
        {"", ContainerType::FromExtension, kInvalidArgument},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<SinkWriter> writer;
        const MediaResult r = SinkWriter::create(c.path, {c.container, nullptr, false, {}}, &writer);
        EXPECT_LT(r, 0);
        if (c.expected) {
            EXPECT_EQ(r, c.expected);
        }
        EXPECT_EQ(writer, nullptr);
    }
    // The folder given as an output path must survive: cleaning up after a failed start may remove
    // only what the writer itself created.
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.nosuchcontainer"));
}

// The size and format are judged by setInputMediaType; create and addStream accept these cases.
// All cases use one path, which works because each one ends by checking that the file is gone.
TEST_F(SinkWriterTest, PicturesTheEncoderCannotTakeAreRefusedAndNothingIsLeftBehind) {
    const std::string dir = testFolder();
    struct Case {
        int w, h;
        Subtype input;
    };
    constexpr Case kCases[] = {
        {63, 32, Subtype::BGRX},   // odd width
        {64, 31, Subtype::BGRX},   // odd height
        {0, 32, Subtype::BGRX},    // empty
        {64, 32, Subtype::NV12},   // not the writer's input
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        const std::string path = dir + "/refused.mp4";
        {
            std::unique_ptr<SinkWriter> writer;
            ASSERT_EQ(SinkWriter::create(path, {}, &writer), kOk);
            // create already makes the file on disk. Without this check, its absence at the end
            // could also mean that it had never been made.
            EXPECT_TRUE(std::filesystem::exists(path));
            uint32_t index = 0;
            ASSERT_EQ(writer->addStream(videoType(Subtype::H264, c.w, c.h, 30, 1), &index), kOk);
            MediaType in = bgrxType(c.w, c.h, 30, 1);
            in.subtype = c.input;
            EXPECT_EQ(writer->setInputMediaType(0, in, {true, true}), kTypeNotSupported);
            EXPECT_LT(writer->beginWriting(), 0);  // no stream to write
        }
        // Looked at after the inner block, because it is the writer's destructor that removes a
        // file whose writing never began.
        EXPECT_FALSE(std::filesystem::exists(path));  // never begun: removed
    }
}

TEST_F(SinkWriterTest, ShortPictureBufferIsRefused) {
    const std::string path = testFolder() + "/short.mp4";
    std::unique_ptr<SinkWriter> writer;
    ASSERT_EQ(SinkWriter::create(path, {}, &writer), kOk);
    uint32_t index = 0;
    ASSERT_EQ(writer->addStream(videoType(Subtype::H264, 64, 32, 30, 1), &index), kOk);
    ASSERT_EQ(writer->setInputMediaType(0, bgrxType(64, 32, 30, 1), {true, true}), kOk);
    ASSERT_EQ(writer->beginWriting(), kOk);
    // One pixel less than a full picture: 64 * 32 * 4 is 8,192 bytes and this holds 8,188. Taking
    // it would make the converter read past the end of the buffer.
    std::vector<uint8_t> shortFrame(64 * 32 * 4 - 4);
    EXPECT_EQ(writer->writeSample(0, *sampleOf(shortFrame, 0, 333333)), kBufferTooSmall);
}

// streamType is what the file holds and the in fields describe the PCM fed to the writer. Where
// they differ the writer has to resample or remix, as in the first case, from 44.1 kHz mono to 48
// kHz stereo.
struct SoundCase {
    const char* name;
    ContainerType container;
    Subtype videoSubtype;
    MediaType streamType;
    int inRate, inChannels;
    int outRate, outChannels;
    double startSeconds;  // time stamp of the first PCM sample
};

// Feeds each writer silence followed by a tone, decodes the result, and checks its start, length,
// onset and pitch separately, so that a failure tells a shift in time from a wrong rate or a lost
// end.
TEST_F(SinkWriterTest, SoundIsResampledEncodedAndStartsAtOutputZero) {
    MediaType wma;
    wma.major = MajorType::Audio;
    wma.subtype = Subtype::WMAv2;
    wma.samplesPerSecond = 44100;
    wma.channels = 2;
    wma.avgBytesPerSecond = 6003;
    wma.bitsPerSample = 16;
    wma.blockAlignment = 2230;
    const SoundCase kCases[] = {
        {"aac.mp4", ContainerType::FromExtension, Subtype::H264, aacStreamType(), 44100, 1, 48000, 2, 0.0},
        {"aac.mkv", ContainerType::FromExtension, Subtype::H264, aacStreamType(), 48000, 2, 48000, 2, 0.0},
        {"wma.asf", ContainerType::Asf, Subtype::WMV1, wma, 48000, 2, 44100, 2, 0.0},
        // The first run starts 0.25 s before output time 0: that part is cut off.
        {"pcm.avi", ContainerType::Avi, Subtype::NV12, pcmType(48000, 2), 48000, 2, 48000, 2, -0.25},
        {"pcm44.avi", ContainerType::Avi, Subtype::NV12, pcmType(48000, 1), 44100, 1, 48000, 1, -0.25},
    };
    constexpr double kToneHz = 500, kOnset = 0.5, kSeconds = 2.0;
    for (const SoundCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = testFolder() + "/" + c.name;
        std::unique_ptr<SinkWriter> writer;
        ASSERT_EQ(SinkWriter::create(path, {c.container, nullptr, false, {}}, &writer), kOk);
        uint32_t video = 0, audio = 0;
        ASSERT_EQ(writer->addStream(videoType(c.videoSubtype, 64, 32, 30, 1), &video), kOk);
        ASSERT_EQ(writer->setInputMediaType(video, bgrxType(64, 32, 30, 1), {true, true}), kOk);
        ASSERT_EQ(writer->addStream(c.streamType, &audio), kOk);
        ASSERT_EQ(writer->setInputMediaType(audio, pcmType(c.inRate, c.inChannels), {true, true}), kOk);
        ASSERT_EQ(writer->beginWriting(), kOk);
        // Silence, then a tone from source time kOnset after the first sample's time (so at
        // output time startSeconds + kOnset), in runs of 1/10 s interleaved with the frames.
        const int64_t total = static_cast<int64_t>((kSeconds - c.startSeconds) * c.inRate);
        const int64_t onset = static_cast<int64_t>(kOnset * c.inRate);
        const std::vector<uint8_t> pcm = tonePcm(c.inRate, c.inChannels, total, kToneHz, onset);
        const int64_t run = c.inRate / 10;
        // Bytes for one sample of all channels. Cutting the PCM at multiples of it keeps the
        // channels from changing places.
        const size_t block = 2 * c.inChannels;
        int frame = 0;
        for (int64_t first = 0; first < total; first += run) {
            // The last run may be shorter: 108,000 samples make 22 runs of 4,800 and one of 2,400.
            const int64_t n = std::min(run, total - first);
            // The time is worked out from the sample count of the whole sound, not by adding up
            // durations, so rounding cannot pile up. Multiplying before dividing keeps the
            // fraction, and 64 bits hold the product easily.
            const int64_t t = static_cast<int64_t>(c.startSeconds * 1e7) + first * 10'000'000 / c.inRate;
            std::vector<uint8_t> part(pcm.begin() + first * block, pcm.begin() + (first + n) * block);
            ASSERT_EQ(writer->writeSample(audio, *sampleOf(part, t, n * 10'000'000 / c.inRate)), kOk);
            // Writes the frames that start before this run ends, which keeps the two streams close
            // together as in a live recording. With a start of -0.25 s the first two runs end
            // before 0 and bring no frame; the third ends at 0.05 s and brings frames 0 and 1. The
            // total stops at 60 frames.
            while (frame * 333333 < t + n * 10'000'000 / c.inRate && frame < kSeconds * 30) {
                ASSERT_EQ(writer->writeSample(video, *sampleOf(smoothPattern(64, 32, frame), frame * 333333, 333333)), kOk);
                ++frame;
            }
        }
        ASSERT_EQ(writer->finalize(), kOk);
        writer.reset();

        synth::DecodedSound sound;
        ASSERT_TRUE(synth::decodeSound(path, sound).ok());
        EXPECT_EQ(sound.sampleRate, c.outRate);
        EXPECT_EQ(sound.channels, c.outChannels);
        // Times on the file's clock are compared with the picture's: a container may shift
        // both (to keep an encoder's priming samples at non-negative times).
        synth::MediaInfo info;
        ASSERT_TRUE(synth::probeMedia(path, info).ok());
        // A start value later than any real packet, so the minimum is the earliest picture time.
        // If no video stream were found, it would stay and the next check would fail.
        double videoStart = 1e9;
        for (const synth::StreamInfo& s : info.streams)
            if (s.isVideo)
                for (double t : s.packetTimes) videoStart = std::min(videoStart, t);
        // Sound is there from the picture's start, give or take an encoder's priming frame.
        EXPECT_NEAR(sound.firstTime - videoStart, 0.0, 2048.0 / c.outRate + 0.001);
        // The whole length is there: to the end, within one encoder frame.
        const double length = double(sound.mono.size()) / sound.sampleRate;
        EXPECT_NEAR(length, kSeconds, 2048.0 / sound.sampleRate);
        // The tone starts where it was put, on the output's clock.
        const double expectedOnset = c.startSeconds + kOnset;
        // The first sample that rises above the noise an encoder may leave in the silence. If none
        // does, the index ends at the full length and the onset check fails, without reading past
        // the end.
        size_t firstLoud = 0;
        while (firstLoud < sound.mono.size() && std::fabs(sound.mono[firstLoud]) < 0.05) ++firstLoud;
        EXPECT_NEAR(sound.firstTime + double(firstLoud) / sound.sampleRate - videoStart,
                    expectedOnset, 0.004);
        // Its pitch is kept (resampling at the wrong rate would shift it): count rising
        // zero crossings over one second of tone.
        const size_t from = firstLoud + sound.sampleRate / 10;
        int crossings = 0;
        for (size_t i = from + 1; i < from + sound.sampleRate && i < sound.mono.size(); ++i)
            if (sound.mono[i - 1] < 0 && sound.mono[i] >= 0) ++crossings;
        EXPECT_NEAR(crossings, kToneHz, 2);
    }
}

// A file with a picture stream and a sound stream, `seconds` long, written as the encoder
// object writes them (sound in runs of 1/10 s between the frames, spherical metadata);
// `cutOff` ends the process with SIGKILL after that many seconds instead of finishing.
void writeMovie(const std::string& path, bool growing, double seconds, double cutOff = -1) {
    SinkWriterOptions options;
    options.growing = growing;
    std::unique_ptr<SinkWriter> writer;
    ASSERT_EQ(SinkWriter::create(path, options, &writer), kOk);
    uint32_t video = 0, audio = 0;
    ASSERT_EQ(writer->addStream(videoType(Subtype::H264, 64, 32, 30, 1), &video), kOk);
    ASSERT_EQ(writer->setInputMediaType(video, bgrxType(64, 32, 30, 1), {true, true}), kOk);
    ASSERT_EQ(writer->setSphericalVideo(video, {StereoPacking::TopBottom}), kOk);
    ASSERT_EQ(writer->addStream(aacStreamType(), &audio), kOk);
    ASSERT_EQ(writer->setInputMediaType(audio, pcmType(48000, 2), {true, true}), kOk);
    ASSERT_EQ(writer->beginWriting(), kOk);
    // One run serves for the whole sound: 0.1 s at 440 Hz is 44 whole cycles, so each copy joins
    // the next without a jump. It lasts as long as three frames, hence one run at every third
    // frame.
    const std::vector<uint8_t> run = tonePcm(48000, 2, 4800, 440);
    const int frames = static_cast<int>(seconds * 30);
    for (int k = 0; k < frames; ++k) {
        if (k % 3 == 0) {
            ASSERT_EQ(writer->writeSample(audio, *sampleOf(run, k * 333333, 1000000)), kOk);
        }
        ASSERT_EQ(writer->writeSample(video, *sampleOf(smoothPattern(64, 32, k), k * 333333, 333333)), kOk);
        // Counted in frames written: a cut at 0.5 s comes right after the fifteenth. SIGKILL
        // cannot be caught, so no destructor and no finalisation run, and whatever was still in
        // the process's own buffers is lost. A negative cutOff never gets here.
        if (cutOff >= 0 && k + 1 == static_cast<int>(cutOff * 30)) ::raise(SIGKILL);
    }
    // The writer is destroyed as the function returns, and this waits for the file, so a caller
    // may read it at once.
    ASSERT_EQ(writer->finalize(), kOk);
}

// The top-level boxes of an MP4 or MOV file, in file order.
std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::vector<std::string> boxes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return boxes;
    for (;;) {
        unsigned char head[16];
        if (std::fread(head, 1, 8, f) != 8) break;
        uint64_t size = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        uint64_t header = 8;
        // A size of 1 means that the real size follows in the next eight bytes, which makes the
        // header 16 bytes long. Large mdat boxes use this form.
        if (size == 1) {
            if (std::fread(head + 8, 1, 8, f) != 8) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
            header = 16;
        }
        // The size includes the header, so a box of 32 bytes is passed by 24 more after the 8
        // already read. A size below the header's would move backwards or wrap the subtraction, so
        // it ends the walk; that includes 0, which means the box runs to the end of the file. Its
        // type is already in the list.
        if (size < header || std::fseek(f, static_cast<long>(size - header), SEEK_CUR) != 0) break;
    }
    std::fclose(f);
    return boxes;
}

// While it grows the file is in fragments; finished, it is the file the plain writer makes
// (the same packets at the same times, the same 360-degree metadata), with its index first.
TEST_F(SinkWriterTest, AGrowingFileEndsAsTheOrdinaryFileWithItsIndexInFront) {
    const std::string dir = testFolder();
    for (const char* ext : {"mp4", "mov", "mkv"}) {
        SCOPED_TRACE(ext);
        const std::string plain = dir + "/plain." + ext, grown = dir + "/grown." + ext;
        writeMovie(plain, false, 3.0);
        writeMovie(grown, true, 3.0);
        synth::MediaInfo a, b;
        ASSERT_TRUE(synth::probeMedia(plain, a).ok());
        ASSERT_TRUE(synth::probeMedia(grown, b).ok());
        ASSERT_EQ(a.streams.size(), 2u);
        ASSERT_EQ(b.streams.size(), 2u);
        // Two encodes of the same pictures need not give the same bytes; the times are the
        // writer's, and the packets' bytes are the rewrite's to keep (tested below).
        for (size_t i = 0; i < 2; ++i) {
            // Stream by stream the codec, packet times and 360-degree data must match exactly. The
            // times are compared as they are, without a tolerance, since both files use the same
            // container and time base.
            EXPECT_EQ(b.streams[i].codec, a.streams[i].codec);
            EXPECT_EQ(b.streams[i].packetTimes, a.streams[i].packetTimes);
            EXPECT_EQ(b.streams[i].spherical, a.streams[i].spherical);
            EXPECT_EQ(b.streams[i].stereo, a.streams[i].stereo);
        }
        EXPECT_EQ(b.streams[0].packets, 90);
        // Matroska is not made of these boxes, so for it only the comparison of streams applies.
        if (std::string(ext) == "mkv") continue;
        const auto boxes = topLevelBoxes(grown);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        ASSERT_NE(moov, boxes.end());
        // With moov before mdat a player can start without first fetching the end of the file. The
        // count of moof boxes must be 0: one left over would mean that the file is still in
        // fragments.
        EXPECT_LT(moov - boxes.begin(), std::find(boxes.begin(), boxes.end(), "mdat") - boxes.begin());
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
        // No copy is left beside it.
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

// The rewrite with the index in front keeps every packet of a fragmented file, byte for byte
// and at its time, with the 360-degree metadata: here on files cut off by a kill, whose own
// streams stand in for the writer's.
TEST_F(SinkWriterTest, TheIndexRewriteKeepsEveryPacketOfAFragmentedFile) {
    const std::string dir = testFolder();
    for (const char* name : {"kept.mp4", "kept.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        // The writer runs in a child process, so that the kill ends only the child. The parent
        // waits for its death before opening the file.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            writeMovie(path, true, 5.0, 3.0);
            ::_exit(3);  // not reached: the kill comes first
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        synth::MediaInfo before, after;
        ASSERT_TRUE(synth::probeMedia(path, before).ok());
        ASSERT_EQ(before.streams.size(), 2u);
        // Makes sure there is something to compare: of the 90 frames written before the cut, more
        // than 30 must be readable.
        ASSERT_GT(before.streams[0].packets, 30);
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
        // A shallow copy: its streams are those of the opened file. So raw has to stay open until
        // the rewrite returns, and only raw is closed.
        AVFormatContext written = *raw;
        // A context opened for reading has no output format, so the muxer is picked from the
        // file's extension. This gives the MOV case its own muxer and not the MP4 one.
        written.oformat = av_guess_format(nullptr, path.c_str(), nullptr);
        written.strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;  // as the writer allows 360-degree boxes
        EXPECT_EQ(sink::rewriteWithIndexInFront(path, written, {}), kOk);
        avformat_close_input(&raw);
        ASSERT_TRUE(synth::probeMedia(path, after).ok());
        ASSERT_EQ(after.streams.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            // Hashes and times are compared as whole lists, so a lost, doubled or reordered packet
            // fails as surely as a changed byte.
            EXPECT_EQ(after.streams[i].packetHashes, before.streams[i].packetHashes) << "stream " << i;
            EXPECT_EQ(after.streams[i].packetTimes, before.streams[i].packetTimes) << "stream " << i;
        }
        EXPECT_EQ(after.streams[0].spherical, before.streams[0].spherical);
        const auto boxes = topLevelBoxes(path);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
        EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov") - boxes.begin(),
                  std::find(boxes.begin(), boxes.end(), "mdat") - boxes.begin());
    }
}

// A growing file cut off by a kill (no finish, no trailer) plays up to within a second or so
// of the cut; the plain MP4 would have no index and play nothing.
TEST_F(SinkWriterTest, AGrowingFileCutOffByAKillPlaysUpToItsLastFragment) {
    struct Case { const char* name; double cutOff; };
    constexpr Case kCases[] = {{"cut-early.mp4", 0.5}, {"cut-late.mp4", 3.2}, {"cut.mov", 2.0}, {"cut.mkv", 2.5}};
    const std::string dir = testFolder();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            writeMovie(path, true, 5.0, c.cutOff);
            ::_exit(3);  // not reached: the kill comes first
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Tells the intended death from an early return: a child whose writer failed would leave
        // with exit code 3 and have no file worth judging.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        int frames = 0;
        double last = -1;
        auto decoded = synth::decodeVideo(path, false, [&](const synth::DecodedPicture& p) {
            ++frames;
            last = p.time;
        });
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        // A cut at 3.2 s comes after 96 frames, so between 36 and 96 must decode, and the last one
        // must be later than 1.2 s. For the cut at 0.5 s both lower limits are below zero, and
        // what counts there is that the file decodes without an error.
        const int written = static_cast<int>(c.cutOff * 30);
        EXPECT_LE(frames, written);
        EXPECT_GE(frames, written - 2 * 30) << "more than 2 s lost";
        EXPECT_GT(last, c.cutOff - 2.0);
    }
}

// When the stream type and the input type are the same AAC type, the packets go through without
// being decoded. The test reads them from a source file, writes them with shifted times and
// compares every one with what the new file holds.
TEST_F(SinkWriterTest, CopiedAacPacketsKeepTheirBytesAndTimes) {
    const std::string dir = testFolder();
    const std::string source = dir + "/source.m4a";
    synth::SoundTrack track;
    track.sampleRate = 44100;
    track.channels = 2;
    track.duration = 1.0;
    ASSERT_TRUE(synth::writeMedia(source, std::nullopt, {}, track).ok());

    // The source's packets, read with libavformat directly.
    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, source.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    const AVStream* ast = in->streams[0];
    MediaType aac;
    aac.major = MajorType::Audio;
    aac.subtype = Subtype::AAC;
    aac.samplesPerSecond = ast->codecpar->sample_rate;
    aac.channels = ast->codecpar->ch_layout.nb_channels;
    // The decoder's set-up bytes from the source go along as userData. The packets do not carry
    // this configuration themselves, so the new file has to store it for a player to decode them.
    aac.userData.assign(ast->codecpar->extradata,
                        ast->codecpar->extradata + ast->codecpar->extradata_size);
    struct Packet {
        std::vector<uint8_t> bytes;
        int64_t time, duration;
    };
    std::vector<Packet> packets;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        // The bytes are copied because av_packet_unref releases the packet's data before the next
        // read. Times go from the stream's clock to 100-ns ticks: 1,024 samples at 44.1 kHz become
        // 232,200.
        packets.push_back({{pkt->data, pkt->data + pkt->size},
                           av_rescale_q(pkt->pts, ast->time_base, {1, 10'000'000}),
                           av_rescale_q(pkt->duration, ast->time_base, {1, 10'000'000})});
        av_packet_unref(pkt);
    }
    avformat_close_input(&in);
    // One second of sound is about 43 packets of 1,024 samples; the limit keeps the test from
    // passing on a nearly empty source.
    ASSERT_GT(packets.size(), 20u);

    const std::string path = dir + "/copy.mp4";
    std::unique_ptr<SinkWriter> writer;
    ASSERT_EQ(SinkWriter::create(path, {}, &writer), kOk);
    uint32_t video = 0, audio = 0;
    ASSERT_EQ(writer->addStream(videoType(Subtype::H264, 64, 32, 30, 1), &video), kOk);
    ASSERT_EQ(writer->setInputMediaType(video, bgrxType(64, 32, 30, 1), {true, true}), kOk);
    ASSERT_EQ(writer->addStream(aac, &audio), kOk);
    ASSERT_EQ(writer->setInputMediaType(audio, aac, {true, true}), kOk);
    ASSERT_EQ(writer->beginWriting(), kOk);
    // Re-stamped by a fixed offset, as the encoder does for an audio start.
    constexpr int64_t kShift = -1'000'000;
    int frame = 0;
    // The shift of -0.1 s puts the first packets before output time 0. Coded packets are still
    // written whole, unlike PCM, whose part before 0 is cut off. The picture follows the shifted
    // sound up to 27 frames, 0.9 s, which is where the sound then ends.
    for (const Packet& p : packets) {
        ASSERT_EQ(writer->writeSample(audio, *sampleOf(p.bytes, p.time + kShift, p.duration)), kOk);
        while (frame * 333333 < p.time + kShift && frame < 27) {
            ASSERT_EQ(writer->writeSample(video, *sampleOf(smoothPattern(64, 32, frame), frame * 333333, 333333)), kOk);
            ++frame;
        }
    }
    ASSERT_EQ(writer->finalize(), kOk);
    writer.reset();

    // avformat_close_input has set the pointer to null, so the same variable can open the second
    // file.
    ASSERT_EQ(avformat_open_input(&in, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    int audioIndex = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(audioIndex, 0);
    const AVRational tb = in->streams[audioIndex]->time_base;
    size_t k = 0;
    while (av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == audioIndex) {
            // Stops before packets[k] would be read past its end if the file held more packets
            // than the source. The check after the loop catches the opposite, packets that went
            // missing.
            ASSERT_LT(k, packets.size());
            EXPECT_EQ(std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), packets[k].bytes)
                << "packet " << k;
            // The file stores times on its own clock, so one tick of it is allowed plus one 100-ns
            // tick for the conversion. With a clock of 1/44,100 s that is about 228 ticks, far
            // less than the length of a packet.
            EXPECT_NEAR(double(av_rescale_q(pkt->pts, tb, {1, 10'000'000})),
                        double(packets[k].time + kShift), 1.0 * 10'000'000 / tb.den + 1)
                << "packet " << k;
            ++k;
        }
        av_packet_unref(pkt);
    }
    EXPECT_EQ(k, packets.size());
    // One packet object serves both read loops and is unreferenced after each read, so it is freed
    // only here.
    av_packet_free(&pkt);
    avformat_close_input(&in);
}

// Checks the list of encoders for a subtype and then the list of locally registered ones, where
// the latest registration comes first.
TEST_F(SinkWriterTest, EncodersOfASubtypeOpenAndTheRegisteredOneIsPreferred) {
    std::vector<EncoderInfo> h264;
    ASSERT_EQ(enumerateEncoders(Subtype::H264, &h264), kOk);
    ASSERT_FALSE(h264.empty());
    EXPECT_EQ(h264.front().id, "libx264");
    // An RGB-only H.264 encoder cannot take the writer's pictures and is not offered.
    for (const EncoderInfo& e : h264) EXPECT_NE(e.id, "libx264rgb");
    std::vector<EncoderInfo> wmv1;
    ASSERT_EQ(enumerateEncoders(Subtype::WMV1, &wmv1), kOk);
    ASSERT_EQ(wmv1.size(), 1u);
    EXPECT_EQ(wmv1.front().id, "wmv1");

    // An encoder that does not exist is refused when it is registered, not later when a writer
    // would need it.
    EXPECT_EQ(registerLocalEncoder({"no-such-encoder", "nothing"}), kEncoderNotFound);
    // wmv1 goes in before libx264, so finding libx264 in front afterwards shows that order follows
    // the latest registration and not the first. Registering it again must succeed without adding
    // a second entry.
    ASSERT_EQ(registerLocalEncoder(wmv1.front()), kOk);
    ASSERT_EQ(registerLocalEncoder(h264.front()), kOk);
    ASSERT_EQ(registerLocalEncoder(h264.front()), kOk);  // once in the list
    const std::vector<EncoderInfo> local = localEncoders();
    // Only a lower limit, and only the first two places are checked, so encoders registered
    // earlier in the same process do not disturb the test.
    ASSERT_GE(local.size(), 2u);
    EXPECT_EQ(local[0].id, "libx264");
    EXPECT_EQ(local[1].id, "wmv1");
    EXPECT_EQ(std::count_if(local.begin(), local.end(),
                            [](const EncoderInfo& e) { return e.id == "libx264"; }),
              1);
}

}  // namespace
}  // namespace vellara::media

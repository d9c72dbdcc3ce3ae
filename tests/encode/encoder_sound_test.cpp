// The sound of one input carried into the output: copied AAC packets, sound re-encoded per
// codec and re-timed by the audio start, sources shorter than the video, sources without
// sound; and the frame rate taken from decoder slot 0.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/decode/decoder_pool.h"
#include "media/encode/encoder_slot.h"
#include "media/encode/kyn_encoder.h"
#include "media/platform/fault_injection.h"
#include "media/platform/platform.h"
#include "media/platform/utf16_path.h"
#include "gl/gl_handles.h"
#include "synth/media_probe.h"
#include "synth/media_writer.h"
#include "synth/sound_signal.h"
#include "tests/encode/test_pattern.h"
#include "tests/support/gl_fixture.h"

namespace vellara::encode {
namespace {

using testing::smoothPattern;
using testing::testFolder;

// Dereferences the conversion result unchecked, so paths must be valid UTF-8. In calls such as
// u16(out).c_str() the string is a temporary that lives until the call returns, so the pointer
// must not be kept in a local.
std::u16string u16(const std::string& s) { return *media::utf8ToUtf16(s); }

// The encoder slot under test: one for the suite, never destroyed, as a session's would be
// at exit.
EncoderSlot& slot() {
    static EncoderSlot* const s = new EncoderSlot;
    return *s;
}

// The decoder pool whose slot 0 gives initEncoder its frame rate.
decode::DecoderPool& decoders() {
    // Slots set up here outlast the test that set them up, because the fixture's TearDown clears
    // just the encoder slot. A test that opens decoders has to call deleteDecoders() itself.
    static decode::DecoderPool* const pool = new decode::DecoderPool;
    return *pool;
}

// One size serves both the framebuffer's texture and the encoder, so the two cannot drift apart.
constexpr int kW = 64, kH = 32;

// Gives a test a started platform, a small picture bound as the current framebuffer and an empty
// encoder slot. The tests call encode() without naming a picture, so the binding made in SetUp has
// to stay in place while frames are encoded.
class EncoderSoundTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        // The base fixture goes first because the texture and framebuffer calls below need a
        // current GL context.
        GlTest::SetUp();
        synth::quietLibavLog();
        ASSERT_EQ(media::startPlatform(), media::kOk);
        texture_ = Texture::create();
        glBindTexture(GL_TEXTURE_2D, texture_.get());
        const std::vector<uint8_t> picture = smoothPattern(kW, kH, 0);
        // A row is 64 * 4 = 256 bytes, a multiple of GL's default unpack alignment of 4, so the
        // rows can be passed tightly packed.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     picture.data());
        framebuffer_ = Framebuffer::create();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               texture_.get(), 0);
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT still has its encoder in the slot. It is deleted
        // here before the live count is checked and before the platform stops. After
        // encodeFrames() the slot is already empty, so this call must also work on an empty slot.
        slot().deleteEncoder();
        EXPECT_EQ(KynEncoder::liveCount(), 0);
        media::stopPlatform();
    }
    // Encodes `frames` frames at 30/1 and completes the file.
    void encodeFrames(int frames) {
        // A failed ASSERT returns from this helper and not from the calling test, so finalizing is
        // then skipped while the caller goes on to its own checks.
        for (int k = 0; k < frames; ++k) ASSERT_EQ(slot().encode(), 1) << "frame " << k;
        ASSERT_EQ(slot().finalizeEncode(), 0);
        // After this currentEncoder() has nothing to ask, so callers check carriesSound() and
        // similar state before they call encodeFrames().
        slot().deleteEncoder();
    }
    Texture texture_;
    Framebuffer framebuffer_;
};

// The seed is fixed so that lagAgainstSource() can render the same signal again from the track's
// parameters and compare it with the decoded output. Irregular bursts also suit a lag search,
// since a steady tone would match again at each whole period.
synth::SoundTrack speech(int rate, int channels, double seconds) {
    synth::SoundTrack t;
    t.codec = synth::AudioCodec::Aac;
    t.sampleRate = rate;
    t.channels = channels;
    t.duration = seconds;
    t.signal.kind = synth::SignalKind::SpeechBursts;
    t.signal.seed = 11;
    return t;
}

// Takes the minimum over the packet times, so it does not depend on the order in which packets are
// stored. With no video packet it returns 1e9, which makes the time checks that follow fail.
double firstVideoTime(const synth::MediaInfo& info) {
    double start = 1e9;
    for (const synth::StreamInfo& s : info.streams)
        if (s.isVideo)
            for (double t : s.packetTimes) start = std::min(start, t);
    return start;
}

// The lag (seconds) at which the decoded sound best matches the source signal from
// `sourceStart` on, searched within +-60 ms, and the normalised correlation there.
std::pair<double, double> lagAgainstSource(const synth::DecodedSound& sound, double videoStart,
                                           const synth::SignalParams& params, double sourceStart) {
    // Slides the regenerated source under the decoded sound and keeps the lag with the highest
    // normalised correlation. A positive lag means the output plays the source late: decoded
    // samples then match reference samples that lie earlier in the source.
    const synth::SoundSignal signal(params);
    const int rate = sound.sampleRate;
    const int maxLag = rate * 60 / 1000;
    // Compares at most one second. At 48000 Hz maxLag is 2880, so two margins take 5760 samples
    // off the decoded length. Sound of 120 ms or less leaves nothing to compare: each correlation
    // is 0 and the result is lag -0.06 with match 0, which a caller's match threshold rejects.
    const int64_t n = std::min<int64_t>(rate, int64_t(sound.mono.size()) - 2 * maxLag);
    // Reference sample k holds the source at sourceStart + (k - maxLag) / rate; decoded
    // sample maxLag + i after the picture's start meets reference sample 2 maxLag + i - lag.
    const std::vector<float> ref =
        signal.render(sourceStart - maxLag / double(rate), rate, n + 4 * maxLag);
    // Containers may start sound and picture at different times. Sound that begins 10 ms before
    // the picture at 48000 Hz gives 480; sound that begins after it gives a negative index, which
    // the range check in the loop handles.
    const int64_t offset = std::llround((videoStart - sound.firstTime) * rate);  // index of time videoStart
    // A correlation cannot fall below -1, so starting at -2 makes the first lag tried a candidate.
    double best = -2, bestLag = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (int64_t i = 0; i < n; ++i) {
            // At lag 0 with sourceStart 2.5, i = 0 is the decoded sample 60 ms after the picture's
            // start. It meets reference sample 2 maxLag, which holds source time 2.44 + 0.12 =
            // 2.56 s, the same 60 ms past the audio start.
            const int64_t j = offset + maxLag + i;  // a decoded sample well inside the sound
            if (j < 0 || j >= int64_t(sound.mono.size())) continue;
            // The reference index runs from maxLag (i = 0, lag = maxLag) to n - 1 + 3 maxLag (lag
            // = -maxLag). Both lie inside the n + 4 maxLag samples rendered, so no bounds check is
            // needed on this side.
            const double x = sound.mono[j], y = ref[size_t(i + 2 * maxLag - lag)];
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        // Dividing by both energies makes the score independent of volume. The small term keeps
        // silence from becoming 0/0: it scores 0 instead of NaN.
        const double c = sxy / std::sqrt(sxx * syy + 1e-20);
        if (c > best) {
            best = c;
            bestLag = lag / double(rate);
        }
    }
    return {bestLag, best};
}

// The name is also the output's file name, so for codec 0 its extension picks the container. The
// last three fields are what the written stream must report, as opposed to the source's rate and
// channels.
struct ReencodeCase {
    const char* name;
    int32_t codec;
    int sourceRate, sourceChannels;
    uint32_t faults;  // of the media layer, while the encoder reads
    const char* audioCodec;
    int rate, channels;
};

TEST_F(EncoderSoundTest, SoundIsReencodedPerCodecAndTheAudioStartPlaysAtZero) {
    constexpr ReencodeCase kCases[] = {
        {"aac.mp4", 0, 44100, 1, 0, "aac", 48000, 2},
        {"aac48.mkv", 0, 48000, 2, 0, "aac", 48000, 2},
        {"wma.asf", 1, 44100, 1, 0, "wmav2", 44100, 1},
        {"pcm.avi", 2, 44100, 2, 0, "pcm_s16le", 48000, 2},
        // A reader that cannot convert to 48 kHz: the writer resamples instead.
        {"fallback.mp4", 0, 44100, 2, media::kFaultRefuseAudioConversion, "aac", 48000, 2},
        // Gaps without a sample between samples, and samples without durations: the sound
        // still reaches every frame, and the reading still stops.
        {"ticks.mp4", 0, 44100, 2, media::kFaultStreamTicks, "aac", 48000, 2},
        {"nodurations.mp4", 0, 48000, 2, media::kFaultNoSampleDurations, "aac", 48000, 2},
    };
    // With 1.5 s of frames the sound used ends at 2.5 + 1.5 = 4.0 s, inside the 5 s source, so
    // running out of sound plays no part here.
    constexpr float kAudioStart = 2.5f;
    constexpr int kFrames = 45;  // 1.5 s
    for (const ReencodeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testFolder();
        const std::string source = dir + "/source.m4a", out = dir + "/" + c.name;
        const synth::SoundTrack track = speech(c.sourceRate, c.sourceChannels, 5.0);
        ASSERT_TRUE(synth::writeMedia(source, std::nullopt, {}, track).ok());
        {
            // The faults cover opening the source and encoding, and are lifted at the closing
            // brace before the output is probed and decoded.
            media::ScopedFaults faults(c.faults);
            // The 1 after the size keeps the given rate, so 45 frames last 1.5 s. With 0 there the
            // rate would be halved, as in FrameRateComesFromDecoderSlotZero. The false before the
            // rate asks for re-encoding; the packet copy test passes true.
            ASSERT_EQ(slot().initEncoderAtRate(u16(out).c_str(), kW, kH, 1, c.codec, u16(source).c_str(),
                                        kAudioStart, false, FrameRate{30, 1}),
                      0);
            ASSERT_TRUE(slot().currentEncoder()->carriesSound());
            encodeFrames(kFrames);
        }
        synth::MediaInfo info;
        ASSERT_TRUE(synth::probeMedia(out, info).ok());
        ASSERT_EQ(info.streams.size(), 2u);
        const auto sound = std::find_if(info.streams.begin(), info.streams.end(),
                                        [](const synth::StreamInfo& s) { return s.isAudio; });
        ASSERT_NE(sound, info.streams.end());
        EXPECT_EQ(sound->codec, c.audioCodec);
        EXPECT_EQ(sound->sampleRate, c.rate);
        EXPECT_EQ(sound->channels, c.channels);
        // MP4 states the stream's rate (Matroska does not).
        if (std::string(c.name).find(".mp4") != std::string::npos) {
            EXPECT_NEAR(sound->bitRate, 128000, 16000);
        }

        synth::DecodedSound decoded;
        ASSERT_TRUE(synth::decodeSound(out, decoded).ok());
        const double videoStart = firstVideoTime(info);
        // Present for the whole video (the source is long enough), not much beyond it.
        const double end = decoded.firstTime + double(decoded.mono.size()) / decoded.sampleRate - videoStart;
        // The last frame starts at 44/30 = 1.467 s and the sound has to reach that point, not the
        // frame's end. The upper limit of 1.6 s leaves room for whole audio packets and the
        // codec's padding.
        EXPECT_GE(end, kFrames / 30.0 - 1.0 / 30);
        EXPECT_LE(end, kFrames / 30.0 + 0.1);
        // The source's sound at 2.5 s plays at the output's 0.
        const auto [lag, match] = lagAgainstSource(decoded, videoStart, track.signal, kAudioStart);
        // One millisecond is 48 samples at 48000 Hz, so a shift by a single 1024-sample AAC frame
        // (21 ms) would fail.
        EXPECT_NEAR(lag, 0.0, 0.001) << "video from " << videoStart << ", sound from " << decoded.firstTime;
        // The lag means something only if the signals really match. Lossy coding and resampling
        // keep the score below 1, hence a threshold and not equality.
        EXPECT_GT(match, 0.8);
    }
}

// Reads the source's packets with libavformat directly, copies the sound through the encoder, then
// lines up the two packet lists by their bytes and compares the times.
TEST_F(EncoderSoundTest, CopiedAacPacketsAreTheSourcesBytesRetimedByTheAudioStart) {
    const std::string dir = testFolder();
    const std::string source = dir + "/source.mp4", out = dir + "/copy.mp4";
    synth::VideoTrack video;
    video.frameCount = 90;
    ASSERT_TRUE(synth::writeMedia(source, video, [](int64_t, const synth::YuvPlanes&) {},
                                  speech(44100, 2, 3.0))
                    .ok());
    // Times are in 100 ns ticks. The end is filled in for source packets; copied ones leave it at
    // 0 because just their bytes and start are compared.
    struct Packet {
        std::vector<uint8_t> bytes;
        int64_t time, end;
    };
    std::vector<Packet> packets;
    {
        AVFormatContext* in = nullptr;
        ASSERT_EQ(avformat_open_input(&in, source.c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
        const int a = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        ASSERT_GE(a, 0);
        const AVRational tb = in->streams[a]->time_base;
        // The container's start is in AV_TIME_BASE units, not in the stream's time base, and may
        // be unset. It therefore gets its own rescale before it is subtracted.
        const int64_t start = in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time;
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(in, pkt) >= 0) {
            if (pkt->stream_index == a) {
                // Source times as the library counts them: from the container's start.
                const int64_t t = av_rescale_q(pkt->pts, tb, {1, 10'000'000}) -
                                  av_rescale_q(start, AV_TIME_BASE_Q, {1, 10'000'000});
                packets.push_back({{pkt->data, pkt->data + pkt->size}, t,
                                   t + av_rescale_q(pkt->duration, tb, {1, 10'000'000})});
            }
            // The packet is reused, so its data is released before the next read. The bytes kept
            // in the list are copies and survive this.
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&in);
    }
    // Three seconds at 44100 Hz in frames of 1024 samples make about 129 packets. A much shorter
    // list would mean the source was not read through.
    ASSERT_GT(packets.size(), 100u);

    // Half a second is 22050 samples, about 21.5 packets of 1024, so the start falls inside a
    // packet. A copied packet cannot be cut, so the first one is expected to begin slightly before
    // the output's 0.
    constexpr float kAudioStart = 0.5f;
    constexpr int kFrames = 45;
    ASSERT_EQ(slot().initEncoderAtRate(u16(out).c_str(), kW, kH, 1, 0, u16(source).c_str(), kAudioStart,
                                true, FrameRate{30, 1}),
              0);
    encodeFrames(kFrames);

    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, out.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    const int a = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(in->streams[a]->codecpar->sample_rate, 44100);
    const AVRational tb = in->streams[a]->time_base;
    AVPacket* pkt = av_packet_alloc();
    std::vector<Packet> copied;
    while (av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == a) {
            const int64_t t = av_rescale_q(pkt->pts, tb, {1, 10'000'000});
            copied.push_back({{pkt->data, pkt->data + pkt->size}, t, 0});
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    ASSERT_FALSE(copied.empty());

    // The first copied packet is the source's packet that holds the audio start.
    size_t k0 = 0;
    while (k0 < packets.size() && packets[k0].bytes != copied[0].bytes) ++k0;
    ASSERT_LT(k0, packets.size()) << "the first copied packet is not one of the source's";
    const int64_t offset = static_cast<int64_t>(kAudioStart * 1e7);
    EXPECT_LE(packets[k0].time, offset);
    EXPECT_GT(packets[k0].end, offset);
    // One unit of the output's time base in 100 ns ticks, rounded up: 10,000,000 / 44100 gives
    // 226, plus 1 is 227. Times stored in that base cannot be expected to agree more closely.
    const int64_t tick = 10'000'000 / tb.den + 1;
    for (size_t i = 0; i < copied.size(); ++i) {
        ASSERT_LT(k0 + i, packets.size());
        EXPECT_EQ(copied[i].bytes, packets[k0 + i].bytes) << "packet " << i;
        EXPECT_NEAR(double(copied[i].time), double(packets[k0 + i].time - offset), double(tick))
            << "packet " << i;
    }
    // Read up to the last frame's time and no further than the packet that reaches it.
    const Packet& last = packets[k0 + copied.size() - 1];
    // The last of 45 frames starts at 44 * 333,333 = 14,666,652 ticks. The final packet must start
    // before that time and end at or after it, which is the stopping rule audioBehindVideo()
    // states: a packet that ends exactly at the frame is enough.
    EXPECT_GE(last.end - offset, (kFrames - 1) * 333333);
    EXPECT_LT(last.time - offset, (kFrames - 1) * 333333);
}

// The source holds 0.5 s of sound for 1.5 s of video. The end of the sound must neither stop the
// encoding nor be filled with silence up to the video's end.
TEST_F(EncoderSoundTest, AShorterSourceEndsTheSoundAndTheVideoGoesOn) {
    const std::string dir = testFolder();
    const std::string source = dir + "/short.m4a", out = dir + "/out.mp4";
    ASSERT_TRUE(synth::writeMedia(source, std::nullopt, {}, speech(48000, 2, 0.5)).ok());
    constexpr int kFrames = 45;
    ASSERT_EQ(slot().initEncoderAtRate(u16(out).c_str(), kW, kH, 1, 0, u16(source).c_str(), 0, false,
                                FrameRate{30, 1}),
              0);
    encodeFrames(kFrames);
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(out, info).ok());
    ASSERT_EQ(info.streams.size(), 2u);
    for (const synth::StreamInfo& s : info.streams)
        if (s.isVideo) {
            EXPECT_EQ(s.packets, kFrames);
        }
    synth::DecodedSound decoded;
    ASSERT_TRUE(synth::decodeSound(out, decoded).ok());
    const double length = double(decoded.mono.size()) / decoded.sampleRate;
    // At 48000 Hz an AAC frame lasts 21.3 ms, so the tolerance allows about two frames of padding.
    EXPECT_NEAR(length, 0.5, 0.05);
}

TEST_F(EncoderSoundTest, AFailedSoundReadEndsTheSoundButNeverCostsAPicture) {
    const std::string dir = testFolder();
    const std::string source = dir + "/source.m4a", out = dir + "/out.mp4";
    ASSERT_TRUE(synth::writeMedia(source, std::nullopt, {}, speech(48000, 2, 3.0)).ok());
    ASSERT_EQ(slot().initEncoderAtRate(u16(out).c_str(), kW, kH, 1, 0, u16(source).c_str(), 0, false,
                                FrameRate{30, 1}),
              0);
    for (int k = 0; k < 10; ++k) ASSERT_EQ(slot().encode(), 1);
    // Checked before the fault is set, so that the false expected afterwards can be put down to
    // the refused reads.
    EXPECT_TRUE(slot().currentEncoder()->carriesSound());
    {
        // Refuses reads during frames 10 to 19 alone. encode() must still return 1 for these,
        // since a lost sound source is not a failed picture.
        media::ScopedFaults refuse(media::kFaultRefuseReads);
        for (int k = 0; k < 10; ++k) EXPECT_EQ(slot().encode(), 1) << "frame " << 10 + k;
    }
    EXPECT_FALSE(slot().currentEncoder()->carriesSound());
    encodeFrames(10);  // the reader works again, but the sound has ended
    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(out, info).ok());
    for (const synth::StreamInfo& s : info.streams)
        if (s.isVideo) {
            EXPECT_EQ(s.packets, 30);
        }
    synth::DecodedSound decoded;
    ASSERT_TRUE(synth::decodeSound(out, decoded).ok());
    const double length = double(decoded.mono.size()) / decoded.sampleRate;
    // Ten good frames bring the sound to at least the last one's start, 9/30 = 0.3 s. The upper
    // limit of about 0.417 s shows that reading did not resume for the last ten frames, which
    // would have taken the sound to nearly a second.
    EXPECT_GT(length, 9 / 30.0);
    EXPECT_LT(length, 11 / 30.0 + 0.05);
}

TEST_F(EncoderSoundTest, ASoundSourceThatFailsMidwayIsToldFromOneThatEnds) {
    // The source is a video with sound: its read faults count its pictures (30 a second).
    struct Case {
        const char* name;
        // In the rows below, 15 in the first field makes reading fail and 15 in the second makes
        // the source end early, while -1 leaves that fault off. At 30 pictures a second, 15
        // pictures are 0.5 s.
        media::ReadFaults faults;
        // This is what separates the last two rows: both write 0.5 s of sound, but just the
        // failing source reports an error.
        media::MediaResult error;
        double seconds;  // of sound written
    };
    const Case kCases[] = {
        {"read in full", {}, media::kOk, 1.5},
        {"fails half a second in", {15, -1, -1, 0}, media::fromErrno(EIO), 0.5},
        {"ends half a second in", {-1, 15, -1, 0}, media::kOk, 0.5},
    };
    const std::string dir = testFolder();
    const std::string source = dir + "/source.mp4";
    synth::VideoTrack video;
    video.frameCount = 90;
    ASSERT_TRUE(synth::writeMedia(source, video, {}, speech(48000, 2, 3.0)).ok());
    constexpr int kFrames = 45;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The row's index in the table gives each output its own file name, here out-0.mp4 to
        // out-2.mp4.
        const std::string out = dir + "/out-" + std::to_string(&c - kCases) + ".mp4";
        media::ScopedReadFaults faults(c.faults);
        ASSERT_EQ(slot().initEncoderAtRate(u16(out).c_str(), kW, kH, 1, 0, u16(source).c_str(), 0, false,
                                    FrameRate{30, 1}),
                  0);
        // Does not use encodeFrames(), which would delete the encoder before its sound error can
        // be read.
        for (int k = 0; k < kFrames; ++k) ASSERT_EQ(slot().encode(), 1) << "frame " << k;
        EXPECT_EQ(slot().currentEncoder()->soundReadError(), c.error) << media::describe(slot().currentEncoder()->soundReadError());
        // A source that simply ends still counts as carrying sound; a read error switches it off.
        EXPECT_EQ(slot().currentEncoder()->carriesSound(), media::succeeded(c.error));
        ASSERT_EQ(slot().finalizeEncode(), 0);
        slot().deleteEncoder();
        synth::MediaInfo info;
        ASSERT_TRUE(synth::probeMedia(out, info).ok());
        for (const synth::StreamInfo& s : info.streams)
            if (s.isVideo) {
                EXPECT_EQ(s.packets, kFrames) << "no picture is lost";
            }
        synth::DecodedSound decoded;
        ASSERT_TRUE(synth::decodeSound(out, decoded).ok());
        EXPECT_NEAR(double(decoded.mono.size()) / decoded.sampleRate, c.seconds, 0.1);
    }
}

// An unusable sound source must not make the initialisation fail: it returns 0, prints the reason
// and writes a file with a single video stream.
TEST_F(EncoderSoundTest, WithoutUsableSoundTheVideoIsWrittenAlone) {
    const std::string dir = testFolder();
    const std::string silent = dir + "/silent.mp4";
    synth::VideoTrack video;
    video.frameCount = 10;
    ASSERT_TRUE(synth::writeMedia(silent, video, [](int64_t, const synth::YuvPlanes&) {}, std::nullopt).ok());
    struct Case {
        const char* name;
        std::string source;
        const char* says;
    };
    const Case kCases[] = {
        {"nosound.mp4", silent, "has no sound"},
        {"missing.mp4", dir + "/does-not-exist.mp4", "Error opening video for audio: "},
        {"notmedia.mkv", dir + "/text.mp4", "Error opening video for audio: "},
    };
    // Written before the loop because the last row opens it: the file exists but holds no media,
    // unlike the missing file of the row before.
    std::FILE* text = std::fopen((dir + "/text.mp4").c_str(), "w");
    ASSERT_NE(text, nullptr);
    std::fputs("this is not a video\n", text);
    std::fclose(text);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/" + c.name;
        ::testing::internal::CaptureStdout();
        const int32_t r = slot().initEncoderAtRate(u16(out).c_str(), kW, kH, 1, 0, u16(c.source).c_str(),
                                            0, false, FrameRate{30, 1});
        // Ends the capture before the first ASSERT. Returning with it still active would break the
        // next CaptureStdout(), since GoogleTest allows one stdout capture at a time.
        const std::string said = ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 0);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("without sound"), std::string::npos) << said;
        if (std::string(c.says).rfind("Error", 0) == 0) {
            // The failure code follows the path, in decimal.
            const std::string tail = said.substr(said.find(c.source) + c.source.size());
            // rfind with position 0 tests for a prefix: the text right after the path must be a
            // space and a minus sign, so the code is printed as a negative number and not in hex.
            EXPECT_EQ(tail.rfind(" -", 0), 0u) << tail;
        }
        EXPECT_FALSE(slot().currentEncoder()->carriesSound());
        encodeFrames(6);
        synth::MediaInfo info;
        ASSERT_TRUE(synth::probeMedia(out, info).ok());
        // The stream must be absent altogether, not present and empty.
        ASSERT_EQ(info.streams.size(), 1u);
        EXPECT_TRUE(info.streams[0].isVideo);
        EXPECT_EQ(info.streams[0].packets, 6);
    }
}

TEST_F(EncoderSoundTest, FrameRateComesFromDecoderSlotZero) {
    const std::string dir = testFolder();
    const std::string input = dir + "/input.mp4", out = dir + "/halved.mp4";
    synth::VideoTrack video;
    video.frameRate = {30000, 1001};
    video.frameCount = 10;
    ASSERT_TRUE(synth::writeMedia(input, video, [](int64_t, const synth::YuvPlanes&) {}, std::nullopt).ok());

    // Without a pool there is no rate to take.
    ::testing::internal::CaptureStdout();
    // No pool has been set up yet, so this must return 1 and leave the slot without an encoder.
    EXPECT_EQ(initEncoder(slot(), decoders(), u16(out).c_str(), kW, kH, 0, 0, nullptr, 0, false), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(slot().currentEncoder(), nullptr);

    // The order matters: the pool is created with one slot, then slot 0 is opened, and then its
    // rate can be taken.
    decoders().initDecoders(1);
    decoders().initDecoder(u16(input).c_str(), 0);
    ASSERT_EQ(decoders().canDecode(), 1);
    // Binds the fixture's framebuffer again, so that the encoder starts from it whatever the
    // decoder calls left bound.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    ASSERT_EQ(initEncoder(slot(), decoders(), u16(out).c_str(), kW, kH, 0, 0, nullptr, 0, false), 0);
    // The source's 30000/1001 is halved to 15000/1001, as the argument after the size is 0. A
    // frame then lasts 10,000,000 * 1001 / 15000 = 667,333.3 ticks, truncated to 667,333.
    EXPECT_EQ(slot().currentEncoder()->videoFrameDuration(), 667'333);
    // A non-codec is refused before the pool is consulted, and changes nothing.
    KynEncoder* existing = slot().currentEncoder();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(initEncoder(slot(), decoders(), u16(dir + "/x.mp4").c_str(), kW, kH, 0, 5, nullptr, 0, false), 1);
    ::testing::internal::GetCapturedStdout();
    // The same pointer shows that the refused call neither replaced nor removed the encoder; the
    // four frames that follow show it still writes its own file.
    EXPECT_EQ(slot().currentEncoder(), existing);
    encodeFrames(4);
    decoders().deleteDecoders();

    synth::MediaInfo info;
    ASSERT_TRUE(synth::probeMedia(out, info).ok());
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_NEAR(info.streams[0].frameRate.value(), 15000.0 / 1001, 1e-3);
    std::vector<double> times = info.streams[0].packetTimes;
    // Packets may be stored in decoding order, so the times are sorted before the spacing is
    // checked.
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 4u);
    // Measured from the first frame, so a shifted start does not matter. Frame 3 is due at 0.2002
    // s, and the tolerance is a little over one millisecond.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(times[k] - times[0], k * 0.0667333, 0.0011);
}

}  // namespace
}  // namespace vellara::encode

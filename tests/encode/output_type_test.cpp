// The media types of an encoding: video output type per codec, refused sizes and rates, and
// the sound stream chosen per codec and source.
#include "media/encode/output_type.h"

#include <gtest/gtest.h>

namespace vellara::encode {
namespace {

using media::Subtype;

// The bit rate is derived from the picture size and frame rate at 0.25 bit per pixel: 4096 x 2048
// x 30 x 0.25 = 62,914,560, and for 1920 x 960 at 25/2 it is 1,843,200 x 12.5 x 0.25 = 5,760,000.
// Apart from that, the type must repeat its inputs unchanged, with square pixels and progressive
// frames.
TEST(BuildOutputType, CarriesCodecSizeRateAndBitRate) {
    struct Case {
        VideoCodec codec;
        int32_t w, h;
        FrameRate rate;
        Subtype subtype;
        uint32_t profile;
        uint32_t bitRate;
    };
    constexpr Case kCases[] = {
        {VideoCodec::H264, 4096, 2048, {30, 1}, Subtype::H264, media::kH264ProfileMain, 62'914'560},
        {VideoCodec::H264, 3840, 2160, {15000, 1001}, Subtype::H264, media::kH264ProfileMain, 31'072'926},
        {VideoCodec::Wmv1, 1920, 960, {25, 2}, Subtype::WMV1, 0, 5'760'000},
        {VideoCodec::Nv12, 640, 320, {30, 1}, Subtype::NV12, 0, 1'536'000},
        // 0.25 bit per pixel of 16384 x 16384 at 120/1 is 8,053,063,680 bit/s, beyond the
        // 32 bits the type holds: the largest rate it can state, not the wrapped remainder.
        {VideoCodec::H264, 16384, 16384, {120, 1}, Subtype::H264, media::kH264ProfileMain, 4'294'967'295},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.codec));
        const auto t = buildOutputType(c.codec, c.w, c.h, c.rate);
        // Building can be refused with an empty result, so this must stop the test before the
        // value is dereferenced below.
        ASSERT_TRUE(t.has_value());
        EXPECT_TRUE(t->isVideo());
        EXPECT_EQ(t->subtype, c.subtype);
        EXPECT_EQ(t->profile, c.profile);
        EXPECT_EQ(t->avgBitRate, c.bitRate);
        EXPECT_EQ(t->frameWidth, static_cast<uint32_t>(c.w));
        EXPECT_EQ(t->frameHeight, static_cast<uint32_t>(c.h));
        // Numerator and denominator are compared separately, so an equal rate written as another
        // fraction would fail.
        EXPECT_EQ(t->frameRateNumerator, c.rate.numerator);
        EXPECT_EQ(t->frameRateDenominator, c.rate.denominator);
        EXPECT_EQ(t->pixelAspectNumerator, 1u);
        EXPECT_EQ(t->pixelAspectDenominator, 1u);
        EXPECT_EQ(t->interlaceMode, media::kInterlaceProgressive);
        // H.264 samples depend on each other; the flag must not claim otherwise.
        if (c.codec == VideoCodec::H264) {
            EXPECT_FALSE(t->hasFlag(media::kAllSamplesIndependent));
            EXPECT_TRUE(t->hasFlag(media::kFixedSizeSamples));
        }
    }
}

TEST(BuildOutputType, RefusesSizesAndRatesThatCannotBeEncoded) {
    struct Case {
        int32_t w, h;
        FrameRate rate;
    };
    // Each row breaks one rule: both sides positive, even and at most 16384, and neither part of
    // the rate zero. The width 16386 is even on purpose, so that it can fail only for being too
    // large.
    constexpr Case kCases[] = {
        {0, 2048, {30, 1}},     {4096, 0, {30, 1}},    {-4096, 2048, {30, 1}},
        {4095, 2048, {30, 1}},  {4096, 2047, {30, 1}}, {16386, 2048, {30, 1}},
        {4096, 2048, {0, 1}},   {4096, 2048, {30, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.rate.numerator
                                          << "/" << c.rate.denominator);
        EXPECT_FALSE(buildOutputType(VideoCodec::H264, c.w, c.h, c.rate).has_value());
    }
    // The smallest and largest accepted sizes pin the limits from the inside. Together with the
    // refused 16386, the second one fixes the upper bound for even widths.
    EXPECT_TRUE(buildOutputType(VideoCodec::H264, 2, 2, {1, 1}).has_value());
    EXPECT_TRUE(buildOutputType(VideoCodec::H264, 16384, 16384, {30, 1}).has_value());
}

// The input type describes the frames handed to the encoder. The rate has to stay the exact
// fraction 30000/1001, because rounding it to 30/1 would make the two sides of the encoding
// disagree on timing.
TEST(VideoInputType, IsBgrxAtTheOutputSizeAndRate) {
    const media::MediaType t = videoInputType(640, 320, {30000, 1001});
    EXPECT_EQ(t.subtype, Subtype::BGRX);
    EXPECT_EQ(t.frameWidth, 640u);
    EXPECT_EQ(t.frameHeight, 320u);
    EXPECT_EQ(t.frameRateNumerator, 30000u);
    EXPECT_EQ(t.frameRateDenominator, 1001u);
}

// Builds a source with just the fields the table varies. AAC alone gets userData, and the copy
// case compares those bytes, so they must not be empty. They are the same for every rate and
// channel count and serve only to show that they are passed on.
media::MediaType sourceOf(Subtype subtype, uint32_t rate, uint32_t channels) {
    media::MediaType t;
    t.major = media::MajorType::Audio;
    t.subtype = subtype;
    t.samplesPerSecond = rate;
    t.channels = channels;
    if (subtype == Subtype::AAC) t.userData = {0x12, 0x10};
    return t;
}

// Copying needs three things at once: H.264 video, an AAC source and the wish to copy. If one is
// missing, the sound is encoded to the format that goes with the video codec.
TEST(AudioStreamType, FollowsTheCodecAndTheCopyWish) {
    struct Case {
        const char* name;
        VideoCodec codec;
        Subtype source;
        uint32_t sourceRate, sourceChannels;
        bool copyAac;
        bool copy;
        Subtype stream;
        uint32_t rate, channels, bytesPerSecond, blockAlignment;
    };
    // Encoded AAC is 48000 Hz stereo even from a mono source at 44100 Hz, while PCM keeps the
    // single channel: 1 channel x 2 bytes gives blocks of 2, and 48000 x 2 = 96,000 bytes per
    // second. The copied stream keeps 44100 Hz and expects 0 for both byte figures, which sourceOf
    // does not set.
    constexpr Case kCases[] = {
        {"aac copied", VideoCodec::H264, Subtype::AAC, 44100, 2, true, true, Subtype::AAC, 44100, 2, 0, 0},
        {"aac re-encoded", VideoCodec::H264, Subtype::AAC, 44100, 1, false, false, Subtype::AAC, 48000, 2, 16000, 1},
        // Copying is for AAC sources only.
        {"pcm source", VideoCodec::H264, Subtype::PCM, 44100, 2, true, false, Subtype::AAC, 48000, 2, 16000, 1},
        {"wma", VideoCodec::Wmv1, Subtype::AAC, 48000, 2, true, false, Subtype::WMAv2, 44100, 2, 6003, 2230},
        {"pcm in avi", VideoCodec::Nv12, Subtype::AAC, 44100, 1, true, false, Subtype::PCM, 48000, 1, 96000, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const media::MediaType source = sourceOf(c.source, c.sourceRate, c.sourceChannels);
        const AudioStreamChoice choice = audioStreamType(c.codec, source, c.copyAac);
        EXPECT_EQ(choice.copy, c.copy);
        EXPECT_TRUE(choice.streamType.isAudio());
        EXPECT_EQ(choice.streamType.subtype, c.stream);
        EXPECT_EQ(choice.streamType.samplesPerSecond, c.rate);
        EXPECT_EQ(choice.streamType.channels, c.channels);
        EXPECT_EQ(choice.streamType.avgBytesPerSecond, c.bytesPerSecond);
        EXPECT_EQ(choice.streamType.blockAlignment, c.blockAlignment);
        // Only a copied stream must carry the source's own codec data. For an encoded stream the
        // test makes no demand on these bytes.
        if (c.copy) {
            EXPECT_EQ(choice.streamType.userData, source.userData);
        }
    }
}

// The last two values follow from the others: 2 channels x 2 bytes = 4 bytes per block, and 48000
// x 4 = 192,000 bytes per second.
TEST(PcmInputType, IsSixteenBitAt48kHz) {
    const media::MediaType t = pcmInputType(2);
    EXPECT_EQ(t.subtype, Subtype::PCM);
    EXPECT_EQ(t.bitsPerSample, 16u);
    EXPECT_EQ(t.samplesPerSecond, 48000u);
    EXPECT_EQ(t.blockAlignment, 4u);
    EXPECT_EQ(t.avgBytesPerSecond, 192000u);
}

}  // namespace
}  // namespace vellara::encode

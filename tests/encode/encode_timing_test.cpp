// The output time line: frame-rate halving, bit rate, frame duration, audio offsets, codecs.
#include "media/encode/codec_choice.h"
#include "media/encode/encode_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellara::encode {
namespace {

TEST(OutputFrameRate, HalvesExactlyWithoutKeepAndKeepsOtherwise) {
    struct Case {
        FrameRate in;
        bool keep;
        FrameRate out;
    };
    constexpr Case kCases[] = {
        // Even numerators halve.
        {{30000, 1001}, false, {15000, 1001}},
        {{30, 1}, false, {15, 1}},
        {{60, 1}, false, {30, 1}},
        // Odd numerators double the denominator: integer halving would give 12/1 for 25/1.
        {{25, 1}, false, {25, 2}},
        {{24001, 1000}, false, {24001, 2000}},
        {{1, 1}, false, {1, 2}},
        // Keep leaves every rate alone, odd or even.
        {{25, 1}, true, {25, 1}},
        {{30000, 1001}, true, {30000, 1001}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.in.numerator << "/" << c.in.denominator
                                          << " keep " << c.keep);
        const FrameRate r = outputFrameRate(c.in, c.keep);
        EXPECT_EQ(r.numerator, c.out.numerator);
        EXPECT_EQ(r.denominator, c.out.denominator);
    }
}

TEST(OutputFrameRate, HalvedRateIsHalfTheInputRate) {
    // Whatever the terms, the halved rate must be half the input's, or picture and sound drift.
    constexpr FrameRate kRates[] = {{25, 1}, {30000, 1001}, {24000, 1001}, {50, 1}, {15, 1},
                                    {119, 2}};
    for (const FrameRate in : kRates) {
        SCOPED_TRACE(::testing::Message() << in.numerator << "/" << in.denominator);
        const FrameRate out = outputFrameRate(in, false);
        EXPECT_DOUBLE_EQ(2.0 * out.numerator / out.denominator,
                         static_cast<double>(in.numerator) / in.denominator);
    }
}

TEST(VideoTimeLine, BitRateAndFrameDurationAtTheKnownRates) {
    struct Case {
        FrameRate rate;
        int32_t width, height;
        int64_t bitRate;
        int64_t frameDuration;
    };
    constexpr Case kCases[] = {
        {{15000, 1001}, 3840, 2160, 31'072'926, 667'333},
        {{30, 1}, 4096, 2048, 62'914'560, 333'333},
        {{30000, 1001}, 4096, 2048, 62'851'708, 333'666},
        {{60, 1}, 1920, 1080, 31'104'000, 166'666},
        {{25, 2}, 4096, 2048, 26'214'400, 800'000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.rate.numerator << "/" << c.rate.denominator
                                          << " " << c.width << "x" << c.height);
        EXPECT_EQ(videoBitRate(c.rate, c.width, c.height), c.bitRate);
        EXPECT_EQ(videoFrameDuration(c.rate), c.frameDuration);
    }
}

TEST(VideoTimeLine, RateWithAZeroTermGivesNoDurationInsteadOfInfinity) {
    EXPECT_EQ(videoFrameDuration({0, 1}), 0);
    EXPECT_EQ(videoFrameDuration({30, 0}), 0);
    EXPECT_EQ(videoBitRate({30, 0}, 64, 64), 0);
}

TEST(AudioOffsets, StartSecondsBecomeTicks) {
    struct Case {
        float seconds;
        int64_t offset;    // single precision product
        int64_t position;  // double precision product
    };
    constexpr Case kCases[] = {
        {0.0f, 0, 0},
        {2.5f, 25'000'000, 25'000'000},
        {0.1f, 1'000'000, 1'000'000},
        // 0.7f is 0.69999998807...: the float product rounds up to 7,000,000 while the
        // double product truncates to 6,999,999; the two uses keep their own precision.
        {0.7f, 7'000'000, 6'999'999},
        {-0.5f, -5'000'000, -5'000'000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(audioOffsetFor(c.seconds), c.offset);
        EXPECT_EQ(audioStartPosition(c.seconds), c.position);
    }
}

TEST(AudioOffsets, StartsWithoutAMediaTimeGiveZero) {
    constexpr float kBad[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3.0e30f};
    for (const float s : kBad) {
        SCOPED_TRACE(s);
        EXPECT_EQ(audioOffsetFor(s), 0);
        EXPECT_EQ(audioStartPosition(s), 0);
    }
}

TEST(AudioOffsets, SoundIsReadUntilItReachesTheFrame) {
    struct Case {
        int64_t audioPosition, lastDuration, nextVideoTime;
        bool behind;
    };
    constexpr Case kCases[] = {
        {0, 0, 0, false},                // nothing written, first frame at 0: no read yet
        {0, 0, 333'333, true},           // second frame: the sound must reach it
        {0, 213'333, 333'333, true},     // last packet ends at 213,333, before the frame
        {128'000, 213'333, 333'333, false},  // ends at 341,333: past the frame's start
        {120'000, 213'333, 333'333, false},  // ends exactly at the frame's start
        {-100'000, 213'333, 0, false},   // a packet before the offset that ends after 0
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.audioPosition << " + " << c.lastDuration
                                          << " vs " << c.nextVideoTime);
        EXPECT_EQ(audioBehindVideo(c.audioPosition, c.lastDuration, c.nextVideoTime),
                  c.behind);
    }
}

TEST(CodecTable, EachCodecHasItsContainerAndSound) {
    struct Case {
        int32_t argument;
        bool isCodec;
        ContainerRule container;
        bool needsEncoder;
        AudioChoice audio;
    };
    constexpr Case kCases[] = {
        {0, true, ContainerRule::ByExtension, true, AudioChoice::Aac48kStereo},
        {1, true, ContainerRule::Asf, true, AudioChoice::WmaV8},
        {2, true, ContainerRule::Avi, false, AudioChoice::Pcm},
        {3, false, {}, false, {}},
        {5, false, {}, false, {}},
        {-1, false, {}, false, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.argument);
        const auto t = codecTraits(c.argument);
        ASSERT_EQ(t.has_value(), c.isCodec);
        if (!t) continue;
        EXPECT_EQ(static_cast<int32_t>(t->codec), c.argument);
        EXPECT_EQ(t->container, c.container);
        EXPECT_EQ(t->needsEncoder, c.needsEncoder);
        EXPECT_EQ(t->audio, c.audio);
    }
}

}  // namespace
}  // namespace vellara::encode

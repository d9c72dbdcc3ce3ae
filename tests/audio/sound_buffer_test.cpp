// The per-input sound buffer: placement by time stamp, fixed capacity, mixing and rate change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/sound_buffer.h"

namespace vellara::audio {
namespace {

std::vector<uint8_t> pcm(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(2 * s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<uint16_t>(s[i]);
    b[2 * i] = static_cast<uint8_t>(u & 0xff);
    b[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return b;
}

std::vector<int16_t> samples(const SoundBuffer& b) {
  const PcmView v = b.view();
  std::vector<int16_t> s(v.samples());
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = v.at(k);
  return s;
}

constexpr int64_t kHnsPerSecond = 10000000;

TEST(SoundBuffer, CapacityKeepsTheSmallerOfDurationAndMaxSecondsPlusOneSecond) {
  struct Case {
    uint32_t rate;
    float duration, maxSeconds;
    uint64_t bytes;
  };
  const Case cases[] = {
      {8000, 120.0f, 60.0f, 16000ull * 61},
      {8000, 7200.0f, 60.0f, 16000ull * 61},  // a two-hour file keeps one minute, not two hours
      {8000, 30.0f, 60.0f, 16000ull * 31},
      {8000, 0.0f, 60.0f, 16000ull * 61},  // unknown duration
      {8000, -1.0f, 2.5f, 16000ull * 7 / 2},
      {8000, std::numeric_limits<float>::quiet_NaN(), 1.0f, 32000},
      {48000, 4.0f, 60.0f, 96000ull * 5},
      {8000, 120.0f, 0.0f, 0},
      {8000, 120.0f, -5.0f, 0},
      {8000, 120.0f, std::numeric_limits<float>::infinity(), 0},
      {8000, 120.0f, std::numeric_limits<float>::quiet_NaN(), 0},
      {8000, 0.0f, 1e30f, std::numeric_limits<uint64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, duration " << c.duration << ", max "
                                    << c.maxSeconds);
    EXPECT_EQ(soundBufferCapacity(c.rate, c.duration, c.maxSeconds), c.bytes);
  }
}

TEST(SoundBuffer, RefusesUnusableFormatsAndBlocksBeyondMemory) {
  EXPECT_EQ(SoundBuffer::create({8000, 0}, 8000, 100), nullptr);
  EXPECT_EQ(SoundBuffer::create({0, 1}, 8000, 100), nullptr);
  EXPECT_EQ(SoundBuffer::create({8000, 9}, 8000, 100), nullptr);
  EXPECT_EQ(SoundBuffer::create({8000, 1}, 0, 100), nullptr);
  EXPECT_EQ(SoundBuffer::create({8000, 1}, 8000, std::numeric_limits<uint64_t>::max()), nullptr);
  EXPECT_NE(SoundBuffer::create({8000, 1}, 8000, 0), nullptr);
}

TEST(SoundBuffer, FirstChunkSitsAtItsTimeStampWithZerosBefore) {
  struct Case {
    int64_t timeHns;
    std::vector<int16_t> want;
  };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5}},
      {3 * kHnsPerSecond / 8000, {0, 0, 0, 1, 2, 3, 4, 5}},
      {2 * kHnsPerSecond / 8000 + 100, {0, 0, 1, 2, 3, 4, 5}},  // rounded to the nearest sample
      {-2 * kHnsPerSecond / 8000, {3, 4, 5}},                   // before the start: head dropped
      {-9 * kHnsPerSecond / 8000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeHns);
    auto b = SoundBuffer::create({8000, 1}, 8000, 200);
    ASSERT_NE(b, nullptr);
    const auto bytes = pcm({1, 2, 3, 4, 5});
    b->append(c.timeHns, bytes.data(), bytes.size());
    EXPECT_EQ(samples(*b), c.want);
    EXPECT_EQ(b->bytesRead(), 10u);
    EXPECT_DOUBLE_EQ(b->secondsHeld(), c.want.size() / 8000.0);
  }
}

TEST(SoundBuffer, LaterChunksFollowOnWhateverTheirStamps) {
  auto b = SoundBuffer::create({8000, 1}, 8000, 200);
  const auto first = pcm({1, 2});
  const auto second = pcm({3, 4});
  b->append(kHnsPerSecond / 8000, first.data(), first.size());
  b->append(50 * kHnsPerSecond, second.data(), second.size());
  EXPECT_EQ(samples(*b), (std::vector<int16_t>{0, 1, 2, 3, 4}));
}

TEST(SoundBuffer, SamplesBeyondTheCapacityAreDropped) {
  auto b = SoundBuffer::create({8000, 1}, 8000, 8);  // four samples
  const auto bytes = pcm({1, 2, 3, 4, 5, 6});
  b->append(kHnsPerSecond / 8000, bytes.data(), bytes.size());
  b->append(0, bytes.data(), bytes.size());
  EXPECT_EQ(samples(*b), (std::vector<int16_t>{0, 1, 2, 3}));
  EXPECT_EQ(b->bytesRead(), 24u);
  EXPECT_DOUBLE_EQ(b->secondsHeld(), 4 / 8000.0);
}

// Sound that begins at or beyond what the buffer can hold leaves the whole buffer as known
// silence: it is compared as a silent input, not as one that holds nothing (which would cut the
// common length of every input to 0).
TEST(SoundBuffer, SoundBeginningBeyondTheCapacityLeavesTheBufferSilent) {
  struct Case {
    int64_t firstSample;  // position of the first chunk, in samples at 8000 Hz
    std::vector<int16_t> want;
  };
  const Case cases[] = {
      {2, {0, 0, 1, 2}},  // begins inside, runs past the end
      {4, {0, 0, 0, 0}},  // begins right at the end
      {40000, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstSample);
    auto b = SoundBuffer::create({8000, 1}, 8000, 8);  // four samples
    ASSERT_NE(b, nullptr);
    const auto bytes = pcm({1, 2, 3});
    b->append(c.firstSample * kHnsPerSecond / 8000, bytes.data(), bytes.size());
    b->append(0, bytes.data(), bytes.size());
    EXPECT_EQ(samples(*b), c.want);
    EXPECT_EQ(b->bytesRead(), 12u);
    EXPECT_DOUBLE_EQ(b->secondsHeld(), 4 / 8000.0);
  }
}

TEST(SoundBuffer, ChannelsAreAveraged) {
  auto b = SoundBuffer::create({8000, 3}, 8000, 100);
  const auto bytes = pcm({300, -600, 900, 32767, 32767, 32767, -32768, -32768, -32767});
  b->append(0, bytes.data(), bytes.size());
  EXPECT_EQ(samples(*b), (std::vector<int16_t>{200, 32767, -32768}));
}

// A ramp stays a ramp under linear interpolation, so every output sample is known exactly.
TEST(SoundBuffer, RateChangeInterpolatesAndSurvivesSplitChunks) {
  struct Case {
    uint32_t in, out, channels;
    std::size_t split;  // bytes per chunk (odd sizes split frames)
  };
  const Case cases[] = {{16000, 8000, 1, 2000}, {44100, 48000, 1, 2000}, {48000, 44100, 2, 999},
                        {44100, 8000, 2, 7},    {8000, 48000, 1, 333},   {22050, 22050, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " x" << c.channels
                                    << " chunks of " << c.split);
    constexpr int kFrames = 4410;
    std::vector<int16_t> in;
    for (int k = 0; k < kFrames; ++k) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) in.push_back(static_cast<int16_t>(5 * k - 9000));
    }
    const auto bytes = pcm(in);
    auto b = SoundBuffer::create({c.in, c.channels}, c.out, 1 << 20);
    for (std::size_t pos = 0; pos < bytes.size(); pos += c.split) {
      b->append(0, bytes.data() + pos, std::min(c.split, bytes.size() - pos));
    }
    const auto got = samples(*b);
    const std::size_t want =
        static_cast<std::size_t>((static_cast<uint64_t>(kFrames - 1) * c.out) / c.in) + 1;
    ASSERT_EQ(got.size(), want);
    for (std::size_t j = 0; j < got.size(); ++j) {
      const double pos = static_cast<double>(j) * c.in / c.out;
      ASSERT_EQ(got[j], static_cast<int16_t>(std::nearbyint(5 * pos - 9000))) << j;
    }
  }
}

// Sound that starts up to the whole stretch before the picture is read; more than that is not.
TEST(SoundBuffer, SoundStartingMoreThanTheStretchBeforeThePictureIsOutOfReach) {
  struct Case {
    int64_t firstHns;
    float maxSeconds;
    bool outOfReach;
  };
  constexpr Case kCases[] = {
      {0, 2.0f, false},
      {5 * 10'000'000LL, 2.0f, false},           // after the picture
      {-2 * 10'000'000LL, 2.0f, false},          // exactly the stretch before it
      {-2 * 10'000'000LL - 1, 2.0f, true},
      {-20'000'000'000'000LL, 1e6f, true},
      {std::numeric_limits<int64_t>::min(), 3.0f, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.firstHns);
    EXPECT_EQ(soundStartsOutOfReach(c.firstHns, c.maxSeconds), c.outOfReach);
  }
}

TEST(SoundBuffer, CommonLengthIsTheShortestReadCappedByWhatIsHeld) {
  struct Case {
    const char* name;
    std::vector<InputExtent> inputs;
    float want;
  };
  const Case cases[] = {
      {"no inputs", {}, 0.0f},
      {"none delivered sound", {{0, 0.0f, 0.0}, {0, 0.0f, 0.0}}, 0.0f},
      {"shortest last sample", {{100, 60.02f, 61.0}, {100, 12.5f, 12.6}}, 12.5f},
      {"an input without sound takes no part", {{100, 60.02f, 61.0}, {0, 0.0f, 0.0}}, 60.02f},
      {"a buffer cut at its capacity", {{100, 60.02f, 61.0}, {100, 60.0f, 31.0}}, 31.0f},
      {"a single input", {{2, 3.0f, 3.5}}, 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commonLength(c.inputs), c.want);
  }
}

}  // namespace
}  // namespace vellara::audio

// The continuous-time signals and the synchronisation clips cut from them.
#include "synth/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "synth/frame_index_code.h"
#include "synth/media_probe.h"
#include "tests/synth/signal_match.h"
#include "tests/synth/test_dir.h"

namespace vellara::synth {
namespace {

// Checks a signal defined over continuous time, then media clips cut from it. The signal tests
// compare render(), which fills a block of samples, with valueAt(), with itself from other start
// times, and with limits on level and length. The last of them shows that the speech-like kind
// matches itself at one offset only, which is what makes it usable for alignment. The clip tests
// build on that: they check the shift arithmetic, then write files, decode them and compare the
// sound with a fresh render at the same time.
constexpr SignalKind kKinds[] = {SignalKind::Tone, SignalKind::Noise, SignalKind::SpeechBursts};

TEST(SoundSignal, RenderedSamplesAreTheContinuousSignalAtAnyRateAndStart) {
  struct Grid {
    int rate;
    double t0;
  };
  // The starts include one before time zero, where 480 samples at 48000 Hz make up the 0.01 s, and
  // one that runs from 599.9 s to past 600.5 s.
  constexpr Grid kGrids[] = {{8000, 0.0}, {44100, 1.2345}, {48000, 7.0}, {48000, -0.01}, {8000, 599.9}};
  for (SignalKind kind : kKinds) {
    const SoundSignal signal(SignalParams{kind, 3});
    for (const Grid& g : kGrids) {
      // The leading colons matter: inside this namespace a plain testing:: finds the project's own
      // helpers, not GoogleTest.
      SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << " rate " << g.rate << " t0 " << g.t0);
      // Longer than one rotation block, so that the block restarts are covered.
      const int64_t n = 5000;
      const std::vector<float> samples = signal.render(g.t0, g.rate, n);
      // Keeping only the largest deviation gives one failure per grid instead of up to 5000.
      double worst = 0;
      for (int64_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(samples[size_t(i)] - signal.valueAt(g.t0 + double(i) / g.rate)));
      EXPECT_LT(worst, 2e-6);
    }
  }
}

TEST(SoundSignal, PiecesRenderedSeparatelyJoinSeamlessly) {
  const SoundSignal signal(SignalParams{SignalKind::SpeechBursts, 11});
  const std::vector<float> whole = signal.render(2.0, 48000, 30000);
  const std::vector<float> a = signal.render(2.0, 48000, 12345);
  // The second piece starts at 2.2571875 s, so b[0] must equal whole[12345].
  const std::vector<float> b = signal.render(2.0 + 12345.0 / 48000, 48000, 30000 - 12345);
  ASSERT_EQ(a.size() + b.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    const float piece = i < a.size() ? a[i] : b[i - a.size()];
    ASSERT_NEAR(piece, whole[i], 2e-6) << "sample " << i;
  }
}

TEST(SoundSignal, SeedsAreDeterministicAndDistinct) {
  for (SignalKind kind : {SignalKind::Noise, SignalKind::SpeechBursts}) {
    SCOPED_TRACE(int(kind));
    const auto a = SoundSignal(SignalParams{kind, 5}).render(1.0, 8000, 8000);
    const auto b = SoundSignal(SignalParams{kind, 5}).render(1.0, 8000, 8000);
    const auto c = SoundSignal(SignalParams{kind, 6}).render(1.0, 8000, 8000);
    // Two separate objects must agree bit for bit, so no tolerance is given.
    EXPECT_EQ(a, b);
    EXPECT_GT(testing::relativeError(c, a, a.size()), 0.5);
  }
}

TEST(SoundSignal, StaysWithinItsAmplitudeAndItsLength) {
  for (SignalKind kind : kKinds) {
    SCOPED_TRACE(int(kind));
    SignalParams params{kind, 2};
    params.amplitude = 0.4;
    params.length = 20.0;
    const SoundSignal signal(params);
    // These 160000 samples cover the full 20 s. With amplitude 0.4 the peak may reach 0.52 and the
    // RMS must exceed 0.008.
    const auto samples = signal.render(0.0, 8000, 8000 * 20);
    float peak = 0;
    double energy = 0;
    for (float v : samples) {
      peak = std::max(peak, std::abs(v));
      energy += double(v) * v;
    }
    // Bursts reach at most the amplitude, the noise floor adds at most 30 % of it.
    EXPECT_LE(peak, 1.3 * params.amplitude);
    EXPECT_GT(std::sqrt(energy / samples.size()), 0.02 * params.amplitude);  // not silent
  }
  // The values are given by position, so reordering the fields of SignalParams would change what
  // this tests.
  const SoundSignal speech(SignalParams{SignalKind::SpeechBursts, 2, 440.0, 0.5, 3.0});
  EXPECT_EQ(speech.valueAt(-0.5), 0.0);
  EXPECT_EQ(speech.valueAt(3.5), 0.0);
  for (float v : speech.render(3.01, 8000, 100)) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(SoundSignal(SignalParams{SignalKind::Silence}).valueAt(1.0), 0.0);
}

// The speech-like signal must line up at one lag only: its normalised cross-correlation peaks
// at the true offset and stays well below that everywhere else.
TEST(SoundSignal, SpeechCorrelatesAtTheTrueLagOnly) {
  const SoundSignal signal(SignalParams{SignalKind::SpeechBursts, 1});
  constexpr int kWindow = 16000, kMaxLag = 4000;
  const auto reference = signal.render(3.0, 8000, kWindow);
  // Half a second of margin on both sides keeps the index in range: it runs from 0 at lag -4000 to
  // 23999 at lag 4000, and 24000 samples are rendered.
  const auto other = signal.render(3.0 - double(kMaxLag) / 8000, 8000, kWindow + 2 * kMaxLag);
  // other[i + kMaxLag + lag] is the signal at 3.0 + (i + lag) / 8000.
  double refEnergy = 0;
  for (float v : reference) refEnergy += double(v) * v;
  double atTrue = 0, elsewhere = 0;
  for (int lag = -kMaxLag; lag <= kMaxLag; lag += 1) {
    // The energy is summed anew for each lag because the window slides over different samples;
    // refEnergy stays fixed.
    double dot = 0, energy = 0;
    for (int i = 0; i < kWindow; ++i) {
      const double o = other[size_t(i + kMaxLag + lag)];
      dot += o * reference[size_t(i)];
      energy += o * o;
    }
    const double ncc = dot / std::sqrt(refEnergy * energy);
    // Lags of 1 to 8 samples, up to 1 ms, count for neither side, since a shift that small still
    // resembles the peak.
    if (lag == 0) {
      atTrue = ncc;
    } else if (std::abs(lag) > 8) {
      elsewhere = std::max(elsewhere, ncc);
    }
  }
  EXPECT_GT(atTrue, 0.999);
  EXPECT_LT(elsewhere, 0.5);
}

// ---- Synchronisation clips ----

TEST(SyncSet, ShiftsLineUpTheLatestStart) {
  struct Case {
    std::vector<int64_t> starts, shifts;
  };
  // Each shift is the latest start minus the clip's own: with starts 4000, 3013 and 6000, the
  // second clip moves by 6000 - 3013 = 2987.
  const Case kCases[] = {
      {{0}, {0}},
      {{0, 100, 50}, {100, 0, 50}},
      {{-30, 20}, {50, 0}},
      {{4000, 3013, 6000}, {2000, 2987, 0}},
      {{7, 7}, {0, 0}},
  };
  for (const Case& c : kCases) {
    SyncSet set;
    for (int64_t s : c.starts) {
      SyncClip clip;
      clip.startSamples = s;
      // Odd starts such as 3013 and 7 get a 0.25 s delay, even ones none.
      clip.soundDelay = 0.25 * double(s % 2);  // a late sound never changes the shift
      set.clips.push_back(clip);
    }
    EXPECT_EQ(expectedShiftSamples(set), c.shifts);
    EXPECT_EQ(shiftsForStarts(c.starts), c.shifts);
    const auto seconds = expectedShifts(set);
    // Shifts count samples at 8000 per second, so 2987 becomes 0.373375 s.
    for (size_t i = 0; i < c.shifts.size(); ++i) EXPECT_DOUBLE_EQ(seconds[i], c.shifts[i] / 8000.0);
  }
}

TEST(SyncSet, EveryClipCarriesTheSharedSoundFromItsOwnStart) {
  const std::string dir = testing::freshTestDir();
  SyncSet set = standardSyncSet(dir, 4);
  // The length must be set before writing; 2 s of picture then gives the 60 packets expected
  // below, 30 per second.
  set.seconds = 2.0;
  ASSERT_TRUE(writeSyncSet(set).ok());
  const SoundSignal signal(set.signal);
  for (const SyncClip& clip : set.clips) {
    SCOPED_TRACE(clip.path);
    MediaInfo info;
    ASSERT_TRUE(probeMedia(clip.path, info).ok());
    const auto audio = std::find_if(info.streams.begin(), info.streams.end(), [](const StreamInfo& s) { return s.isAudio; });
    const auto video = std::find_if(info.streams.begin(), info.streams.end(), [](const StreamInfo& s) { return s.isVideo; });
    ASSERT_NE(video, info.streams.end());
    EXPECT_EQ(video->packets, 60);
    // The picture starts at 0 in every clip.
    EXPECT_NEAR(*std::min_element(video->packetTimes.begin(), video->packetTimes.end()), 0.0, 1e-9);
    // A silent clip must have no audio stream at all, and the remaining checks need one.
    if (!clip.hasSound) {
      EXPECT_EQ(audio, info.streams.end());
      continue;
    }
    ASSERT_NE(audio, info.streams.end());
    EXPECT_EQ(audio->sampleRate, clip.sampleRate);
    EXPECT_EQ(audio->channels, clip.channels);
    DecodedSound decoded;
    ASSERT_TRUE(decodeSound(clip.path, decoded).ok());
    // A late sound must show up as a later first timestamp, which the reference below adds to the
    // clip's start.
    EXPECT_NEAR(decoded.firstTime, clip.soundDelay, 1e-9);
    // Decoded sample j is the shared sound at the clip's start + its file time.
    constexpr size_t kSkip = 2048;  // past the encoder's delay of a late start
    const size_t count = size_t(clip.sampleRate) / 2;
    // Guards the iterator arithmetic below, and leaves at least half a second to compare after the
    // skip.
    ASSERT_GT(decoded.mono.size(), kSkip + count);
    const std::vector<float> tail(decoded.mono.begin() + kSkip, decoded.mono.end());
    const auto reference =
        signal.render(clipStart(clip) + decoded.firstTime + double(kSkip) / clip.sampleRate, clip.sampleRate, count);
    // The lag must be exactly zero, while 5 % error is allowed in the waveform because the sound
    // has been through an encoder.
    EXPECT_EQ(testing::bestLag(tail, reference, 50), 0);
    EXPECT_LT(testing::relativeError(tail, reference, count), 0.05);
  }
}

TEST(SyncSet, RefusesClipsItCannotWrite) {
  const std::string dir = testing::freshTestDir();
  SyncSet set;
  set.seconds = 0.5;
  SyncClip clip;
  clip.path = dir + "/late.avi";
  clip.codec = AudioCodec::PcmS16;
  clip.soundDelay = 0.25;  // AVI has no way to say so
  set.clips.push_back(clip);
  const Status s = writeSyncSet(set);
  EXPECT_FALSE(s.ok());
  // The error has to name the file, so that the offending clip can be found in a larger set.
  EXPECT_NE(s.error().find("late.avi"), std::string::npos);
}

}  // namespace
}  // namespace vellara::synth

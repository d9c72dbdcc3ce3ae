// The syncer end to end on generated videos whose sound tracks carry one shared sound from
// known recording starts: extraction through the media layer, estimation, shifts in seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/syncer.h"
#include "media/platform/fault_injection.h"
#include "media/platform/platform.h"
#include "synth/frame_index_video.h"
#include "synth/sound.h"

namespace vellara::audio {
namespace {

// The syncer these tests drive, as a session would hold it.
SyncerSlot testSyncer;

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string testDir() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string dir = testing::TempDir() + "/audio_syncer_" + info->name() + "_" +
                          std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

class SyncerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(media::startPlatform(), 0);
    dir_ = testDir();
    set_ = synth::standardSyncSet(dir_);
  }
  void TearDown() override {
    deleteSyncerState(testSyncer);
    media::stopPlatform();
    std::filesystem::remove_all(dir_);
  }

  void writeSet() {
    const synth::Status s = synth::writeSyncSet(set_);
    ASSERT_TRUE(s.ok()) << s.error();
  }

  // Creates the syncer over the given clips of the set, in that order.
  void sync(const std::vector<std::size_t>& clips) {
    std::vector<std::u16string> paths;
    for (std::size_t c : clips) paths.push_back(widen(set_.clips[c].path));
    syncOver(paths);
  }
  void syncOver(const std::vector<std::u16string>& paths) {
    std::vector<const char16_t*> raw;
    for (const auto& p : paths) raw.push_back(p.c_str());
    createSyncer(testSyncer, raw.data(), static_cast<uint32_t>(raw.size()));
  }

  // Expected seconds to skip for the given clips: the latest start among those with sound,
  // minus the clip's own start; a clip without sound gets 0.
  std::vector<double> expected(const std::vector<std::size_t>& clips) const {
    int64_t latest = 0;
    for (std::size_t c : clips) {
      if (set_.clips[c].hasSound) latest = std::max(latest, synth::pictureStartSamples(set_.clips[c]));
    }
    std::vector<double> want;
    for (std::size_t c : clips) {
      want.push_back(set_.clips[c].hasSound
                         ? double(latest - synth::pictureStartSamples(set_.clips[c])) / synth::kSyncRate
                         : 0.0);
    }
    return want;
  }

  void expectShifts(const std::vector<double>& want, double tolerance) {
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(syncerShiftAt(testSyncer, static_cast<int32_t>(k)), want[k], tolerance) << "input " << k;
    }
  }

  std::string dir_;
  synth::SyncSet set_;
};

constexpr std::size_t kAac48 = 0, kAac44Mono = 1, kPcmAvi = 2, kLateSound = 3, kNoSound = 4;
constexpr double kOneSampleAt8k = 1.0 / 8000;

TEST_F(SyncerTest, ShiftsLineUpThePicturesWithinOneSampleAt8000Hz) {
  writeSet();
  struct Case {
    const char* name;
    std::vector<std::size_t> clips;
    int32_t result;
  };
  const Case cases[] = {
      {"every kind of track", {kAac48, kAac44Mono, kPcmAvi, kLateSound}, 0},
      {"a video without sound among them", {kAac44Mono, kNoSound, kAac48, kPcmAvi}, -1},
      {"late sound first", {kLateSound, kAac48}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sync(c.clips);
    EXPECT_EQ(processSyncer(testSyncer, 3.0f), c.result);
    expectShifts(expected(c.clips), kOneSampleAt8k);
    for (std::size_t k = 0; k < c.clips.size(); ++k) {
      // Whole samples at 8000 Hz while converting.
      const double samples = double(syncerShiftAt(testSyncer, static_cast<int32_t>(k))) * 8000.0;
      EXPECT_NEAR(samples, std::round(samples), 1e-3) << k;
    }
    ASSERT_NE(currentSyncer(testSyncer), nullptr);
    EXPECT_TRUE(currentSyncer(testSyncer)->convert);
    deleteSyncerState(testSyncer);
  }
}

// A track whose sound starts 0.25 s after its picture: the shift must line up the pictures,
// so the sound's own start may not be counted as the input's start.
TEST_F(SyncerTest, SoundStartingAfterThePictureGetsTheShiftOfThePicture) {
  writeSet();
  ASSERT_GT(set_.clips[kLateSound].soundDelay, 0.2);
  sync({kAac48, kLateSound});
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), 0);
  const auto want = expected({kAac48, kLateSound});
  EXPECT_NEAR(syncerShiftAt(testSyncer, 0), want[0], kOneSampleAt8k);
  EXPECT_NEAR(syncerShiftAt(testSyncer, 1), want[1], kOneSampleAt8k);
  EXPECT_GT(syncerShiftAt(testSyncer, 0), 0.09f);  // clip 0 began 0.1 s before the late-sound clip
}

// A camera whose sound begins only after the stretch that is read (here 3.5 s into a 4 s clip,
// with 2 s read): it is reported silent and the others are still lined up.
TEST_F(SyncerTest, SoundBeginningAfterTheStretchReadLeavesTheOthersLinedUp) {
  set_.clips[kLateSound].soundDelay = 3.5;
  writeSet();
  sync({kAac48, kPcmAvi, kLateSound});
  EXPECT_EQ(processSyncer(testSyncer, 2.0f), -1);
  const auto want = expected({kAac48, kPcmAvi});
  EXPECT_GT(want[0], 0.2);
  EXPECT_NEAR(syncerShiftAt(testSyncer, 0), want[0], kOneSampleAt8k);
  EXPECT_NEAR(syncerShiftAt(testSyncer, 1), want[1], kOneSampleAt8k);
  EXPECT_EQ(syncerShiftAt(testSyncer, 2), 0.0f);
}

// Clips whose first picture lies after the container's zero, their sound starting first (as
// with encoder priming or an edit list that starts the picture late), by 40 ms to 1 s; one whose
// picture and sound both start after the file's zero, the sound after the picture; in MP4, MOV,
// Matroska and a transport stream. Their pictures began within 0.25 s of each other. Every start is a whole
// millisecond, which Matroska's millisecond time stamps keep exactly.
std::vector<synth::SyncClip> pictureAfterZeroClips(const std::string& dir) {
  struct Row {
    const char* name;
    int64_t startSamples;
    double pictureStart, soundDelay;
    int rate, channels;
  };
  constexpr Row kRows[] = {
      {"plain.mp4", 4000, 0.0, 0.0, 48000, 2},
      {"sound_300ms_first.mp4", 3000, 0.3, -0.3, 48000, 2},
      {"sound_40ms_first.mov", 4500, 0.04, -0.04, 44100, 1},
      {"sound_500ms_first.mkv", 600, 0.5, -0.5, 48000, 2},
      {"both_late_sound_after.mkv", 4200, 0.2, 0.15, 48000, 2},
      {"sound_60ms_first_both_late.mov", 3700, 0.1, -0.06, 48000, 2},
      {"sound_1s_first.mp4", -3000, 1.0, -1.0, 48000, 2},
      {"sound_120ms_first.ts", 3900, 0.12, -0.12, 48000, 2},
  };
  std::vector<synth::SyncClip> clips;
  for (const Row& r : kRows) {
    synth::SyncClip c;
    c.path = dir + "/" + r.name;
    c.startSamples = r.startSamples;
    c.pictureStart = r.pictureStart;
    c.soundDelay = r.soundDelay;
    c.sampleRate = r.rate;
    c.channels = r.channels;
    clips.push_back(c);
  }
  return clips;
}

TEST_F(SyncerTest, ShiftsLineUpEachPicturesFirstFrameWhereverItsSoundStarts) {
  set_.clips = pictureAfterZeroClips(dir_);
  writeSet();
  struct Case {
    const char* name;
    std::vector<std::size_t> clips;  // the first is the reference
  };
  const Case cases[] = {
      {"a plain file as reference", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"a picture 300 ms after its sound as reference", {1, 0, 6, 2}},
      {"a sound after its late picture as reference", {4, 3, 5, 1}},
      {"a picture 1 s after its sound as reference", {6, 4, 0}},
      {"a transport stream as reference", {7, 0, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sync(c.clips);
    EXPECT_EQ(processSyncer(testSyncer, 3.0f), 0);
    const auto want = expected(c.clips);
    for (std::size_t k = 0; k < c.clips.size(); ++k) {
      EXPECT_NEAR(syncerShiftAt(testSyncer, static_cast<int32_t>(k)), want[k], kOneSampleAt8k)
          << set_.clips[c.clips[k]].path;
    }
    // The latest picture began 0.225 s after the earliest, so a shift counted from any other
    // origin than each picture's first frame misses by far more than the tolerance.
    EXPECT_GT(*std::max_element(want.begin(), want.end()), 0.1);
    deleteSyncerState(testSyncer);
  }
}

// The same files read in their native formats after the layer refuses to convert: the sound is
// placed on each picture's time line at the analysis rate of the first input (48 kHz here).
TEST_F(SyncerTest, FallbackPlacesTheSoundOnThePicturesTimeLineAtTheNativeRate) {
  set_.clips = pictureAfterZeroClips(dir_);
  writeSet();
  const std::vector<std::size_t> clips = {1, 0, 2, 3, 4, 6};
  sync(clips);
  media::ScopedFaults refuse(media::kFaultRefuseAudioConversion);
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), 0);
  ASSERT_FALSE(currentSyncer(testSyncer)->convert);
  EXPECT_EQ(currentSyncer(testSyncer)->analysisRate, 48000u);
  const auto want = expected(clips);
  for (std::size_t k = 0; k < clips.size(); ++k) {
    EXPECT_NEAR(syncerShiftAt(testSyncer, static_cast<int32_t>(k)), want[k], kOneSampleAt8k)
        << set_.clips[clips[k]].path;
  }
}

// A sound stream that starts more than the whole stretch read before its picture (3 s before,
// with 2 s read) leaves that input silent; the others still line up.
TEST_F(SyncerTest, SoundStartingBeyondTheStretchBeforeThePictureIsSilent) {
  set_.clips = pictureAfterZeroClips(dir_);
  synth::SyncClip far = set_.clips[0];
  far.path = dir_ + "/sound_3s_first.mp4";
  far.startSamples = 4000 - 24000;
  far.pictureStart = 3.0;
  far.soundDelay = -3.0;
  set_.clips.push_back(far);
  writeSet();
  const std::size_t farClip = set_.clips.size() - 1;
  for (const std::vector<std::size_t>& clips :
       {std::vector<std::size_t>{farClip, 0, 1, 2}, std::vector<std::size_t>{0, 1, farClip, 2}}) {
    SCOPED_TRACE(clips[0]);
    sync(clips);
    EXPECT_EQ(processSyncer(testSyncer, 2.0f), -1);
    const std::vector<std::size_t> others = {0, 1, 2};
    const auto want = expected(others);
    std::size_t o = 0;
    for (std::size_t k = 0; k < clips.size(); ++k) {
      if (clips[k] == farClip) {
        EXPECT_EQ(syncerShiftAt(testSyncer, static_cast<int32_t>(k)), 0.0f);
      } else {
        EXPECT_NEAR(syncerShiftAt(testSyncer, static_cast<int32_t>(k)), want[o++], kOneSampleAt8k) << k;
      }
    }
    deleteSyncerState(testSyncer);
  }
}

// The layer refuses to convert: the pass is read again in native formats, every input mixed to
// one channel at the first input's rate, and later passes stay native.
TEST_F(SyncerTest, FallbackToNativeFormatsGivesTheSameShifts) {
  writeSet();
  const std::vector<std::size_t> clips = {kAac48, kAac44Mono, kPcmAvi, kLateSound, kNoSound};
  sync(clips);
  {
    media::ScopedFaults refuse(media::kFaultRefuseAudioConversion);
    EXPECT_EQ(processSyncer(testSyncer, 3.0f), -1);
  }
  ASSERT_NE(currentSyncer(testSyncer), nullptr);
  EXPECT_FALSE(currentSyncer(testSyncer)->convert);
  EXPECT_EQ(currentSyncer(testSyncer)->analysisRate, 48000u);
  expectShifts(expected(clips), kOneSampleAt8k);

  // Without the fault, the next pass still reads native formats.
  testing::internal::CaptureStdout();
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(currentSyncer(testSyncer)->convert);
  EXPECT_EQ(currentSyncer(testSyncer)->analysisRate, 48000u);
  expectShifts(expected(clips), kOneSampleAt8k);
}

TEST_F(SyncerTest, FallbackTakesTheRateOfTheFirstInputConfigured) {
  writeSet();
  const std::vector<std::size_t> clips = {kNoSound, kAac44Mono, kAac48};
  sync(clips);
  media::ScopedFaults refuse(media::kFaultRefuseAudioConversion);
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), -1);
  EXPECT_EQ(currentSyncer(testSyncer)->analysisRate, 44100u);
  EXPECT_EQ(currentSyncer(testSyncer)->nativeSampleRate, 48000u);  // the last input configured
  expectShifts(expected(clips), kOneSampleAt8k);
}

TEST_F(SyncerTest, UnknownDurationStillReadsTheWindow) {
  writeSet();
  const std::vector<std::size_t> clips = {kAac48, kPcmAvi};
  sync(clips);
  media::ScopedFaults noDuration(media::kFaultNoDuration);
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), 0);
  expectShifts(expected(clips), kOneSampleAt8k);
}

// With the duration known, the buffer is sized from it whatever maxSeconds asks for, and the
// input is read to its end.
TEST_F(SyncerTest, SecondsBeyondTheSoundReadItToTheEnd) {
  writeSet();
  const std::vector<std::size_t> clips = {kAac48, kPcmAvi};
  sync(clips);
  EXPECT_EQ(processSyncer(testSyncer, 1e30f), 0);
  expectShifts(expected(clips), kOneSampleAt8k);
}

// Without a duration the buffer would need maxSeconds + 1 s; a block that cannot be had skips
// the input instead of failing the process.
TEST_F(SyncerTest, BufferThatCannotBeAllocatedSkipsItsInput) {
  writeSet();
  media::ScopedFaults noDuration(media::kFaultNoDuration);
  for (float seconds : {1e12f, 1e30f}) {
    SCOPED_TRACE(seconds);
    sync({kAac48, kPcmAvi});
    EXPECT_EQ(processSyncer(testSyncer, seconds), -1);
    EXPECT_EQ(syncerShiftAt(testSyncer, 0), 0.0f);
    EXPECT_EQ(syncerShiftAt(testSyncer, 1), 0.0f);
    deleteSyncerState(testSyncer);
  }
}

// A sound track that is there but holds no sample: skipped like a video without sound, so the
// other inputs are still compared over their common length.
TEST_F(SyncerTest, TrackWithoutSamplesIsSkipped) {
  writeSet();
  for (auto codec : {synth::AudioCodec::PcmS16, synth::AudioCodec::Aac}) {
    SCOPED_TRACE(static_cast<int>(codec));
    synth::FrameIndexVideo empty;
    empty.video = set_.picture;
    empty.video.frameCount = 60;
    synth::SoundTrack sound;
    sound.codec = codec;
    sound.duration = 0.0;
    empty.sound = sound;
    const std::string path =
        dir_ + (codec == synth::AudioCodec::PcmS16 ? "/empty_sound.avi" : "/empty_sound.mp4");
    const synth::Status written = synth::writeFrameIndexVideo(path, empty);
    ASSERT_TRUE(written.ok()) << written.error();
    syncOver({widen(set_.clips[kAac48].path), widen(path), widen(set_.clips[kPcmAvi].path)});
    EXPECT_EQ(processSyncer(testSyncer, 3.0f), -1);
    const auto want = expected({kAac48, kPcmAvi});
    EXPECT_NEAR(syncerShiftAt(testSyncer, 0), want[0], kOneSampleAt8k);
    EXPECT_EQ(syncerShiftAt(testSyncer, 1), 0.0f);
    EXPECT_NEAR(syncerShiftAt(testSyncer, 2), want[1], kOneSampleAt8k);
    EXPECT_GT(want[0], 0.1);  // a pass that compared nothing would give 0 here
    deleteSyncerState(testSyncer);
  }
}

TEST_F(SyncerTest, InputsThatCannotBeReadAreReportedAndSilent) {
  writeSet();
  ASSERT_TRUE(synth::writeBrokenFile(dir_ + "/text.mp4", synth::BrokenKind::Text).ok());
  const std::u16string missing = widen(dir_ + "/missing.mp4");
  const std::u16string illFormed = widen(dir_ + "/bad") + u'\xd800' + u"name.mp4";
  const std::vector<std::u16string> paths = {widen(set_.clips[kAac48].path), missing,
                                             widen(dir_ + "/text.mp4"), illFormed,
                                             widen(set_.clips[kPcmAvi].path)};
  syncOver(paths);
  testing::internal::CaptureStdout();
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error opening input file: " + dir_ + "/missing.mp4 8e02"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Error opening input file: " + dir_ + "/bad\xef\xbf\xbdname.mp4 "),
            std::string::npos)
      << out;
  const auto want = expected({kAac48, kPcmAvi});
  EXPECT_NEAR(syncerShiftAt(testSyncer, 0), want[0], kOneSampleAt8k);
  EXPECT_EQ(syncerShiftAt(testSyncer, 1), 0.0f);
  EXPECT_EQ(syncerShiftAt(testSyncer, 2), 0.0f);
  EXPECT_EQ(syncerShiftAt(testSyncer, 3), 0.0f);
  EXPECT_NEAR(syncerShiftAt(testSyncer, 4), want[1], kOneSampleAt8k);
  EXPECT_TRUE(currentSyncer(testSyncer)->convert);  // a skipped input is no reason for the fallback
}

// Paths beyond ASCII: a file under a name with an accent and a character outside the basic
// plane is read; a missing one is reported with its name in UTF-8.
TEST_F(SyncerTest, PathsBeyondAsciiAreOpenedAndPrinted) {
  writeSet();
  const std::string utf8Name = dir_ + "/cam\xc3\xa9ra_\xf0\x9f\x98\x80.mp4";
  std::filesystem::copy_file(set_.clips[kAac44Mono].path, utf8Name);
  const std::u16string named = widen(dir_) + u"/cam\u00e9ra_\U0001F600.mp4";
  const std::u16string missing = widen(dir_) + u"/absent_\U0001F600.mp4";
  syncOver({widen(set_.clips[kAac48].path), named, missing});
  testing::internal::CaptureStdout();
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error opening input file: " + dir_ + "/absent_\xf0\x9f\x98\x80.mp4 "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("/cam\xc3\xa9ra_"), std::string::npos) << out;  // it was opened
  const auto want = expected({kAac48, kAac44Mono});
  EXPECT_NEAR(syncerShiftAt(testSyncer, 0), want[0], kOneSampleAt8k);
  EXPECT_NEAR(syncerShiftAt(testSyncer, 1), want[1], kOneSampleAt8k);
  EXPECT_GT(want[0] + want[1], 0.1);
}

// A file whose header declares a quarter of its real length: the buffers are sized from the
// declared duration, so the decoded sound runs past them; what does not fit is dropped and
// both copies still compare to a shift of 0.
TEST_F(SyncerTest, SoundLongerThanItsDeclaredDurationIsCutAtTheBuffer) {
  const std::string first = dir_ + "/understated.mkv";
  const std::string second = dir_ + "/understated_copy.mkv";
  const synth::Status written =
      synth::writeBrokenFile(first, synth::BrokenKind::ShortDeclaredDuration, 150);
  ASSERT_TRUE(written.ok()) << written.error();
  std::filesystem::copy_file(first, second);
  syncOver({widen(first), widen(second)});
  const int32_t result = processSyncer(testSyncer, 60.0f);
  EXPECT_TRUE(result == 0 || result == 1) << result;
  EXPECT_EQ(syncerShiftAt(testSyncer, 0), 0.0f);
  EXPECT_EQ(syncerShiftAt(testSyncer, 1), 0.0f);
}

TEST_F(SyncerTest, NothingIsReadWithoutPositiveFiniteSeconds) {
  writeSet();
  for (float seconds : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
    SCOPED_TRACE(seconds);
    sync({kAac48, kPcmAvi});
    EXPECT_EQ(processSyncer(testSyncer, seconds), -1);
    EXPECT_EQ(syncerShiftAt(testSyncer, 0), 0.0f);
    EXPECT_EQ(syncerShiftAt(testSyncer, 1), 0.0f);
    deleteSyncerState(testSyncer);
  }
}

TEST_F(SyncerTest, SoundShorterThanASecondComparesNothing) {
  set_.seconds = 0.8;
  writeSet();
  sync({kAac48, kAac44Mono});
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), -1);
  EXPECT_EQ(syncerShiftAt(testSyncer, 0), 0.0f);
  EXPECT_EQ(syncerShiftAt(testSyncer, 1), 0.0f);
}

TEST_F(SyncerTest, LifecycleAndIndicesOutsideTheList) {
  writeSet();
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), 103);  // no syncer
  EXPECT_EQ(syncerShiftAt(testSyncer, 0), 0.0f);
  sync({kAac48, kPcmAvi});
  EXPECT_EQ(syncerShiftAt(testSyncer, 0), 0.0f);  // before the first pass
  sync({kAac44Mono});                 // ignored while a syncer exists
  ASSERT_NE(currentSyncer(testSyncer), nullptr);
  EXPECT_EQ(currentSyncer(testSyncer)->count, 2u);
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), 0);
  const auto want = expected({kAac48, kPcmAvi});
  EXPECT_NEAR(syncerShiftAt(testSyncer, 0), want[0], kOneSampleAt8k);
  for (int32_t index : {-1, 2, 1000, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(syncerShiftAt(testSyncer, index), 0.0f);
  }
  deleteSyncerState(testSyncer);
  deleteSyncerState(testSyncer);
  EXPECT_EQ(currentSyncer(testSyncer), nullptr);
  EXPECT_EQ(syncerShiftAt(testSyncer, 0), 0.0f);
  sync({kAac44Mono});  // a new list after the delete
  EXPECT_EQ(currentSyncer(testSyncer)->count, 1u);
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), 0);
  EXPECT_EQ(syncerShiftAt(testSyncer, 0), 0.0f);
}

// Two slots, as two sessions hold them: each keeps its own inputs, pass and shifts.
TEST_F(SyncerTest, TwoSlotsKeepTheirOwnSyncers) {
  writeSet();
  sync({kAac48, kPcmAvi});
  SyncerSlot other;
  EXPECT_EQ(currentSyncer(other), nullptr);
  EXPECT_EQ(processSyncer(other, 3.0f), 103);  // nothing in the other slot
  std::vector<std::u16string> paths = {widen(set_.clips[kAac44Mono].path)};
  const char16_t* raw[] = {paths[0].c_str()};
  createSyncer(other, raw, 1);
  ASSERT_NE(currentSyncer(other), nullptr);
  EXPECT_EQ(currentSyncer(other)->count, 1u);
  EXPECT_EQ(currentSyncer(testSyncer)->count, 2u);

  EXPECT_EQ(processSyncer(testSyncer, 3.0f), 0);
  EXPECT_FALSE(currentSyncer(other)->hasShifts);  // a pass in one slot leaves the other alone
  const auto want = expected({kAac48, kPcmAvi});
  deleteSyncerState(other);
  EXPECT_EQ(currentSyncer(other), nullptr);
  ASSERT_NE(currentSyncer(testSyncer), nullptr);
  EXPECT_NEAR(syncerShiftAt(testSyncer, 0), want[0], kOneSampleAt8k);
  EXPECT_NEAR(syncerShiftAt(testSyncer, 1), want[1], kOneSampleAt8k);
}

TEST_F(SyncerTest, EmptyAndNullLists) {
  createSyncer(testSyncer, nullptr, 0);
  ASSERT_NE(currentSyncer(testSyncer), nullptr);
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), 103);
  deleteSyncerState(testSyncer);
  createSyncer(testSyncer, nullptr, 3);
  EXPECT_EQ(currentSyncer(testSyncer), nullptr);
  const char16_t* withNull[] = {nullptr};
  createSyncer(testSyncer, withNull, 1);
  ASSERT_NE(currentSyncer(testSyncer), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(processSyncer(testSyncer, 3.0f), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error opening input file:  "),
            std::string::npos);
}

}  // namespace
}  // namespace vellara::audio

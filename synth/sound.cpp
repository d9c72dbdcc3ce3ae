// Clips of one shared sound at planted start offsets.
#include "synth/sound.h"

#include <algorithm>
#include <cmath>

#include "synth/frame_index_video.h"

namespace vellara::synth {

// Writes a set of clips that share one sound signal but start at different moments, and computes
// the shifts that line them up again. Each SyncClip becomes a FrameIndexVideo whose sound is
// placed on the common clock, and writing stops at the first clip that fails. The expected shifts
// are derived from the same clip fields rather than from the written files, so both sides must
// read those fields alike.
Status writeSyncSet(const SyncSet& set) {
  for (const SyncClip& clip : set.clips) {
    FrameIndexVideo params;
    params.video = set.picture;
    params.video.frameCount = std::max<int64_t>(1, std::llround(set.seconds * set.picture.frameRate.value()));
    params.video.firstTime = clip.pictureStart;
    if (clip.hasSound) {
      SoundTrack sound;
      sound.codec = clip.codec;
      sound.sampleRate = clip.sampleRate;
      sound.channels = clip.channels;
      sound.startTime = clip.pictureStart + clip.soundDelay;
      sound.worldStart = clipStart(clip);
      sound.signal = set.signal;
      params.sound = sound;
    }
    if (Status s = writeFrameIndexVideo(clip.path, params); !s) return Status::failure(clip.path + ": " + s.error());
  }
  return {};
}

std::vector<int64_t> shiftsForStarts(const std::vector<int64_t>& starts) {
  std::vector<int64_t> shifts;
  // max_element on an empty list gives end(), which must not be dereferenced.
  if (starts.empty()) return shifts;
  const int64_t latest = *std::max_element(starts.begin(), starts.end());
  // Shifts are never negative and the latest start gets 0: starts 4000, 3013 and 6000 give 2000,
  // 2987 and 0.
  for (int64_t s : starts) shifts.push_back(latest - s);
  return shifts;
}

int64_t pictureStartSamples(const SyncClip& c) {
  // startSamples is the clock position of file time 0, so the picture's own start is added;
  // soundDelay plays no part.
  return c.startSamples + std::llround(c.pictureStart * kSyncRate);
}

std::vector<int64_t> expectedShiftSamples(const SyncSet& set) {
  std::vector<int64_t> starts;
  for (const SyncClip& c : set.clips) starts.push_back(pictureStartSamples(c));
  return shiftsForStarts(starts);
}

std::vector<double> expectedShifts(const SyncSet& set) {
  std::vector<double> seconds;
  for (int64_t s : expectedShiftSamples(set)) seconds.push_back(double(s) / kSyncRate);
  return seconds;
}

SyncSet standardSyncSet(const std::string& dir, uint64_t seed) {
  SyncSet set;
  set.signal.seed = seed;
  set.picture.width = 64;
  set.picture.height = 48;
  set.picture.gopSize = 30;
  // Recording starts, 8 kHz samples: 0.5 s; 0.5 s - 0.123375 s; 0.5 s + 0.25 s; 0.5 s + 0.1 s.
  auto clip = [&](const char* name, AudioCodec codec, int rate, int channels, int64_t start, double delay) {
    SyncClip c;
    c.path = dir + "/" + name;
    c.codec = codec;
    c.sampleRate = rate;
    c.channels = channels;
    c.startSamples = start;
    c.soundDelay = delay;
    return c;
  };
  set.clips.push_back(clip("aac48_stereo.mp4", AudioCodec::Aac, 48000, 2, 4000, 0.0));
  // 987 samples at 8 kHz are the 0.123375 s by which this clip starts earlier.
  set.clips.push_back(clip("aac44_mono.mp4", AudioCodec::Aac, 44100, 1, 4000 - 987, 0.0));
  set.clips.push_back(clip("pcm48_stereo.avi", AudioCodec::PcmS16, 48000, 2, 4000 + 2000, 0.0));
  // The sound begins 0.25 s after the picture, yet the expected shift stays that of the picture.
  set.clips.push_back(clip("aac48_late_sound.mp4", AudioCodec::Aac, 48000, 2, 4000 + 800, 0.25));
  SyncClip silent = clip("no_sound.mp4", AudioCodec::Aac, 48000, 2, 4000 + 321, 0.0);
  // The clip keeps its place in the expected shifts, while its codec, rate and channels go unused.
  silent.hasSound = false;
  set.clips.push_back(silent);
  return set;
}

}  // namespace vellara::synth

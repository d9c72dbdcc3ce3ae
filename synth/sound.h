// Sound tracks for the audio-synchronisation tests: several files that recorded one shared sound
// from different moments. Each clip starts its recording `startSamples` after the shared sound's
// time 0, counted in samples at 8000 Hz so that every planted offset is a whole number of
// samples at the analysis rate; its picture and its sound follow the same clock.
//
//   synth::SyncSet set = synth::standardSyncSet(dir);   // AAC 48k stereo, AAC 44.1k mono,
//   ASSERT_TRUE(synth::writeSyncSet(set).ok());          // PCM in AVI, late sound, no sound
//   std::vector<double> want = synth::expectedShifts(set);   // seconds to skip per clip
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/media_writer.h"
#include "synth/sound_signal.h"
#include "synth/status.h"

namespace vellara::synth {

constexpr int kSyncRate = 8000;

struct SyncClip {
  std::string path;  // container by extension (.mp4, .mkv, .mov, .avi)
  bool hasSound = true;
  AudioCodec codec = AudioCodec::Aac;
  int sampleRate = 48000;
  int channels = 2;
  // When this clip's recording began, in samples at 8000 Hz after the shared sound's time 0.
  int64_t startSamples = 0;
  // File time of the first picture. After 0 with the sound from 0 (soundDelay = -pictureStart),
  // the picture starts after the container's zero, as in files whose sound carries encoder
  // priming or whose picture an edit list starts late. Whole milliseconds keep every container
  // exact (MP4, MOV and MKV express it to the millisecond).
  double pictureStart = 0.0;
  // The sound track starts this long after the picture; negative: before it, down to
  // -pictureStart (file time of its first sample pictureStart + soundDelay, rounded to whole
  // samples of sampleRate, and to a millisecond in MKV).
  double soundDelay = 0.0;
};

struct SyncSet {
  SignalParams signal;        // the shared sound (speech-like bursts by default)
  double seconds = 4.0;     // length of every clip's picture (and sound, less its delay)
  VideoTrack picture;       // size, rate, codec of the pictures; frame count from `seconds`
  std::vector<SyncClip> clips;
};

// Writes every clip: a frame-index video with the shared sound from the clip's start on.
Status writeSyncSet(const SyncSet& set);

// The clip's recording start in seconds.
inline double clipStart(const SyncClip& c) { return double(c.startSamples) / kSyncRate; }
// When the clip's first picture was taken, in samples at 8000 Hz after the shared sound's time 0
// (the recording start plus the picture's file time, which should be whole samples at 8000 Hz).
int64_t pictureStartSamples(const SyncClip& c);
// Seconds each clip must skip at its first picture so that all clips' pictures begin at the
// same instant (the latest first picture): max over clips of the picture's start, minus the
// clip's own. Sound delays do not enter: the shift lines up pictures.
std::vector<double> expectedShifts(const SyncSet& set);
// The same shifts in samples at 8000 Hz (exact).
std::vector<int64_t> expectedShiftSamples(const SyncSet& set);
// Shifts in 8000 Hz samples for recording starts in 8000 Hz samples (e.g. a rig's soundStarts).
std::vector<int64_t> shiftsForStarts(const std::vector<int64_t>& starts);

// The set the synchronisation tests use, in `dir`: clips 0..4 are AAC 48 kHz stereo (MP4),
// AAC 44.1 kHz mono (MP4), PCM 48 kHz stereo in AVI, AAC 48 kHz stereo whose sound starts
// 0.25 s after its picture (MP4), and a video without sound (MP4). Offsets of both signs around
// clip 0, all below 0.4 s apart so that a 2 s analysis window finds them.
SyncSet standardSyncSet(const std::string& dir, uint64_t seed = 1);

}  // namespace vellara::synth

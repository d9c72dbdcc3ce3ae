// Writes a synthetic media file straight through libavformat/libavcodec: an optional video track
// whose pictures a painter draws frame by frame, and an optional sound track sampled from a
// continuous signal. Every time stamp is chosen here, so that tests know what to expect.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "synth/picture.h"
#include "synth/sound_signal.h"
#include "synth/status.h"

namespace vellara::synth {

struct Rational {
  int num = 30;
  int den = 1;
  double value() const { return double(num) / den; }
};

enum class VideoCodec {
  H264,       // libx264; 4:2:0, or 4:4:4 for an odd width or height (4:2:0 needs even sizes)
  Mpeg4,      // MPEG-4 Visual, 4:2:0 (odd sizes allowed)
  Raw,        // uncompressed 4:2:0 (not in MP4)
  Wmv1,       // Windows Media Video 7, for ASF
  Png,        // a still picture (.png path): RGB, converted from the painted BT.601 picture
};

enum class AudioCodec { Aac, PcmS16 };

struct VideoTrack {
  int width = 64;
  int height = 64;
  Rational frameRate{30, 1};
  int64_t frameCount = 30;
  // Time stamp of frame 0 in seconds; frame k is at firstTime + k / frameRate. For H.264 outside
  // AVI and ASF it is kept to 1/100 of a frame, otherwise rounded to whole frames; MP4 and MOV
  // express a start after 0 to the millisecond.
  double firstTime = 0.0;
  VideoCodec codec = VideoCodec::H264;
  bool bFrames = false;  // H.264: 2 B-frames between references (frame reordering), else none
  int gopSize = 30;      // distance between key frames (no extra key frames at scene changes)
  int crf = 18;          // H.264 quality (lower is better); MPEG-4/WMV1 use a fixed quantiser
};

struct SoundTrack {
  AudioCodec codec = AudioCodec::Aac;
  int sampleRate = 48000;
  int channels = 2;
  // File time of the first sample, rounded to whole samples at sampleRate. For a start after 0,
  // the first packet is stamped exactly there and its first samples carry the encoder's delay
  // (1024 samples for AAC, heard as near silence); the signal follows, at its file times. MKV
  // does the same from 0 too, and rounds the start to a millisecond (its time unit).
  double startTime = 0.0;
  // Seconds of sound; negative: up to the end of the video (required for a file without video).
  double duration = -1.0;
  // The signal's time at file time 0: sample n of the track holds signal(worldStart + (s0 + n) /
  // sampleRate) with s0 the first sample's index, i.e. the file's picture and sound both follow
  // one clock. Every channel carries the same sound.
  double worldStart = 0.0;
  SignalParams signal;
};

// Damage to put into an otherwise valid file.
struct Damage {
  // Video packets [firstCorruptPacket, firstCorruptPacket + corruptPacketCount) in decoding order
  // get their payload (after the first 4 bytes) replaced by random bytes.
  int64_t firstCorruptPacket = -1;
  int64_t corruptPacketCount = 0;
  uint64_t seed = 7;
};

enum class Stereo { None, SideBySide, TopBottom };

struct WriteOptions {
  Damage damage;
  bool indexFirst = false;  // MP4/MOV: put the index before the data (a cut file stays readable)
  // 360-degree metadata on the video stream: equirectangular projection, optionally a stereo
  // layout. Written by MP4 (with unofficial extensions allowed here) and MKV; MOV drops it.
  bool spherical = false;
  Stereo stereo = Stereo::None;
};

// Paints frame `index` into `picture` (its planes are writable and exactly width x height).
using FramePainter = std::function<void(int64_t index, const YuvPlanes& picture)>;

// The container follows the extension (.mp4, .mkv, .mov, .ts, .avi, .asf/.wmv, .m4a, .png).
// Fails with a message if the container refuses a codec or a combination cannot be written
// (e.g. a sound start after 0 in AVI, which cannot express it).
Status writeMedia(const std::string& path, const std::optional<VideoTrack>& video, const FramePainter& paint,
                  const std::optional<SoundTrack>& sound, const WriteOptions& options = {});

// Time stamp in seconds that frame k of the track gets, after the rounding described above.
double frameTime(const VideoTrack& video, const std::string& path, int64_t k);
// Index of the first sound sample at sampleRate (its file time is that / sampleRate).
int64_t firstSoundSample(const SoundTrack& sound);

}  // namespace vellara::synth

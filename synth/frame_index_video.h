// Frame-index videos: every frame shows its own index in large cells (frame_index_code.h), with
// time stamps, codec, container and sound chosen by the caller; plus files that are broken on
// purpose, for the bad-input tests.
//
//   synth::FrameIndexVideo v;
//   v.video.frameRate = {30000, 1001};
//   v.video.bFrames = true;
//   v.sound = synth::SoundTrack{};             // AAC 48 kHz stereo, speech-like, from 0
//   ASSERT_TRUE(synth::writeFrameIndexVideo(dir + "/clip.mp4", v).ok());
//   ... decode frame k, then: EXPECT_EQ(synth::readFrameIndex(luma, stride, w, h), k);
#pragma once

#include <optional>
#include <string>

#include "synth/frame_index_code.h"
#include "synth/media_writer.h"
#include "synth/status.h"

namespace vellara::synth {

struct FrameIndexVideo {
  VideoTrack video;                 // size, rate, count, first time stamp, codec, GOP, B-frames
  std::optional<SoundTrack> sound;  // none: a video without sound
  WriteOptions options;             // damage, index placement
};

// Writes the video; the container follows the path's extension.
Status writeFrameIndexVideo(const std::string& path, const FrameIndexVideo& params);

// ---- Broken files ----

enum class BrokenKind {
  Empty,           // zero bytes
  Text,            // a few lines of plain text with a video's extension
  TruncatedMp4,    // a valid H.264 MP4 (index at the end) cut to half its size: no index left
  TruncatedIndexFirstMp4,  // the same with the index first, cut in half: opens, data ends early
  CorruptPackets,  // a valid H.264 MP4 whose video packets in the middle hold random bytes
  AudioOnly,       // an AAC file (MP4 container) with no video stream
  ShortDeclaredDuration,  // a valid MKV with sound whose header declares a quarter of its length
};

// Writes a broken file of the given kind at `path` (use an .mp4 path for the MP4 kinds and an
// .mkv path for ShortDeclaredDuration).
// The valid files it starts from are small frame-index videos of `frames` frames at 30/1.
Status writeBrokenFile(const std::string& path, BrokenKind kind, int frames = 30);

}  // namespace vellara::synth

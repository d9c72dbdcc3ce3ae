// Frame-index videos read back through libavformat/libavcodec: streams, frame counts, time
// stamps, key frames, the index of every decoded picture, the sound track, and broken files.
#include "synth/frame_index_video.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "synth/media_probe.h"
#include "tests/synth/signal_match.h"
#include "tests/synth/test_dir.h"

namespace vellara::synth {
namespace {

// One row of the video round trip: the settings handed to writer, then what the probe must report.
// name and ext together make the file name, and the rows share one folder, so a repeated pair
// would overwrite an earlier file.
struct VideoCase {
  const char* name;
  const char* ext;
  VideoCodec codec;
  int width, height;
  Rational rate;
  int frames;
  double firstTime;
  bool bFrames;
  int gop;
  const char* expectCodec;
  double timeTolerance;  // the container's time-base rounding
};

// The looser tolerances follow from coarser time stamps. Matroska counts in milliseconds here, so
// at 30 frames per second picture 1 is due at 33.33 ms but is stored as 33 ms; 6e-4 leaves room
// for that rounding of up to half a millisecond. The odd sizes exercise chroma planes whose
// dimensions round up.
constexpr VideoCase kVideoCases[] = {
    {"mp4_30", "mp4", VideoCodec::H264, 64, 48, {30, 1}, 24, 0.0, false, 10, "h264", 1e-6},
    {"mp4_ntsc_bframes", "mp4", VideoCodec::H264, 64, 48, {30000, 1001}, 24, 0.0, true, 12, "h264", 1e-6},
    {"mp4_25_late_start", "mp4", VideoCodec::H264, 48, 32, {25, 1}, 20, 0.5, false, 8, "h264", 1e-6},
    {"mp4_fractional_start", "mp4", VideoCodec::H264, 48, 32, {30, 1}, 12, 0.0123, true, 6, "h264", 5e-4},
    {"mp4_odd_size", "mp4", VideoCodec::H264, 33, 17, {30, 1}, 15, 0.0, false, 5, "h264", 1e-6},
    {"mkv_ntsc", "mkv", VideoCodec::H264, 64, 48, {30000, 1001}, 20, 0.0, true, 10, "h264", 6e-4},
    {"mkv_late_start", "mkv", VideoCodec::H264, 64, 48, {30, 1}, 15, 1.0, false, 5, "h264", 6e-4},
    {"mov_bframes", "mov", VideoCodec::H264, 64, 48, {24000, 1001}, 20, 0.0, true, 10, "h264", 1e-6},
    {"mov_mpeg4_odd", "mov", VideoCodec::Mpeg4, 35, 21, {25, 1}, 12, 0.0, false, 6, "mpeg4", 1e-6},
    {"avi_raw", "avi", VideoCodec::Raw, 40, 30, {30, 1}, 10, 0.0, false, 1, "rawvideo", 1e-6},
    {"avi_h264", "avi", VideoCodec::H264, 64, 48, {30, 1}, 12, 0.0, false, 6, "h264", 1e-6},
    {"asf_wmv1", "asf", VideoCodec::Wmv1, 64, 48, {30, 1}, 12, 0.0, false, 6, "wmv1", 1.5e-3},
};

// Returns the first video stream, or the first audio stream when video is false, and null when
// there is none; streams of other kinds are passed over. The pointer refers into info.streams, so
// info must outlive it and its list must not change meanwhile.
const StreamInfo* findStream(const MediaInfo& info, bool video) {
  for (const StreamInfo& s : info.streams)
    if (video ? s.isVideo : s.isAudio) return &s;
  return nullptr;
}

// Writes each row to a file, checks the stream description from probeMedia, then decodes the
// pictures and compares the index drawn in each one with its place in the output. A lost, repeated
// or reordered picture therefore shows up as a mismatch, even where the frame count is right.
TEST(FrameIndexVideo, EveryFrameReadsBackItsIndexAtItsTime) {
  const std::string dir = testing::freshTestDir();
  for (const VideoCase& c : kVideoCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + "." + c.ext;
    FrameIndexVideo params;
    params.video.width = c.width;
    params.video.height = c.height;
    params.video.frameRate = c.rate;
    params.video.frameCount = c.frames;
    params.video.firstTime = c.firstTime;
    params.video.codec = c.codec;
    params.video.bFrames = c.bFrames;
    params.video.gopSize = c.gop;
    const Status written = writeFrameIndexVideo(path, params);
    ASSERT_TRUE(written.ok()) << written.error();

    MediaInfo info;
    ASSERT_TRUE(probeMedia(path, info).ok());
    const StreamInfo* v = findStream(info, true);
    ASSERT_NE(v, nullptr);
    // params.sound was left unset, so a sound stream here would be one that nobody asked for.
    EXPECT_EQ(findStream(info, false), nullptr);
    EXPECT_EQ(v->codec, c.expectCodec);
    EXPECT_EQ(v->width, c.width);
    EXPECT_EQ(v->height, c.height);
    EXPECT_EQ(v->packets, c.frames);
    // A rate with numerator 0 counts as not reported and is not compared. Where it is compared,
    // 1e-3 is tight enough to tell 30000/1001 (29.970) from 30.
    if (v->frameRate.num > 0) {
      EXPECT_NEAR(v->frameRate.value(), c.rate.value(), 1e-3);
    }

    int64_t decoded = 0;
    const Status read = decodeVideo(path, false, [&](const DecodedPicture& p) {
      SCOPED_TRACE(::testing::Message() << "picture " << p.index);
      EXPECT_EQ(readFrameIndex(p.luma.data(), p.width, p.width, p.height), p.index);
      // The time is checked twice: against frameTime, within the container's rounding alone, and
      // then against plain arithmetic on the row, so that an error inside frameTime cannot hide
      // itself. The second check allows a further 0.5% of a frame, about 0.17 ms at 30 frames per
      // second. Picture 5 of mp4_25_late_start is due at 0.5 + 5/25 = 0.7 s.
      const double expected = frameTime(params.video, path, p.index);
      EXPECT_NEAR(p.time, expected, c.timeTolerance);
      EXPECT_NEAR(p.time, c.firstTime + p.index / c.rate.value(), c.timeTolerance + 0.5e-2 / c.rate.value());
      // Key frames must fall exactly on multiples of the group size: with gop 10 and 24 frames, on
      // pictures 0, 10 and 20 and nowhere else. The other codecs are not held to this pattern.
      if (c.codec == VideoCodec::H264) {
        EXPECT_EQ(p.keyFrame, p.index % c.gop == 0);
      }
      ++decoded;
    });
    ASSERT_TRUE(read.ok()) << read.error();
    // Without this count, a decoder that delivered no pictures would pass, since the checks above
    // run only inside the callback.
    EXPECT_EQ(decoded, c.frames);
  }
}

// Compares decoded RGB with the colour computed for the same pixel, one sample per cell and
// channel. This covers the chroma planes, which reading the index from luma does not touch.
TEST(FrameIndexVideo, DecodedColoursMatchTheCellColours) {
  const std::string dir = testing::freshTestDir();
  FrameIndexVideo params;
  params.video.width = 160;
  params.video.height = 96;
  params.video.frameCount = 3;
  params.video.codec = VideoCodec::H264;
  ASSERT_TRUE(writeFrameIndexVideo(dir + "/c.mp4", params).ok());
  int pictures = 0;
  ASSERT_TRUE(decodeVideo(dir + "/c.mp4", true, [&](const DecodedPicture& p) {
                ++pictures;
                for (int row = 0; row < kCodeRows; ++row) {
                  for (int column = 0; column < kCodeColumns; ++column) {
                    // The sample sits at the centre of the cell, away from edges where chroma
                    // subsampling and compression mix neighbouring colours. With six columns
                    // across 160 pixels, column 0 is sampled at x = 160/12 = 13 and column 1 at x
                    // = 480/12 = 40.
                    const int x = (2 * column + 1) * p.width / (2 * kCodeColumns);
                    const int y = (2 * row + 1) * p.height / (2 * kCodeRows);
                    uint8_t want[3];
                    yuvToRgb8(frameIndexPixel(int(p.index), x, y, p.width, p.height), want);
                    for (int ch = 0; ch < 3; ++ch)
                      EXPECT_NEAR(p.rgb[(size_t(y) * p.width + x) * 3 + ch], want[ch], 6)
                          << "cell " << column << "," << row << " channel " << ch;
                  }
                }
              }).ok());
  EXPECT_EQ(pictures, 3);
}

// A still picture in RGB (as a preview PNG is) reads back through the same calls.
TEST(FrameIndexVideo, StillRgbPictureReadsBackItsIndexAndColours) {
  const std::string dir = testing::freshTestDir();
  VideoTrack still;
  still.codec = VideoCodec::Png;
  still.width = 90;
  still.height = 41;
  still.frameCount = 1;
  // The decoder numbers the only picture 0, so reading 4321 proves that the value came from the
  // pixels. Being constexpr, it can also be used in the drawing callback below without a capture.
  constexpr int kIndex = 4321;
  ASSERT_TRUE(writeMedia(dir + "/still.png", still, [](int64_t, const YuvPlanes& p) { drawFrameIndex(kIndex, p); },
                         std::nullopt)
                  .ok());
  MediaInfo info;
  ASSERT_TRUE(probeMedia(dir + "/still.png", info).ok());
  ASSERT_EQ(info.streams.size(), 1u);
  EXPECT_EQ(info.streams[0].codec, "png");
  int pictures = 0;
  ASSERT_TRUE(decodeVideo(dir + "/still.png", true, [&](const DecodedPicture& p) {
                ++pictures;
                EXPECT_EQ(readFrameIndex(p.luma.data(), p.width, p.width, p.height), kIndex);
                // The centre of the top-left cell. PNG itself is lossless, so the tolerance of 3
                // only has to cover colour conversion and rounding, against 6 for the H.264 test.
                const int x = p.width / (2 * kCodeColumns), y = p.height / (2 * kCodeRows);
                uint8_t want[3];
                yuvToRgb8(frameIndexPixel(kIndex, x, y, p.width, p.height), want);
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p.rgb[(size_t(y) * p.width + x) * 3 + ch], want[ch], 3);
              }).ok());
  EXPECT_EQ(pictures, 1);
}

// Each request must come back as a failed Status with a message, not as a crash or a silent
// success. The checks are EXPECT, so one accepted request does not stop the remaining ones from
// being tried.
TEST(FrameIndexVideo, RefusesWhatCannotBeWritten) {
  const std::string dir = testing::freshTestDir();
  struct Bad {
    const char* name;
    const char* file;
    VideoCodec codec;
    int width;
    std::optional<SoundTrack> sound;
  };
  SoundTrack late;
  late.codec = AudioCodec::PcmS16;
  // The start time is what makes this request unacceptable: raw video in AVI, and PCM sound in AVI
  // starting at 0, are both written successfully by other tests here.
  late.startTime = 0.25;
  const Bad kBad[] = {
      {"no container", "x.nosuchext", VideoCodec::H264, 64, std::nullopt},
      {"raw video in MP4", "x.mp4", VideoCodec::Raw, 64, std::nullopt},
      {"zero width", "x.mp4", VideoCodec::H264, 0, std::nullopt},
      {"late sound in AVI", "x.avi", VideoCodec::Raw, 64, late},
      {"missing folder", "no/such/folder/x.mp4", VideoCodec::H264, 64, std::nullopt},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.name);
    FrameIndexVideo params;
    params.video.codec = b.codec;
    params.video.width = b.width;
    params.video.frameCount = 2;
    params.sound = b.sound;
    const Status s = writeFrameIndexVideo(dir + "/" + b.file, params);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error().empty());
  }
}

TEST(FrameIndexVideo, PanoramaMetadataReadsBack) {
  const std::string dir = testing::freshTestDir();
  struct Case {
    const char* file;
    bool spherical;
    Stereo stereo;
    const char* wantProjection;  // "" when the container keeps none
    const char* wantStereo;
  };
  const Case kCases[] = {
      {"mono.mp4", true, Stereo::None, "equirectangular", ""},
      {"tb.mp4", true, Stereo::TopBottom, "equirectangular", "top and bottom"},
      {"sbs.mkv", true, Stereo::SideBySide, "equirectangular", "side by side"},
      {"mono.mov", true, Stereo::None, "", ""},  // the MOV muxer writes none
      {"plain.mp4", false, Stereo::None, "", ""},
  };
  // The plain row is the control: with neither option set, both strings must be empty, so metadata
  // written regardless of the options would be caught.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    FrameIndexVideo params;
    params.video.frameCount = 2;
    params.options.spherical = c.spherical;
    params.options.stereo = c.stereo;
    const std::string path = dir + "/" + c.file;
    ASSERT_TRUE(writeFrameIndexVideo(path, params).ok());
    MediaInfo info;
    ASSERT_TRUE(probeMedia(path, info).ok());
    const StreamInfo* v = findStream(info, true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->spherical, c.wantProjection);
    EXPECT_EQ(v->stereo, c.wantStereo);
  }
}

// ---- Sound tracks ----

struct SoundCase {
  const char* name;
  const char* ext;
  AudioCodec codec;
  int rate, channels;
  double startTime;
  const char* expectCodec;
  double timeTolerance;  // of the first time stamp: the container's rounding
};

// A tolerance of 1e-9 works where the start is a whole number of samples: 0.25 s is 12000 samples
// at 48 kHz, and 0.125 s is 6000. The odd start of 0.1234 s is 5923.2 samples, and Matroska's
// milliseconds move it to 0.123 s, an error of 0.4 ms within the 6e-4 allowed.
constexpr SoundCase kSoundCases[] = {
    {"aac48_stereo", "mp4", AudioCodec::Aac, 48000, 2, 0.0, "aac", 1e-9},
    {"aac44_mono", "mp4", AudioCodec::Aac, 44100, 1, 0.0, "aac", 1e-9},
    {"aac48_late", "mp4", AudioCodec::Aac, 48000, 2, 0.25, "aac", 1e-9},
    {"aac44_mkv", "mkv", AudioCodec::Aac, 44100, 2, 0.0, "aac", 5e-4},
    {"aac44_late_mkv", "mkv", AudioCodec::Aac, 44100, 1, 0.25, "aac", 5e-4},
    {"aac_late_mov", "mov", AudioCodec::Aac, 48000, 1, 0.125, "aac", 1e-9},
    {"pcm_avi", "avi", AudioCodec::PcmS16, 48000, 2, 0.0, "pcm_s16le", 1e-9},
    {"pcm_mkv_late", "mkv", AudioCodec::PcmS16, 44100, 2, 0.5, "pcm_s16le", 5e-4},
    {"aac_mkv_odd_start", "mkv", AudioCodec::Aac, 48000, 2, 0.1234, "aac", 6e-4},
};

// Checks the sound in two stages: the stream description and first time stamp, then the samples
// themselves against the signal rendered afresh for the same moment. A correct time stamp on
// shifted sound fails the second stage.
TEST(FrameIndexVideo, SoundStartsAtItsTimeWithTheSignal) {
  const std::string dir = testing::freshTestDir();
  for (const SoundCase& c : kSoundCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + "." + c.ext;
    FrameIndexVideo params;
    params.video.frameCount = 45;  // 1.5 s
    params.video.codec = std::string(c.ext) == "asf" ? VideoCodec::Wmv1 : VideoCodec::H264;
    SoundTrack sound;
    sound.codec = c.codec;
    sound.sampleRate = c.rate;
    sound.channels = c.channels;
    sound.startTime = c.startTime;
    sound.worldStart = 3.0;  // into the signal, so that the file begins mid-sound
    params.sound = sound;
    const Status written = writeFrameIndexVideo(path, params);
    ASSERT_TRUE(written.ok()) << written.error();

    MediaInfo info;
    ASSERT_TRUE(probeMedia(path, info).ok());
    const StreamInfo* a = findStream(info, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->codec, c.expectCodec);
    EXPECT_EQ(a->sampleRate, c.rate);
    EXPECT_EQ(a->channels, c.channels);

    DecodedSound decoded;
    const Status read = decodeSound(path, decoded);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_NEAR(decoded.firstTime, c.startTime, c.timeTolerance);
    // Sound up to the end of the picture (1.5 s), give or take one codec frame.
    const double length = double(decoded.mono.size()) / c.rate;
    EXPECT_NEAR(decoded.firstTime + length, 1.5, 2100.0 / c.rate);
    // Each decoded sample is the signal at worldStart + its own file time, to the sample (past
    // the encoder's delay, which a late start carries at its beginning).
    const SoundSignal signal(sound.signal);
    constexpr int64_t kSkip = 2048;
    // Compares at most half a second, and never more than is left after the skip, which keeps the
    // indexing of tail in the loop below within bounds.
    const int64_t count = std::min<int64_t>(int64_t(decoded.mono.size()) - kSkip, c.rate / 2);
    // Must stay ahead of the construction of tail: with fewer than kSkip samples decoded, count is
    // negative and begin() + kSkip would lie past the end. It also keeps a very short decode from
    // passing on a handful of samples.
    ASSERT_GT(count, c.rate / 4);
    const std::vector<float> tail(decoded.mono.begin() + kSkip, decoded.mono.end());
    // Rendered from the time stamp the file reports, not from c.startTime, so the samples are held
    // to the file's own claim. For aac48_late that is 3.0 + 0.25 + 2048/48000, about 3.2927 s into
    // the signal.
    const std::vector<float> reference =
        signal.render(sound.worldStart + decoded.firstTime + double(kSkip) / c.rate, c.rate, count);
    EXPECT_EQ(testing::bestLag(tail, reference, 40), 0);
    double err = 0, ref = 0;
    for (int64_t i = 0; i < count; ++i) {
      err += std::pow(tail[size_t(i)] - reference[size_t(i)], 2);
      ref += std::pow(reference[size_t(i)], 2);
    }
    // bestLag finds alignment but is blind to loudness, because scaling the sound does not move
    // the best lag. The error energy catches that: sound at 0.75 of its level leaves 0.25 squared,
    // or 6.25% of the energy, and fails the 5% limit.
    EXPECT_LT(err, 0.05 * ref) << "decoded sound differs from the signal";
  }
}

// ---- Broken files ----

TEST(BrokenFiles, CorruptPacketsKeepTheirSizeAndOnlyTheyChange) {
  const std::string dir = testing::freshTestDir();
  FrameIndexVideo params;
  params.video.frameCount = 12;
  ASSERT_TRUE(writeFrameIndexVideo(dir + "/clean.mp4", params).ok());
  // Set only after clean.mp4 is written, so the two files differ in nothing but the damage.
  // Packets 4, 5 and 6 are the ones affected.
  params.options.damage.firstCorruptPacket = 4;
  params.options.damage.corruptPacketCount = 3;
  ASSERT_TRUE(writeFrameIndexVideo(dir + "/damaged.mp4", params).ok());
  MediaInfo clean, damaged;
  ASSERT_TRUE(probeMedia(dir + "/clean.mp4", clean).ok());
  ASSERT_TRUE(probeMedia(dir + "/damaged.mp4", damaged).ok());
  const StreamInfo& a = clean.streams[0];
  const StreamInfo& b = damaged.streams[0];
  ASSERT_EQ(a.packets, 12);
  ASSERT_EQ(b.packets, 12);
  for (size_t k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a.packetSizes[k], b.packetSizes[k]);
    // Compares two truth values, so it fails both when a packet outside 4 to 6 has changed and
    // when one inside that range has not.
    EXPECT_EQ(a.packetHashes[k] != b.packetHashes[k], k >= 4 && k < 7);
  }
}

TEST(BrokenFiles, EachKindIsBrokenTheWayItSays) {
  const std::string dir = testing::freshTestDir();
  struct Case {
    BrokenKind kind;
    const char* file;
    bool opens;
  };
  // opens is the expected result of probeMedia. An MP4 cannot be opened without its index, so a
  // cut file opens only if the index comes before the cut; its pictures then run out early.
  constexpr Case kCases[] = {
      {BrokenKind::Empty, "empty.mp4", false},
      {BrokenKind::Text, "text.mp4", false},
      {BrokenKind::TruncatedMp4, "cut.mp4", false},
      {BrokenKind::TruncatedIndexFirstMp4, "cut_first.mp4", true},
      {BrokenKind::CorruptPackets, "corrupt.mp4", true},
      {BrokenKind::AudioOnly, "audio.mp4", true},
      {BrokenKind::ShortDeclaredDuration, "short.mkv", true},
  };
  constexpr int kFrames = 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    ASSERT_TRUE(writeBrokenFile(path, c.kind, kFrames).ok());
    ASSERT_TRUE(std::filesystem::exists(path));
    MediaInfo info;
    EXPECT_EQ(probeMedia(path, info).ok(), c.opens);
    if (c.kind == BrokenKind::Empty) {
      EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
    if (c.kind == BrokenKind::ShortDeclaredDuration) {
      // Declared: a quarter of the second; decoded: all of it.
      EXPECT_NEAR(info.duration, 0.25, 0.02);
      DecodedSound sound;
      ASSERT_TRUE(decodeSound(path, sound).ok());
      EXPECT_NEAR(double(sound.mono.size()) / sound.sampleRate, 1.0, 0.05);
      int64_t pictures = 0;
      ASSERT_TRUE(decodeVideo(path, false, [&](const DecodedPicture&) { ++pictures; }).ok());
      EXPECT_EQ(pictures, kFrames);
    }
    if (c.kind == BrokenKind::AudioOnly) {
      EXPECT_EQ(findStream(info, true), nullptr);
      ASSERT_NE(findStream(info, false), nullptr);
    }
    if (c.kind == BrokenKind::TruncatedIndexFirstMp4 || c.kind == BrokenKind::CorruptPackets) {
      // The decoder's status is ignored below because a damaged file may legitimately end in an
      // error; only the pictures delivered until then are judged. firstBad stays -1 if no picture
      // is wrong, which fails the corrupt-packet check.
      int64_t good = 0, pictures = 0, firstBad = -1;
      (void)decodeVideo(path, false, [&](const DecodedPicture& p) {
        ++pictures;
        if (readFrameIndex(p.luma.data(), p.width, p.width, p.height) == p.index) {
          ++good;
        } else if (firstBad < 0) {
          firstBad = p.index;
        }
      });
      if (c.kind == BrokenKind::TruncatedIndexFirstMp4) {
        EXPECT_GT(pictures, 0);
        EXPECT_LT(pictures, kFrames);  // the data ends early
        // Losing the end must not harm what came before it: each picture that was delivered still
        // shows its own index.
        EXPECT_EQ(good, pictures);
      } else {
        EXPECT_LT(good, pictures);       // some pictures are damaged ...
        // With 30 frames the damage must begin at picture 10, so pictures 0 to 9 have to read back
        // correctly.
        EXPECT_EQ(firstBad, kFrames / 3);  // ... from the first corrupt packet on
      }
    }
  }
}

}  // namespace
}  // namespace vellara::synth

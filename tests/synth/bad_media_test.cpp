// The bad-media makers: each damage lands where it is asked for and nowhere else, so that
// the bad-input suites test what their names say.
#include "synth/bad_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include "synth/frame_index_video.h"
#include "synth/media_probe.h"
#include "tests/synth/test_dir.h"

namespace vellara::synth {
namespace {

// Each test writes a small clip into a fresh directory, passes it to one of the makers and checks
// the result in one of two ways. Where exact bytes matter, the whole files are compared through
// bytesOf; where the container's view matters, the damaged file is read back with probeMedia. The
// makers return a status that is asserted before their output is read, since a file that failed to
// open would read here as an empty string.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A gopSize of 1 makes each frame a key frame, so no packet depends on another and any of them can
// be dropped.
FrameIndexVideo keyFramesOnly(int frames) {
  FrameIndexVideo v;
  v.video.width = 64;
  v.video.height = 48;
  v.video.frameCount = frames;
  v.video.gopSize = 1;
  return v;
}

TEST(BadMedia, CutsAndFlipsTouchOnlyTheBytesAskedFor) {
  const std::string dir = testing::freshTestDir();
  const std::string good = dir + "/good.mkv";
  ASSERT_TRUE(writeFrameIndexVideo(good, keyFramesOnly(10)).ok());
  const std::string original = bytesOf(good);

  ASSERT_TRUE(writeCut(good, dir + "/cut.mkv", 100).ok());
  EXPECT_EQ(bytesOf(dir + "/cut.mkv"), original.substr(0, 100));
  // A length beyond the end of the file is accepted and gives a full copy.
  ASSERT_TRUE(writeCut(good, dir + "/long.mkv", 1 << 30).ok());
  EXPECT_EQ(bytesOf(dir + "/long.mkv"), original);

  ASSERT_TRUE(writeFlipped(good, dir + "/flip.mkv", 50, 3).ok());
  const std::string flipped = bytesOf(dir + "/flip.mkv");
  ASSERT_EQ(flipped.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    const bool inRange = i >= 50 && i < 53;
    // XOR with FF inverts all eight bits, so a flipped byte can never equal the original, whatever
    // its value.
    ASSERT_EQ(flipped[i], inRange ? static_cast<char>(original[i] ^ '\xFF') : original[i]) << i;
  }
  // Starting two bytes before the end, a range of three runs one byte over; it must be refused,
  // not shortened as writeCut does.
  EXPECT_FALSE(writeFlipped(good, dir + "/x.mkv", static_cast<int64_t>(original.size()) - 2, 3).ok());
}

TEST(BadMedia, PacketPlacesAreTheVideoPacketsInFileOrder) {
  const std::string dir = testing::freshTestDir();
  FrameIndexVideo v = keyFramesOnly(12);
  v.video.gopSize = 4;
  // With sound in the file too, the count of 12 below shows that only video packets are listed.
  v.sound = SoundTrack{};
  const std::string path = dir + "/clip.mkv";
  ASSERT_TRUE(writeFrameIndexVideo(path, v).ok());
  std::vector<PacketPlace> places;
  ASSERT_TRUE(videoPacketPlaces(path, places).ok());
  ASSERT_EQ(places.size(), 12u);
  const auto size = static_cast<int64_t>(bytesOf(path).size());
  int keys = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    keys += places[i].key;
    EXPECT_LE(places[i].offset + places[i].size, size);
    if (i > 0) {
      // Gaps between places are allowed, as sound packets and container data may lie there;
      // overlaps are not.
      EXPECT_GE(places[i].offset, places[i - 1].offset + places[i - 1].size);
    }
  }
  EXPECT_TRUE(places.front().key);
  // Groups of 4 in 12 frames put the keys at frames 0, 4 and 8.
  EXPECT_EQ(keys, 3);
}

TEST(BadMedia, KeptPacketsKeepTheirTimesSoGapsAppear) {
  const std::string dir = testing::freshTestDir();
  const std::string all = dir + "/all.mkv", some = dir + "/some.mkv";
  ASSERT_TRUE(writeFrameIndexVideo(all, keyFramesOnly(16)).ok());
  const std::set<int64_t> dropped = {3, 5, 6, 11};
  ASSERT_TRUE(writeKeptPackets(all, some, [&](int64_t k) { return dropped.count(k) == 0; }).ok());
  MediaInfo info;
  ASSERT_TRUE(probeMedia(some, info).ok());
  ASSERT_EQ(info.streams.size(), 1u);
  std::vector<int64_t> frames;
  // At 30 frames per second, a time of 0.033 s gives 0.99 and rounds to frame 1. Packet 0 must
  // stay among the kept ones, because the numbers count from the file's start time.
  for (double t : info.streams[0].packetTimes) frames.push_back(std::llround((t - info.startTime) * 30));
  std::vector<int64_t> expected;
  for (int64_t k = 0; k < 16; ++k)
    if (!dropped.count(k)) expected.push_back(k);
  EXPECT_EQ(frames, expected);
}

TEST(BadMedia, DeclaredSizesAreWhatTheDemuxerReports) {
  const std::string dir = testing::freshTestDir();
  FrameIndexVideo v = keyFramesOnly(2);
  v.video.codec = VideoCodec::Raw;
  const std::string raw = dir + "/raw.avi", big = dir + "/big.avi";
  ASSERT_TRUE(writeFrameIndexVideo(raw, v).ok());
  ASSERT_TRUE(writeDeclaredSizeAvi(raw, big, 8192, 4096).ok());
  MediaInfo info;
  ASSERT_TRUE(probeMedia(big, info).ok());
  ASSERT_EQ(info.streams.size(), 1u);
  EXPECT_EQ(info.streams[0].width, 8192);
  EXPECT_EQ(info.streams[0].height, 4096);
  // Equal lengths show that only the declared size grew, with no picture data added to match it.
  EXPECT_EQ(bytesOf(big).size(), bytesOf(raw).size());
}

TEST(BadMedia, TheSetHoldsEveryKindOnce) {
  const std::string dir = testing::freshTestDir();
  std::vector<BadFile> files;
  const Status s = writeBadMediaSet(dir, files);
  ASSERT_TRUE(s.ok()) << s.error();
  std::set<std::string> names, paths;
  for (const BadFile& f : files) {
    names.insert(f.name);
    paths.insert(f.path);
    EXPECT_TRUE(std::filesystem::exists(f.path)) << f.name;
  }
  // Sets drop duplicates, so a repeated name or path would make them smaller than the list.
  EXPECT_EQ(names.size(), files.size());
  EXPECT_EQ(paths.size(), files.size());
  // These kinds must be present, but the set may hold others as well.
  for (const char* kind : {"zero bytes", "one frame", "sound without video", "video without sound",
                           "variable frame rate", "cut in the header", "cut in the middle"})
    EXPECT_EQ(names.count(kind), 1u) << kind;
}

}  // namespace
}  // namespace vellara::synth

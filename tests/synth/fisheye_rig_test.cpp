// The fisheye rig: its project file read back by the format's token rule, its videos decoded
// (frame count, index panels, sound from each camera's planted start), and a stitch on the CPU
// from the decoded pictures through the camera model that reproduces the scene's panorama.
#include "synth/fisheye_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include "synth/media_probe.h"
#include "tests/synth/signal_match.h"
#include "tests/synth/test_dir.h"

namespace vellara::synth {
namespace {

// The value of token " X" in an image line as the project format reads it: the first occurrence
// of a space and the letter, then a number; "=j" refers to image j.
struct Token {
  bool found = false;
  bool reference = false;
  double value = 0;
};
Token readToken(const std::string& line, char letter) {
  Token t;
  const auto at = line.find(std::string(" ") + letter);
  if (at == std::string::npos) return t;
  t.found = true;
  const char* text = line.c_str() + at + 2;
  if (*text == '=') {
    t.reference = true;
    t.value = std::atoi(text + 1);
  } else {
    t.value = std::strtod(text, nullptr);
  }
  return t;
}

std::vector<std::string> imageLines(const std::string& text, std::string& lastLine) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == 'i') lines.push_back(line);
    lastLine = line;
  }
  return lines;
}

TEST(FisheyeRig, ProjectFileDescribesEveryCamera) {
  FisheyeRig ring;
  ring.cameras = 4;
  FisheyeRig tilted;
  tilted.cameras = 3;
  tilted.size = 640;
  tilted.hfov = 190;
  tilted.pitch = {5, -3.5, 0};
  tilted.roll = {0, 2.25, -1};
  tilted.shiftX = 3;
  tilted.shiftY = -2;
  tilted.a = 0.001;
  FisheyeRig referenced;
  referenced.cameras = 6;
  referenced.backReferences = true;
  referenced.yaw = {10, 70, 130, 190, 250, 310};
  for (const FisheyeRig& rig : {ring, tilted, referenced}) {
    SCOPED_TRACE(rig.cameras);
    std::vector<std::string> names;
    for (int i = 0; i < rig.cameras; ++i) names.push_back("clip " + std::to_string(i) + " eyes.mp4");
    std::string last;
    const std::vector<std::string> lines = imageLines(ptoText(rig, names), last);
    ASSERT_EQ(int(lines.size()), rig.cameras);
    EXPECT_NE(last[0], 'i');  // a line follows the last image line
    std::map<char, double> first;
    for (int i = 0; i < rig.cameras; ++i) {
      SCOPED_TRACE(lines[size_t(i)]);
      const FisheyeCamera cam = rigCamera(rig, i);
      const std::map<char, double> want = {{'w', cam.width}, {'h', cam.height}, {'f', 3},       {'v', cam.hfov},
                                           {'y', cam.yaw},   {'p', cam.pitch},  {'r', cam.roll}, {'a', cam.a},
                                           {'b', cam.b},     {'c', cam.c},      {'d', cam.shiftX}, {'e', cam.shiftY}};
      for (const auto& [letter, value] : want) {
        const Token t = readToken(lines[size_t(i)], letter);
        ASSERT_TRUE(t.found) << letter;
        double got = t.value;
        if (t.reference) {
          EXPECT_TRUE(rig.backReferences && i > 0 && std::strchr("abcdev", letter)) << letter;
          EXPECT_EQ(t.value, 0);
          got = first[letter];
        }
        if (i == 0) first[letter] = got;
        EXPECT_NEAR(got, value, 1e-9) << letter;
      }
      EXPECT_GT(cam.yaw, -180.0);
      EXPECT_LE(cam.yaw, 180.0);
    }
  }
  // A ring's yaws are 360 / n apart.
  EXPECT_EQ(rigCamera(ring, 0).yaw, 0.0);
  EXPECT_EQ(rigCamera(ring, 1).yaw, 90.0);
  EXPECT_EQ(rigCamera(ring, 2).yaw, 180.0);
  EXPECT_EQ(rigCamera(ring, 3).yaw, -90.0);
}

TEST(FisheyeRig, PlantedStartsAreDistinctAndWithinTheSearchRange) {
  struct Case {
    int cameras;
    double seconds;
  };
  constexpr Case kCases[] = {{1, 2.0}, {4, 2.0}, {6, 2.5}, {6, 10.0}, {8, 60.0}, {3, 0.5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.cameras << " cameras, " << c.seconds << " s");
    const std::vector<int64_t> starts = plantedSoundStarts(c.cameras, c.seconds, 9);
    ASSERT_EQ(int(starts.size()), c.cameras);
    EXPECT_EQ(starts[0], 4000);
    EXPECT_EQ(std::set<int64_t>(starts.begin(), starts.end()).size(), starts.size());
    const auto [lo, hi] = std::minmax_element(starts.begin(), starts.end());
    if (c.seconds >= 1.0) {
      EXPECT_LT(double(*hi - *lo), 0.4 * std::floor(c.seconds) * 8000);
    }
    EXPECT_EQ(plantedSoundStarts(c.cameras, c.seconds, 9), starts);
  }
  EXPECT_NE(plantedSoundStarts(6, 10.0, 1), plantedSoundStarts(6, 10.0, 2));
}

TEST(FisheyeRig, CoverageIsWhereSomeCameraSeesTheDirection) {
  struct Case {
    int cameras;
    double hfov;
    double azimuth, elevation;  // degrees
    bool covered;
  };
  constexpr Case kCases[] = {
      {4, 200, 45, 0, true},    // between two cameras, each sees 100 degrees to its side
      {4, 200, 0, 85, true},    // near the zenith, 85 degrees off every axis
      {4, 60, 0, 0, true},      // on an axis
      {4, 60, 45, 0, false},    // 45 degrees from both axes, beyond half of 60
      {4, 60, 0, 40, false},    // above a camera's picture
      {1, 200, 180, 0, false},  // straight behind the only camera
      {1, 200, 95, 0, true},
  };
  constexpr int kW = 720, kH = 360;
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.cameras << " cameras " << c.hfov << " deg at " << c.azimuth << ","
                                      << c.elevation);
    FisheyeRig rig;
    rig.cameras = c.cameras;
    rig.hfov = c.hfov;
    const auto mask = rigCoverage(rig, kW, kH);
    const int x = std::clamp(int((radians(c.azimuth) + kPi) / (2 * kPi) * kW), 0, kW - 1);
    const int y = std::clamp(int((kPi / 2 - radians(c.elevation)) / kPi * kH), 0, kH - 1);
    EXPECT_EQ(mask[size_t(y) * kW + x], c.covered);
  }
}

TEST(FisheyeRig, PanelMaskCoversExactlyThePanels) {
  FisheyeRig rig;
  rig.cameras = 4;
  std::vector<IndexPanel> panels;
  for (int i = 0; i < rig.cameras; ++i) panels.push_back(rigPanel(rig, i));
  constexpr int kW = 720, kH = 360;
  const auto mask = panelMask(panels, kW, kH);
  size_t inside = 0;
  for (bool m : mask) inside += m;
  // 4 panels of 24 x 16 degrees, at 2 pixels per degree.
  EXPECT_NEAR(double(inside), 4 * 48.0 * 32.0, 4 * 2 * (48.0 + 32.0));
  EXPECT_TRUE(mask[size_t(kH / 2) * kW + kW / 2]);        // camera 0's axis
  EXPECT_FALSE(mask[size_t(kH / 2) * kW + kW / 2 + 90]);  // 45 degrees aside
}

// One small rig for the tests below, written once.
class WrittenRig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Per process: test runners may run this suite's tests in parallel processes.
    dir_ = new std::string(::testing::TempDir() + "/vellara_synth_written_rig_" + std::to_string(::getpid()));
    std::filesystem::remove_all(*dir_);
    std::filesystem::create_directories(*dir_);
    rig_ = new FisheyeRig;
    rig_->cameras = 3;
    rig_->size = 256;
    rig_->pitch = {0, 6, -4};
    rig_->roll = {0, -3, 2};
    rig_->frameRates = {{25, 1}, {25, 1}, {30000, 1001}};  // one camera's rate differs
    rig_->seconds = 0.4;
    rig_->gopSize = 5;
    rig_->firstIndex = {0, 100, 7};
    rig_->soundStarts = plantedSoundStarts(3, 2.0, 5);
    files_ = new RigFiles;
    status_ = new Status(writeFisheyeRig(*rig_, *dir_, *files_));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete status_;
    delete files_;
    delete rig_;
    delete dir_;
  }
  static std::string* dir_;
  static FisheyeRig* rig_;
  static RigFiles* files_;
  static Status* status_;
};
std::string* WrittenRig::dir_ = nullptr;
FisheyeRig* WrittenRig::rig_ = nullptr;
RigFiles* WrittenRig::files_ = nullptr;
Status* WrittenRig::status_ = nullptr;

TEST_F(WrittenRig, VideosShowTheirIndexAndCarryTheSoundFromTheirStart) {
  ASSERT_TRUE(status_->ok()) << status_->error();
  ASSERT_EQ(files_->videos.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(files_->project));
  const SoundSignal signal(rig_->signal);
  for (int i = 0; i < rig_->cameras; ++i) {
    SCOPED_TRACE(files_->videos[size_t(i)]);
    MediaInfo info;
    ASSERT_TRUE(probeMedia(files_->videos[size_t(i)], info).ok());
    ASSERT_EQ(info.streams.size(), 2u);
    const FisheyeCamera cam = rigCamera(*rig_, i);
    int64_t pictures = 0;
    ASSERT_TRUE(decodeVideo(files_->videos[size_t(i)], false, [&](const DecodedPicture& p) {
                  EXPECT_EQ(p.width, 256);
                  EXPECT_EQ(readPanelInFisheye(p.luma.data(), p.width, cam, rigPanel(*rig_, i)),
                            rigPanelIndex(*rig_, i, p.index))
                      << "frame " << p.index;
                  ++pictures;
                }).ok());
    EXPECT_EQ(pictures, rigFrameCount(*rig_, i));
    EXPECT_EQ(pictures, i == 2 ? 12 : 10);  // 0.4 s at 29.97 and at 25 frames per second
    const StreamInfo& video = info.streams[info.streams[0].isVideo ? 0 : 1];
    EXPECT_NEAR(video.frameRate.value(), rigFrameRate(*rig_, i).value(), 1e-6);
    DecodedSound sound;
    ASSERT_TRUE(decodeSound(files_->videos[size_t(i)], sound).ok());
    EXPECT_EQ(sound.sampleRate, 48000);
    EXPECT_NEAR(sound.firstTime, 0.0, 1e-9);
    const size_t count = 12000;
    ASSERT_GT(sound.mono.size(), count + 40);
    const auto reference = signal.render(double(rig_->soundStarts[size_t(i)]) / 8000.0, 48000, int64_t(count));
    EXPECT_EQ(testing::bestLag(sound.mono, reference, 40), 0);
    EXPECT_LT(testing::relativeError(sound.mono, reference, count), 0.05);
  }
}

// A plain stitch: each panorama pixel from the camera whose yaw is nearest, looked up through the
// forward model in that camera's decoded first frame. It must give back the scene's own
// panorama (panels included): the pictures, the model and the project file agree.
TEST_F(WrittenRig, DecodedPicturesStitchBackToTheScene) {
  ASSERT_TRUE(status_->ok()) << status_->error();
  std::vector<DecodedPicture> first(size_t(rig_->cameras));
  for (int i = 0; i < rig_->cameras; ++i) {
    ASSERT_TRUE(decodeVideo(files_->videos[size_t(i)], true, [&](const DecodedPicture& p) {
                  if (p.index == 0) first[size_t(i)] = p;
                }).ok());
    ASSERT_FALSE(first[size_t(i)].rgb.empty());
  }
  constexpr int kW = 360, kH = 180;
  std::vector<PanelIndex> panels;
  for (int i = 0; i < rig_->cameras; ++i) panels.push_back({rigPanel(*rig_, i), int(rigPanelIndex(*rig_, i, 0))});
  const RgbImage want = renderEquirect(Scene(rig_->scene), kW, kH, panels);
  RgbImage got(kW, kH);
  std::vector<bool> band(size_t(kW) * kH, false);
  for (int y = 0; y < kH; ++y) {
    const double el = equirectElevation(y, kH);
    if (std::abs(el) > radians(50)) continue;
    for (int x = 0; x < kW; ++x) {
      const double az = equirectAzimuth(x, kW);
      int best = 0;
      for (int i = 1; i < rig_->cameras; ++i)
        if (std::abs(wrapAzimuth(az - radians(rigCamera(*rig_, i).yaw))) <
            std::abs(wrapAzimuth(az - radians(rigCamera(*rig_, best).yaw))))
          best = i;
      const FisheyeCamera cam = rigCamera(*rig_, best);
      double u, v;
      projectDirection(modelOf(cam), az, el, u, v);
      const DecodedPicture& p = first[size_t(best)];
      const int px = std::clamp(int(u * p.width), 0, p.width - 1), py = std::clamp(int(v * p.height), 0, p.height - 1);
      const uint8_t* c = &p.rgb[(size_t(py) * p.width + px) * 3];
      got.at(x, y) = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
      band[size_t(y) * kW + x] = true;
    }
  }
  const double stitched = psnr(got, want, band);
  EXPECT_GT(stitched, 30.0);
  RecordProperty("psnr_db", std::to_string(stitched));
  // The same stitch with the cameras' yaws off by two degrees fails the check.
  RgbImage off(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) off.at(x, y) = got.at((x + 2) % kW, y);
  const double misplaced = psnr(off, want, band);
  EXPECT_LT(misplaced, 30.0);
  RecordProperty("psnr_off_db", std::to_string(misplaced));
}

}  // namespace
}  // namespace vellara::synth

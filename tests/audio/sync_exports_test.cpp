// The syncer's exports through the shared library, as a host calls them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/sound.h"

namespace {

// Runs the exported calls in one test, from starting the decoder through lining up a generated set
// of clips to closing it again. The calls share one syncer that no argument names, so each stage
// deletes it before the next creates another. Widening copies byte by byte, which holds for ASCII
// paths only.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(SyncExports, HostCallingOrderGivesShiftsInSeconds) {
  ASSERT_GE(startDecoder(), 0);
  const std::string dir = testing::TempDir() + "/audio_sync_exports_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const vellara::synth::SyncSet set = vellara::synth::standardSyncSet(dir);
  ASSERT_TRUE(vellara::synth::writeSyncSet(set).ok());
  const std::vector<double> want = vellara::synth::expectedShifts(set);

  // No syncer yet.
  EXPECT_EQ(processAudios(3.0f), 103);
  EXPECT_EQ(getAudioShiftAt(0), 0.0f);
  deleteSyncer();

  // An empty list gives 103 too, the same result as having no syncer.
  kynAudioSync(nullptr, 0);
  EXPECT_EQ(processAudios(3.0f), 103);
  deleteSyncer();

  std::vector<std::u16string> paths;
  for (const auto& c : set.clips) paths.push_back(widen(c.path));
  {
    std::vector<const char16_t*> raw;
    for (const auto& p : paths) raw.push_back(p.c_str());
    kynAudioSync(raw.data(), static_cast<uint32_t>(raw.size()));
  }
  paths.assign(paths.size(), u"freed by the host");  // the syncer keeps its own copies
  EXPECT_EQ(processAudios(3.0f), -1);               // the last clip has no sound
  // Stops before the last clip, whose shift must be exactly 0; the others may miss by one sample
  // at 8000 Hz, 0.000125 s.
  for (std::size_t k = 0; k + 1 < set.clips.size(); ++k) {
    EXPECT_NEAR(getAudioShiftAt(static_cast<int32_t>(k)), want[k], 1.0 / 8000) << k;
  }
  EXPECT_EQ(getAudioShiftAt(static_cast<int32_t>(set.clips.size()) - 1), 0.0f);
  EXPECT_EQ(getAudioShiftAt(-1), 0.0f);
  EXPECT_EQ(getAudioShiftAt(static_cast<int32_t>(set.clips.size())), 0.0f);
  deleteSyncer();
  deleteSyncer();
  EXPECT_EQ(processAudios(3.0f), 103);
  closeDecoder();
  std::filesystem::remove_all(dir);
}

}  // namespace

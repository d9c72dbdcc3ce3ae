// The audio syncer: the record of the inputs to line up by their sound, one pass of
// extraction and estimation, and the time shift of each input in seconds. Its owner (the
// session) holds it in a slot, which is empty until the inputs are given.
#ifndef VELLARA_AUDIO_SYNCER_H
#define VELLARA_AUDIO_SYNCER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellara::audio {

struct Syncer {
  std::vector<std::u16string> inputPaths;  // owned copies, in the host's order
  std::vector<int32_t> shifts;             // samples at the analysis rate; valid if hasShifts
  bool hasShifts = false;
  uint32_t count = 0;
  uint32_t nativeChannelCount = 0;  // of the last input configured (recorded only)
  uint32_t nativeSampleRate = 0;    // of the last input configured
  uint32_t targetSampleRate = 8000;
  uint32_t targetChannelCount = 1;
  bool convert = true;  // cleared for good by the fallback to native formats
  // Rate the shifts are counted in: the target rate while converting; after the fallback the
  // native rate of the first input configured in the last pass.
  uint32_t analysisRate = 8000;
};

// Where a session keeps its syncer: at most one at a time. No lock: the exports are called
// from one thread at a time.
struct SyncerSlot {
  std::unique_ptr<Syncer> syncer;
};

// The slot's syncer, or nullptr.
Syncer* currentSyncer(const SyncerSlot& slot);

// Creates the syncer from `count` zero-terminated UTF-16 paths unless the slot holds one. A
// null list creates none; a null entry is an empty path (an input that cannot be opened).
void createSyncer(SyncerSlot& slot, const char16_t* const* paths, uint32_t count);
// One pass; the result code of the estimation (103 with no syncer or no inputs).
int32_t processSyncer(SyncerSlot& slot, float maxSeconds);
// Seconds to skip at the start of input `index`; 0 with no syncer, before the first pass, or
// for an index outside the inputs.
float syncerShiftAt(const SyncerSlot& slot, int32_t index);
// Releases the slot's syncer; nothing happens without one.
void deleteSyncerState(SyncerSlot& slot);

}  // namespace vellara::audio

#endif  // VELLARA_AUDIO_SYNCER_H

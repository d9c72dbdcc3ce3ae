// The syncer in its slot, and its pass.
#include "audio/syncer.h"

#include <memory>

#include "audio/extraction.h"
#include "audio/offset_estimate.h"

namespace vellara::audio {

// One slot owns the record of inputs: creation fills it, each pass replaces its shifts, and
// queries turn a stored sample count into seconds until the record is released.
Syncer* currentSyncer(const SyncerSlot& slot) { return slot.syncer.get(); }

void createSyncer(SyncerSlot& slot, const char16_t* const* paths, uint32_t count) {
  // While a syncer is held, new paths are ignored until deleteSyncerState empties the slot. A null
  // list with count 0 still creates a syncer, one without inputs.
  if (slot.syncer || (paths == nullptr && count > 0)) return;
  auto s = std::make_unique<Syncer>();
  s->inputPaths.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    s->inputPaths.emplace_back(paths[i] != nullptr ? std::u16string(paths[i]) : std::u16string());
  }
  s->count = count;
  // Stored last, so an exception while copying paths leaves the slot empty.
  slot.syncer = std::move(s);
}

int32_t processSyncer(SyncerSlot& slot, float maxSeconds) {
  Syncer* s = slot.syncer.get();
  if (s == nullptr) return kPassNoInputs;
  // The earlier shifts go first, so that a pass that fails half-way leaves none behind.
  s->shifts.clear();
  s->hasShifts = false;
  const Extraction sounds = extractSounds(*s, maxSeconds);
  std::vector<int32_t> shifts;
  const int32_t result =
      estimatePass(sounds.views(), sounds.analysisRate, sounds.commonLength, shifts);
  // Also reached when the estimation fails; the shifts are then all 0, so queries give 0 seconds.
  s->shifts = std::move(shifts);
  s->hasShifts = true;
  return result;
}

float syncerShiftAt(const SyncerSlot& slot, int32_t index) {
  const Syncer* s = slot.syncer.get();
  if (s == nullptr || !s->hasShifts || index < 0 ||
      static_cast<std::size_t>(index) >= s->shifts.size() || s->analysisRate == 0) {
    return 0.0f;
  }
  // A shift of 12000 samples at rate 8000 gives 1.5 seconds.
  return static_cast<float>(s->shifts[index]) / static_cast<float>(s->analysisRate);
}

void deleteSyncerState(SyncerSlot& slot) { slot.syncer.reset(); }

}  // namespace vellara::audio

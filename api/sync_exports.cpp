// Audio synchronisation exports: thin entries into the process-wide syncer.
#include "api/VellaraEngine.h"
#include "audio/offset_estimate.h"
#include "audio/syncer.h"

extern "C" {

// Drives one shared syncer from C: create it, process the audio, read the shifts by index, then
// delete it.
void kynAudioSync(const char16_t* const* paths, uint32_t count) {
    try {
        vellara::audio::createSyncer(paths, count);
    } catch (...) {
    }
}

int32_t processAudios(float maxSeconds) {
    try {
        return vellara::audio::processSyncer(maxSeconds);
    } catch (...) {
        // Any exception is reported this way, not only a failed allocation.
        return vellara::audio::kPassOutOfMemory;
    }
}

float getAudioShiftAt(int32_t index) {
    try {
        return vellara::audio::syncerShiftAt(index);
    } catch (...) {
        // Looks the same as a true shift of zero.
        return 0.0f;
    }
}

void deleteSyncer(void) {
    try {
        vellara::audio::deleteSyncerState();
    } catch (...) {
    }
}

}  // extern "C"

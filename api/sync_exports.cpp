// Audio synchronisation exports: thin entries into the default session's syncer.
#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "audio/offset_estimate.h"
#include "audio/syncer.h"

extern "C" {

// An exception must not cross the C boundary, so it ends here; with no return value, the caller is
// not told of it.
void kynAudioSync(const char16_t* const* paths, uint32_t count) {
    try {
        vellara::audio::createSyncer(vellara::api::defaultSession().syncer, paths, count);
    } catch (...) {
    }
}

int32_t processAudios(float maxSeconds) {
    try {
        return vellara::audio::processSyncer(vellara::api::defaultSession().syncer, maxSeconds);
    } catch (...) {
        // Whatever was thrown, not only a failed allocation, comes back as this code.
        return vellara::audio::kPassOutOfMemory;
    }
}

float getAudioShiftAt(int32_t index) {
    try {
        return vellara::audio::syncerShiftAt(vellara::api::defaultSession().syncer, index);
    } catch (...) {
        // Equals a true shift of zero, so the caller cannot tell the two apart.
        return 0.0f;
    }
}

void deleteSyncer(void) {
    try {
        vellara::audio::deleteSyncerState(vellara::api::defaultSession().syncer);
    } catch (...) {
    }
}

}  // extern "C"

// The library's log exports; loading the library already routes libav's log through it, so
// that nothing libav says reaches the host's standard error unless the host asks.
#include "api/VellaraEngine.h"

#include "media/platform/library_log.h"

namespace {
// At load, before any export can reach libav (encoder enumeration needs no started platform).
const bool kLogRouted = (vellara::media::installLibraryLog(), true);
}  // namespace

extern "C" {

VELLARA_API int32_t setLibraryLog(int32_t level) {
    try { return vellara::media::setLibraryLog(level); } catch (...) { return 0; }
}

VELLARA_API void setDiagnosticReceiver(VellaraDiagnosticReceiver receiver, void* user) {
    try { vellara::media::setDiagnosticReceiver(receiver, user); } catch (...) {}
}

}  // extern "C"

// The rig's export: eng_load over rig/rig_load.
#include "api/VellaraEngine.h"
#include "rig/load_result.h"
#include "rig/rig_load.h"

// Loads a rig through loadRig; any exception is reported as kWrongImageCount, whatever its real
// cause.
extern "C" VELLARA_API int32_t eng_load(const char* path, int32_t count, int32_t* order) {
    try {
        return vellara::loadRig(path, count, order);
    } catch (...) {
        return vellara::kWrongImageCount;
    }
}

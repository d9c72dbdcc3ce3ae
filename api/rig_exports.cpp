// The rig's export: eng_load over rig/rig_load.
#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "rig/load_result.h"
#include "rig/rig_load.h"

extern "C" VELLARA_API int32_t eng_load(const char* path, int32_t count, int32_t* order) {
    try {
        return vellara::loadRig(path, count, order, vellara::api::defaultSession().publish.marks);
    } catch (...) {
        return vellara::kWrongImageCount;
    }
}

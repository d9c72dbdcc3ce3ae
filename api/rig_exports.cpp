// The rig's export: eng_load over rig/rig_load, with the GL renderer's lookup textures.
#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "render/remap_texture.h"
#include "rig/load_result.h"

extern "C" VELLARA_API int32_t eng_load(const char* path, int32_t count, int32_t* order) {
    try {
        vellara::Session& session = vellara::api::defaultSession();
        return vellara::loadRigWithTextures(session.glEngine, session.rig, path, count, order,
                                            session.publish.marks);
    } catch (...) {
        return vellara::kWrongImageCount;
    }
}

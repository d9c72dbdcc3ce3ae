// The CPU renderer's exports: thin entries into render/cpu, on the default session's renderer
// and publishing settings.
#include <vector>

#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "api/picture_view_of.h"
#include "rig/rig_store.h"

namespace {

vellara::cpu::CpuRenderer& renderer() { return vellara::api::defaultSession().cpuRenderer; }

}  // namespace

extern "C" {

VELLARA_API void cpu_setThreads(int32_t count) {
    try { renderer().setThreads(count); } catch (...) {}
}

VELLARA_API void cpu_setFilter(int32_t filter) {
    try { renderer().setFilter(filter); } catch (...) {}
}

VELLARA_API int32_t cpu_prepare(int32_t width, int32_t height, int32_t layout, float verticalScale) {
    try {
        const vellara::Session& session = vellara::api::defaultSession();
        const vellara::RigStore& rig = session.rig;
        return renderer().prepare(rig.cameras, rig.cameraCount, vellara::rigPrepared(rig),
                                  {width, height, layout, verticalScale}, session.publish.marks,
                                  session.publish.nadir);
    } catch (...) {
        return 3;  // the renderer's own allocations failed
    }
}

VELLARA_API int32_t cpu_render(const VellaraPicture* inputs, VellaraPicture* output) {
    try {
        vellara::cpu::CpuRenderer& r = renderer();
        // One view per camera the maps were made for, in a vector that a frame reuses.
        thread_local std::vector<vellara::PictureView> views;
        views.clear();
        const int32_t n = r.maps() != nullptr ? r.maps()->cameraCount : 0;
        if (inputs != nullptr)
            for (int32_t i = 0; i < n; ++i) views.push_back(vellara::api::pictureViewOf(inputs[i]));
        vellara::PictureView out;
        if (output != nullptr) out = vellara::api::pictureViewOf(*output);
        return r.render(inputs != nullptr ? views.data() : nullptr, output != nullptr ? &out : nullptr,
                        vellara::api::defaultSession().publish.gains)
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

VELLARA_API void cpu_clean(void) {
    try { renderer().clean(); } catch (...) {}
}

}  // extern "C"

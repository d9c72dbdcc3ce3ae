// The CPU renderer's exports: thin entries into render/cpu.
#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "render/cpu/cpu_renderer.h"
#include "rig/output_marks.h"
#include "rig/rig_store.h"

extern "C" {

VELLARA_API void cpu_setThreads(int32_t count) { vellara::cpu::cpuRenderer().setThreads(count); }

VELLARA_API void cpu_setFilter(int32_t filter) { vellara::cpu::cpuRenderer().setFilter(filter); }

VELLARA_API int32_t cpu_prepare(int32_t width, int32_t height, int32_t layout, float verticalScale) {
    try {
        vellara::cpu::cpuRenderer().marks() = {vellara::outputMarks().logo, vellara::outputMarks().bands};
        const vellara::RigStore& rig = vellara::api::defaultSession().rig;
        return vellara::cpu::cpuRenderer().prepare(rig.cameras, rig.cameraCount,
                                                    vellara::rigPrepared(rig), width, height,
                                                    layout, verticalScale);
    } catch (...) {
        return 3;  // the renderer's own allocations (the worker threads) failed
    }
}

VELLARA_API int32_t cpu_render(const VellaraPicture* inputs, VellaraPicture* output) {
    try {
        return vellara::cpu::cpuRenderer().render(inputs, output) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

VELLARA_API void cpu_clean(void) {
    try { vellara::cpu::cpuRenderer().clean(); } catch (...) {}
}

}  // extern "C"

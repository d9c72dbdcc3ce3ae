// The CPU renderer's exports: thin entries into render/cpu, on the default session's renderer
// and publishing settings.
#include <vector>

#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "api/picture_view_of.h"
#include "api/session_calls.h"
#include "rig/rig_store.h"

namespace vellara::api {

// Prepares the CPU renderer from a session and renders frames with it, turning exceptions from
// that work into plain result codes. Preparing hands over the rig's cameras, whether the rig is
// prepared, the marks and the nadir patch; rendering hands over the exposure gains, read anew for
// each frame. The maps made by the first step set how many input pictures the second reads.
int32_t cpuPrepareIn(Session& session, int32_t width, int32_t height, int32_t layout, float verticalScale) {
    try {
        const RigStore& rig = session.rig;
        return session.cpuRenderer.prepare(rig.cameras, rig.cameraCount, rigPrepared(rig),
                                           {width, height, layout, verticalScale}, session.publish.marks,
                                           session.publish.nadir);
    } catch (...) {
        return 3;  // the renderer's own allocations failed
    }
}

int32_t cpuRenderIn(Session& session, const VellaraPicture* inputs, VellaraPicture* output) {
    try {
        cpu::CpuRenderer& r = session.cpuRenderer;
        // One view per camera the maps were made for, in a vector that a frame reuses.
        thread_local std::vector<PictureView> views;
        views.clear();
        // Without maps the count is 0, so no input is read. With them, the caller's array must
        // hold at least this many pictures, as no length is passed to check against.
        const int32_t n = r.maps() != nullptr ? r.maps()->cameraCount : 0;
        if (inputs != nullptr)
            for (int32_t i = 0; i < n; ++i) views.push_back(pictureViewOf(inputs[i]));
        PictureView out;
        if (output != nullptr) out = pictureViewOf(*output);
        // Null inputs or a null output reach the renderer as null, not as empty views, so it can
        // tell the two apart. A 0 can mean either a render that did not succeed or an exception.
        return r.render(inputs != nullptr ? views.data() : nullptr, output != nullptr ? &out : nullptr,
                        session.publish.gains)
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace vellara::api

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
    return vellara::api::cpuPrepareIn(vellara::api::defaultSession(), width, height, layout, verticalScale);
}

VELLARA_API int32_t cpu_render(const VellaraPicture* inputs, VellaraPicture* output) {
    return vellara::api::cpuRenderIn(vellara::api::defaultSession(), inputs, output);
}

VELLARA_API void cpu_clean(void) {
    try { renderer().clean(); } catch (...) {}
}

}  // extern "C"

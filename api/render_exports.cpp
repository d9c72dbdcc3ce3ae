// The engine's exports: thin entries into render/, on the default session's GL engine and rig.
#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "render/composer.h"
#include "render/engine.h"
#include "render/render_pass.h"

namespace {
// Drives the GL renderer of the default session, handing its engine, and for most calls its rig,
// to the functions in render/. These exports return nothing, so an exception ends the call without
// the host being told.
vellara::GlEngine& glEngine() { return vellara::api::defaultSession().glEngine; }
vellara::RigStore& rig() { return vellara::api::defaultSession().rig; }
}  // namespace

extern "C" {

VELLARA_API void eng_init(void) {
    try { vellara::engineInit(glEngine(), rig()); } catch (...) {}
}

VELLARA_API void eng_setInOutput(int32_t width, int32_t height) {
    try { vellara::engineSetInOutput(glEngine(), width, height); } catch (...) {}
}

VELLARA_API void eng_clean(void) {
    try {
        vellara::engineClean(glEngine(), rig());
        // The composer has a release of its own, made after the engine's clean.
        vellara::releaseComposer(glEngine());
    } catch (...) {}
}

VELLARA_API void eng_render(const uint32_t* textures, int32_t layout, float verticalScale) {
    try {
        // Marks and nadir are taken from the session at each frame, not kept from eng_init.
        const vellara::PublishSettings& publish = vellara::api::defaultSession().publish;
        vellara::renderFrame(glEngine(), rig(), textures, layout, verticalScale, publish.marks, publish.nadir);
    } catch (...) {}
}

VELLARA_API void stitch(const uint32_t* textures) {
    try { vellara::composeSideBySide(glEngine(), textures); } catch (...) {}
}

}  // extern "C"

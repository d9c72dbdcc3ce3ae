// The engine's exports: thin entries into render/.
#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "render/composer.h"
#include "render/engine.h"
#include "render/render_pass.h"

extern "C" {

VELLARA_API void eng_init(void) {
    try { vellara::engineInit(); } catch (...) {}
}

VELLARA_API void eng_setInOutput(int32_t width, int32_t height) {
    try { vellara::engineSetInOutput(width, height); } catch (...) {}
}

VELLARA_API void eng_clean(void) {
    try {
        vellara::engineClean();
        vellara::releaseComposer();
    } catch (...) {}
}

VELLARA_API void eng_render(const uint32_t* textures, int32_t layout, float verticalScale) {
    try {
        const vellara::PublishSettings& publish = vellara::api::defaultSession().publish;
        vellara::renderFrame(textures, layout, verticalScale, publish.marks, publish.nadir);
    } catch (...) {}
}

VELLARA_API void stitch(const uint32_t* textures) {
    try { vellara::composeSideBySide(textures); } catch (...) {}
}

}  // extern "C"

// The GL engine of a test process, held as a session holds it beside testRig(): never
// destroyed, its names released by engineClean and releaseComposer on the shared context.
#pragma once

#include "render/gl_engine.h"
#include "tests/support/test_rig.h"

namespace vellara {

inline GlEngine& testEngine() {
    static auto* const engine = new GlEngine;
    return *engine;
}

}  // namespace vellara

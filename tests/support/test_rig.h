// The rig of a test process, held as a session holds it: one store for the whole process,
// never destroyed, so that fixtures load and release it from test to test.
#pragma once

#include "rig/rig_store.h"

namespace vellara {

inline RigStore& testRig() {
    static auto* const rig = new RigStore;
    return *rig;
}

}  // namespace vellara

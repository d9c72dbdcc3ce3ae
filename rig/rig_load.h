// Loading a rig: the reader the path selects, then preparation.
#pragma once

#include <cstdint>
#include <functional>

#include "rig/rig_store.h"

namespace vellara {

// The work of eng_load, into `rig`. Returns 0 to 5 (rig/load_result.h); `order` (count
// entries, may be null) is written only for 0 and 1. `beforePrepared`, when given, runs after
// preparation and before the rig is called prepared (the GL renderer builds its lookup
// textures there); its false refuses the rig with kBadImage, unprepared.
int32_t loadRig(RigStore& rig, const char* path, int32_t count, int32_t* order,
                const std::function<bool(RigStore&)>& beforePrepared = {});

}  // namespace vellara

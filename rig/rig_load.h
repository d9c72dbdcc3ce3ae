// Loading a rig: the reader the path selects, then preparation and the lookup textures.
#pragma once

#include <cstdint>

namespace vellara {

// The work of eng_load. Returns 0 to 5 (rig/load_result.h); `order` (count entries, may be
// null) is written only for 0 and 1. Builds the lookup textures only when a GL context is
// current.
int32_t loadRig(const char* path, int32_t count, int32_t* order);

}  // namespace vellara

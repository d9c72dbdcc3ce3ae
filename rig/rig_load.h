// Loading a rig: the reader the path selects, then preparation and the lookup textures.
#pragma once

#include <cstdint>

#include "rig/output_marks.h"

namespace vellara {

// The work of eng_load. Returns 0 to 5 (rig/load_result.h); `order` (count entries, may be
// null) is written only for 0 and 1. Builds the lookup textures only when a GL context is
// current.
// `marks.bands`: the lookup textures made here hold the zero bands.
int32_t loadRig(const char* path, int32_t count, int32_t* order, const OutputMarks& marks = OutputMarks{});

}  // namespace vellara

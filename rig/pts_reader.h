// The .pts project reader: image headers ("-imgfile"), reference blocks ("-dummyimage")
// and their "o" parameter lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "rig/camera_record.h"
#include "rig/rig_store.h"

namespace vellara {

// Lens values that back-references ("a=", "v=", ...) of later images take.
struct PtsReference {
    bool present = false;  // false until a reference block has been read
    double lensA = 0, lensB = 0, lensC = 0;
    double shiftX = 0, shiftY = 0;
    double angleScale = 0;
    bool hasFieldOfView = false;  // the block's line carried a " v" token
};

// Reads the file and, when it describes exactly `count` images, installs in `rig` a new rig of
// `count` records filled from it. Returns 0, 2, 3 or 4 (rig/load_result.h).
int32_t readPtsProject(RigStore& rig, const char* path, int32_t count);

// Fills `record` from one parameter line ("o ..."); `width` and `height` must be set.
// Returns 0, 3 (pitch beyond ±20°) or 4 (format not 2 or 3, a missing field of view, a
// crop of fewer than four values, or a back-reference with no reference block before it).
int32_t parsePtsImageLine(CameraRecord& record, const PtsReference& reference,
                          std::string_view line);

// Sets the reference's values from the parameter line of a reference block.
void parsePtsReferenceLine(PtsReference& reference, std::string_view line);

}  // namespace vellara

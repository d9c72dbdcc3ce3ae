// The .pto project reader: one "i" line per image, back-references by image index, and a
// centring pass that treats every image as full-frame.
#pragma once

#include <cstdint>
#include <string_view>

#include "rig/camera_record.h"
#include "rig/rig_store.h"

namespace vellara {

// Reads the file and, when it has exactly `count` image lines, installs in `rig` a new rig of
// `count` records filled and centred from it. Returns 0, 2, 3 or 4 (rig/load_result.h).
int32_t readPtoProject(RigStore& rig, const char* path, int32_t count);

// Fills rig[index] from one image line; back-references ("a=0") read earlier records of
// `rig`. Returns 0, 3 (pitch beyond ±20°) or 4 (format not 2 or 3, no size or field of
// view, or a back-reference that names no earlier image).
int32_t parsePtoImageLine(CameraRecord* rig, int32_t index, std::string_view line);

// Centre, scales and radius limit of a full-frame image of the record's size; a landscape
// image also has its `angleScale` multiplied by width ÷ height.
void centrePtoImage(CameraRecord& record);

}  // namespace vellara

// libav's log, routed through the library: quiet unless the host asks for it, and then
// written to standard error at the detail the host chose.
#pragma once

#include <cstdint>

namespace vellara::media {

// The detail of libav's log that reaches standard error: 0 none (the start), 1 errors,
// 2 warnings too, 3 information too (encoder banners and statistics), 4 everything but
// debugging, 5 everything. Levels outside 0..5 are taken as the nearest one.
// Returns the earlier level.
int32_t setLibraryLog(int32_t level);

// The libav level (AV_LOG_*) up to which messages pass at `level`; below 0 for level 0.
int libavThresholdFor(int32_t level);

// Installs the library's log callback in libav (process-wide; calling it again changes
// nothing). Until it runs, libav prints on its own at its own level.
void installLibraryLog();

}  // namespace vellara::media

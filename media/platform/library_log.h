// libav's log, routed through the library: quiet unless the host asks for it, and then
// written to standard error at the detail the host chose. The library's own fixed
// diagnostic lines go through here too, to standard output or to a receiver of the host's.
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

// Takes the library's fixed diagnostic lines instead of standard output: `text` is one
// diagnostic as formatted, line feed or not. Calls never overlap (one at a time, from
// whichever thread printed; it must not print one itself). Null gives them back to
// standard output.
using DiagnosticReceiver = void (*)(const char* text, void* user);
void setDiagnosticReceiver(DiagnosticReceiver receiver, void* user);

// Prints one fixed diagnostic line of the library: on standard output, flushed at once
// (a host catching the descriptor sees it before the call returns), or to the receiver.
void printDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vellara::media

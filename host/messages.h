// The library's result codes in the user's words: only what the library reports, nothing
// it does not know (it says that an image is pitched too far, not which one).
#pragma once

#include <cstdint>
#include <string>

namespace vellara::host {

struct Explanation {
    // Note: worth knowing, but nothing is wrong (the work goes on as asked).
    enum class Severity { Fine, Note, Warning, Error } severity = Severity::Fine;
    std::string text;  // empty when there is nothing to say
};

// eng_load's result for a project loaded for `videoCount` videos.
Explanation explainLoadResult(int32_t code, int32_t videoCount);

// processAudios' pass result.
Explanation explainSyncResult(int32_t code);

// What the library printed while its decoders were released, less its fixed release notice
// "deallocated decoder" (one per decoder, without a line feed): that notice tells a user of
// the program nothing, and run together it reads as garbage. Anything else it printed is
// kept, ending in a line feed; empty when nothing is left.
std::string withoutReleaseNotices(std::string text);

// The program's receiver of the library's fixed diagnostic lines (setDiagnosticReceiver):
// standard output carries only the program's results (JSON among them), so each line goes to
// standard error, less its release notices, as a line of its own. `user` is unused.
void printLibraryLine(const char* text, void* user);

}  // namespace vellara::host

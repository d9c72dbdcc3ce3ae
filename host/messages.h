// The library's result codes in the user's words: only what the library reports, nothing
// it does not know (it says that an image is pitched too far, not which one).
#pragma once

#include <cstdint>
#include <string>

namespace vellara::host {

struct Explanation {
    enum class Severity { Fine, Warning, Error } severity = Severity::Fine;
    std::string text;  // empty when there is nothing to say
};

// eng_load's result for a project loaded for `videoCount` videos.
Explanation explainLoadResult(int32_t code, int32_t videoCount);

// processAudios' pass result.
Explanation explainSyncResult(int32_t code);

}  // namespace vellara::host

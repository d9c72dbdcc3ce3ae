// UTF-8 command-line text to the zero-terminated UTF-16 paths the library's media exports take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellara::host {

// Nothing for ill-formed UTF-8 (stray continuation bytes, overlong forms, surrogates,
// values past U+10FFFF, cut-off sequences).
std::optional<std::u16string> utf8ToUtf16(std::string_view text);

}  // namespace vellara::host

// Media paths arrive as zero-terminated UTF-16; libav takes UTF-8.
#pragma once

#include <optional>
#include <string>

namespace vellara::media {

// Strict conversion: an unpaired surrogate makes the path ill-formed (no value).
std::optional<std::string> utf16ToUtf8(const char16_t* path);
std::optional<std::string> utf16ToUtf8(const std::u16string& path);
// For messages: ill-formed units become U+FFFD, so that any path can be printed.
std::string utf16ToDisplayUtf8(const char16_t* path);
// For tests and the host, which start from UTF-8; fails on ill-formed UTF-8.
std::optional<std::u16string> utf8ToUtf16(const std::string& path);

}  // namespace vellara::media

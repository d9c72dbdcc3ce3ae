// UTF-8 decoding into UTF-16 code units, surrogate pairs above U+FFFF.
#include "host/text_utf16.h"

#include <cstdint>

namespace vellara::host {

std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 needs bytes, so this one reservation is enough.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        uint32_t cp = 0;
        size_t len = 0;
        uint32_t minimum = 0;  // the smallest value each length may carry (no overlong forms)
        if (b0 < 0x80) { cp = b0; len = 1; }
        else if ((b0 & 0xE0) == 0xC0) { cp = b0 & 0x1F; len = 2; minimum = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { cp = b0 & 0x0F; len = 3; minimum = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { cp = b0 & 0x07; len = 4; minimum = 0x10000; }
        else return std::nullopt;
        // Checked before the continuation bytes are read, so a sequence cut off at the end does
        // not read past the text.
        if (i + len > text.size()) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            const auto b = static_cast<uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // C0 80, for instance, decodes to 0, below the two-byte minimum of 0x80, and is refused as
        // overlong.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its upper bits 0x3D give 0xD83D and its lower ten bits
            // 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

}  // namespace vellara::host

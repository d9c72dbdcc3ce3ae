// Strict UTF-16 <-> UTF-8: ill-formed input is refused, never replaced, so a broken path
// cannot turn into the name of some other file.
#include "media/platform/utf16_path.h"

#include <cstdint>

namespace vellara::media {

namespace {

// Converts between UTF-16 and UTF-8 one code point at a time. This helper appends a code point as
// one to four bytes, the lead byte carrying the top bits and each further byte six more; it checks
// nothing, so its callers must pass a valid code point. The strict conversions give up at the
// first ill-formed unit and return no value, while the display conversion substitutes and carries
// on.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

std::optional<std::string> convert(const char16_t* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = s[i];
        if (u >= 0xd800 && u <= 0xdbff) {
            // A high surrogate as the last unit has no partner, and the test also keeps the next
            // read inside the n units.
            if (i + 1 >= n) return std::nullopt;
            const uint32_t low = s[i + 1];
            if (low < 0xdc00 || low > 0xdfff) return std::nullopt;
            // For example 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00));
            ++i;
        } else if (u >= 0xdc00 && u <= 0xdfff) {
            return std::nullopt;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> utf16ToUtf8(const char16_t* path) {
    if (!path) return std::nullopt;
    size_t n = 0;
    while (path[n]) ++n;
    return convert(path, n);
}

std::optional<std::string> utf16ToUtf8(const std::u16string& path) {
    return convert(path.data(), path.size());
}

std::string utf16ToDisplayUtf8(const char16_t* path) {
    std::string out;
    if (!path) return out;
    for (size_t i = 0; path[i]; ++i) {
        const uint32_t u = path[i];
        // Reading path[i + 1] stays in bounds because path[i] is not the terminator; if the next
        // unit is, it fails the range test.
        if (u >= 0xd800 && u <= 0xdbff && path[i + 1] >= 0xdc00 && path[i + 1] <= 0xdfff) {
            appendUtf8(out, 0x10000 + ((u - 0xd800) << 10) + (uint32_t(path[i + 1]) - 0xdc00));
            ++i;
        } else if (u >= 0xd800 && u <= 0xdfff) {
            // Only this unit is replaced; the one after it is examined by itself in the next
            // round.
            appendUtf8(out, 0xfffd);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::optional<std::u16string> utf8ToUtf16(const std::string& s) {
    std::u16string out;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        size_t len;
        // The lead byte gives the length and the top bits. For E2 82 AC the length is 3 and cp
        // goes from 0x2 to 0x82 to 0x20AC.
        if (b[i] < 0x80) { cp = b[i]; len = 1; }
        else if ((b[i] & 0xe0) == 0xc0) { cp = b[i] & 0x1f; len = 2; }
        else if ((b[i] & 0xf0) == 0xe0) { cp = b[i] & 0x0f; len = 3; }
        else if ((b[i] & 0xf8) == 0xf0) { cp = b[i] & 0x07; len = 4; }
        else return std::nullopt;
        if (i + len > n) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xc0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b[i + k] & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are ill-formed.
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin is indexed by length: C0 AF decodes to 0x2F, below the 0x80 that two bytes require,
        // and is refused.
        if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // Reverses the pairing above: 0x1F600 leaves 0xF600, which splits into 0xD83D and
            // 0xDE00.
            out += static_cast<char16_t>(0xd800 + (cp >> 10));
            out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

}  // namespace vellara::media

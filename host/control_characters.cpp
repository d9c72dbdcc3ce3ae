// Control characters in arguments: the check and the escaped form for messages.
#include "host/control_characters.h"

#include <cstdio>

namespace vellara::host {
namespace {

// Finds control characters in command-line words and builds the message that refuses them. The
// refusal scans the arguments in order and escapes the offending word before quoting it. Bytes
// from 0x80 up do not count as control characters, so UTF-8 text passes unchanged.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

bool hasControlCharacter(std::string_view text) {
    for (char c : text)
        if (isControl(static_cast<unsigned char>(c))) return true;
    return false;
}

std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Doubled so that a typed backslash and n cannot be mistaken for an escaped newline.
        case '\\': out += "\\\\"; break;
        default:
            if (isControl(c)) {
                char hex[8];
                // Byte 0x1b becomes the four characters \x1b, which fit the buffer with their
                // terminator.
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string controlCharacterRefusal(int argc, const char* const* argv) {
    // Starts past argv[0], the program's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!hasControlCharacter(word)) continue;
        return "the argument \"" + escapedText(word) +
               "\" holds a control character; names and values with control characters "
               "(newlines, carriage returns, tabs and the like) are refused";
    }
    return {};
}

}  // namespace vellara::host

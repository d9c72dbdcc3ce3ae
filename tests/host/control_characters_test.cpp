// Control characters in arguments: what counts as one, how messages show it, which argument
// is refused.
#include "host/control_characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellara::host {
namespace {

TEST(ControlCharacters, AreFoundAndShownEscapedOnOneLine) {
    struct Case { std::string text; bool control; const char* shown; };
    const Case kCases[] = {
        // Printable names, however odd, pass as they are.
        {"plain/cam 0.mp4", false, "plain/cam 0.mp4"},
        {"$(touch x)`id`'\"", false, "$(touch x)`id`'\""},
        {"--output=x.mp4", false, "--output=x.mp4"},
        {"камера ü.mp4", false, "камера ü.mp4"},
        {"", false, ""},
        // Every control character is found and escaped.
        {"o3\ntouch PWNED\n.mp4", true, "o3\\ntouch PWNED\\n.mp4"},
        {"a\rb", true, "a\\rb"},
        {"a\tb", true, "a\\tb"},
        {"\x1b[2J", true, "\\x1b[2J"},
        {std::string("a\0b", 3), true, "a\\x00b"},
        {"a\x7f", true, "a\\x7f"},
        // A backslash is escaped too, so that the escaped form reads back unambiguously.
        {"C:\\n", false, "C:\\\\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(hasControlCharacter(c.text), c.control);
        const std::string shown = escapedText(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(hasControlCharacter(shown));
    }
}

TEST(ControlCharacters, TheFirstArgumentWithOneIsRefusedAndTheProgramNameIsNot) {
    const char* clean[] = {"vel\nlara", "stitch", "--output", "o.mp4", "cam 0.mp4"};
    EXPECT_EQ(controlCharacterRefusal(5, clean), "");
    const char* dirty[] = {"vellara", "stitch", "--output", "o3\ntouch PWNED\n.mp4", "a\rb.mp4"};
    const std::string refusal = controlCharacterRefusal(5, dirty);
    EXPECT_NE(refusal.find("\"o3\\ntouch PWNED\\n.mp4\""), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("a\\rb"), std::string::npos) << refusal;
    EXPECT_FALSE(hasControlCharacter(refusal));
}

}  // namespace
}  // namespace vellara::host

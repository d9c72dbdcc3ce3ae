// Names and values that hold control characters (a newline, a carriage return, any other C0
// character or DEL) are refused by every command: a name with a newline in it could end a
// line of a generated job script, and none of them can be shown plainly in a message.
#pragma once

#include <string>
#include <string_view>

namespace vellara::host {

bool hasControlCharacter(std::string_view text);

// The text with every control character and backslash written as an escape (\n, \r, \t, \\,
// \x1b), so that it stays on one line and shows what is there.
std::string escapedText(std::string_view text);

// The message that refuses the first of argv[1..argc-1] with a control character, or "" when
// none has one.
std::string controlCharacterRefusal(int argc, const char* const* argv);

}  // namespace vellara::host

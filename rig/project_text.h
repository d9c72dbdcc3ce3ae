// Text rules shared by the two project readers: tokens found by their first occurrence in
// a line, numbers read from a bounded view (never past the line), in the "C" locale.
#pragma once

#include <string_view>
#include <vector>

namespace vellara {

// The text right after the first occurrence of `mark` in `line`; false when there is none.
bool findToken(std::string_view line, std::string_view mark, std::string_view& after);

// Leading white space skipped, then the longest prefix of the form
// [sign] digits [. digits] [(e|E) [sign] digits] (digits on at least one side of the point);
// 0 when there is no such prefix. Too large a value gives ±infinity.
double readNumber(std::string_view text);

// Leading white space skipped, [sign] digits, base 10; 0 when there are no digits. Values
// beyond the 32-bit range saturate.
int readInteger(std::string_view text);

// The pieces of `text` between runs of spaces (leading and trailing spaces give none).
std::vector<std::string_view> splitAtSpaces(std::string_view text);

// The pieces of `text` between single commas (an empty piece counts).
std::vector<std::string_view> splitAtCommas(std::string_view text);

}  // namespace vellara

// Numbers are scanned by hand and converted with strtod_l in the "C" locale: a host that
// sets a locale with a decimal comma must not change how a project file reads.
#include "rig/project_text.h"

#include <locale.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace vellara {
namespace {

// The test is spelled out rather than taken from isspace, so it ignores the process locale and
// accepts char values that are negative.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpace(std::string_view t, std::size_t i) {
    while (i < t.size() && isSpace(t[i])) ++i;
    return i;
}

std::size_t skipDigits(std::string_view t, std::size_t i) {
    while (i < t.size() && isDigit(t[i])) ++i;
    return i;
}

// The handle is made on the first call and kept for the life of the process. newlocale can fail
// and leave it null, which readNumber checks before using it.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

// On a miss `after` keeps its old value. On a hit it views the same characters as `line`, so it is
// valid only as long as they are: " v" in "o f3 v50" gives "50".
bool findToken(std::string_view line, std::string_view mark, std::string_view& after) {
    const std::size_t at = line.find(mark);
    if (at == std::string_view::npos) return false;
    after = line.substr(at + mark.size());
    return true;
}

double readNumber(std::string_view t) {
    const std::size_t start = skipSpace(t, 0);
    std::size_t i = start;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t intStart = i;
    i = skipDigits(t, i);
    std::size_t digits = i - intStart;
    if (i < t.size() && t[i] == '.') {
        const std::size_t fracStart = i + 1;
        const std::size_t fracEnd = skipDigits(t, fracStart);
        digits += fracEnd - fracStart;
        // A point counts only with a digit on some side of it: "5." and ".5" are taken whole,
        // while "." leaves digits at 0 and returns 0 below.
        if (digits > 0) i = fracEnd;
    }
    if (digits == 0) return 0.0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
        const std::size_t expEnd = skipDigits(t, e);
        // For "12e+" the scan stops after "12", so the result is 12.
        if (expEnd > e) i = expEnd;  // an exponent mark without digits is not part of it
    }
    // The copy is NUL-terminated, so the conversion cannot run past the line.
    const std::string number(t.substr(start, i - start));
    if (cLocale() == static_cast<locale_t>(nullptr)) return std::strtod(number.c_str(), nullptr);
    return strtod_l(number.c_str(), nullptr, cLocale());
}

int readInteger(std::string_view t) {
    std::size_t i = skipSpace(t, 0);
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    long long value = 0;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        // Once value passes 2147483648 it is outside the int range with either sign, so later
        // digits are skipped. The largest value reached is 21474836489, which long long holds.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (t[i] - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::vector<std::string_view> splitAtSpaces(std::string_view t) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && t[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < t.size() && t[i] != ' ') ++i;
        // Trailing spaces leave start equal to i at the end of the text, so no empty piece is
        // added. Tabs stay inside a piece.
        if (i > start) pieces.push_back(t.substr(start, i - start));
    }
    return pieces;
}

std::vector<std::string_view> splitAtCommas(std::string_view t) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = t.find(',', start);
        if (comma == std::string_view::npos) {
            // After a final comma start equals the size, which substr accepts: "1," gives "1" and
            // "". Even empty text yields one piece.
            pieces.push_back(t.substr(start));
            return pieces;
        }
        pieces.push_back(t.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace vellara

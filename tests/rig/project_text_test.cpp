// The text rules of the project readers: number grammar, integers, token search, splits.
#include "rig/project_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace vellara {
namespace {

// Feeds short literals to the text helpers and compares the results with tables, so the accepted
// grammar can be read off the rows. Some cases are inputs that strtod would treat differently,
// such as nan and 0x10, and some are views that end before their underlying string does. Text
// without a number gives 0 and is not reported as an error.
TEST(ProjectText, ReadNumber) {
    struct Case {
        const char* text;
        double value;
    };
    // A malformed tail is dropped and the number before it kept: 1e+ gives 1 and 12.5.6 gives
    // 12.5. Without digits ahead of an exponent the result is 0.
    constexpr Case kCases[] = {
        {"12", 12},          {"  -3.5e2x", -350},  {"+.5", 0.5},     {"5.", 5},
        {"\t7 y3", 7},       {"1e-2", 0.01},       {"2E+3,", 2000},  {"1e", 1},
        {"1e+", 1},          {"-0.25e", -0.25},    {"", 0},          {".", 0},
        {"e5", 0},           {"-", 0},             {"=3", 0},        {"nan", 0},
        {"inf", 0},          {"0x10", 0},          {"1,5", 1},       {"12.5.6", 12.5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(readNumber(c.text), c.value);
    }
    EXPECT_EQ(readNumber("1e999"), HUGE_VAL);  // a number too large for a double
    EXPECT_EQ(readNumber("-1e999"), -HUGE_VAL);
}

TEST(ProjectText, ReadNumberStopsAtTheViewsEnd) {
    const std::string line = "y12345";
    // The view holds 12 while 345 follows in memory, so reading on to the terminator would give
    // 12345.
    EXPECT_EQ(readNumber(std::string_view(line).substr(1, 2)), 12);
    const std::string exponent = "3e5";
    EXPECT_EQ(readNumber(std::string_view(exponent).substr(0, 2)), 3);  // "3e" without digits
}

TEST(ProjectText, ReadInteger) {
    struct Case {
        const char* text;
        int value;
    };
    // Values beyond int saturate at INT_MAX or INT_MIN instead of wrapping.
    constexpr Case kCases[] = {{"3", 3},     {" -2x", -2},          {"+4", 4},
                               {"x", 0},     {"", 0},               {"3.7", 3},
                               {"  ", 0},    {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readInteger(c.text), c.value);
    }
}

TEST(ProjectText, FindTokenTakesTheFirstOccurrence) {
    std::string_view after;
    ASSERT_TRUE(findToken("o y1 p2 y3", " y", after));
    EXPECT_EQ(after, "1 p2 y3");
    EXPECT_FALSE(findToken("oy1 Y2", " y", after));  // case-sensitive, needs the space
    ASSERT_TRUE(findToken("o a", " a", after));
    EXPECT_EQ(after, "");  // a token at the very end has nothing after it
}

TEST(ProjectText, Splits) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(splitAtSpaces("  #-imgfile   1920 1080 \"a b.mp4\" "),
              (Pieces{"#-imgfile", "1920", "1080", "\"a", "b.mp4\""}));
    EXPECT_EQ(splitAtSpaces("   "), Pieces{});
    // Neighbouring commas keep an empty piece between them, where runs of spaces give none; an
    // empty text is still one empty piece.
    EXPECT_EQ(splitAtCommas("10,20,,30 x"), (Pieces{"10", "20", "", "30 x"}));
    EXPECT_EQ(splitAtCommas(""), Pieces{""});
}

}  // namespace
}  // namespace vellara

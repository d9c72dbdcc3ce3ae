// UTF-8 to UTF-16 for media paths.
#include "host/text_utf16.h"

#include <gtest/gtest.h>

namespace vellara::host {
namespace {

TEST(TextUtf16, WellFormedText) {
    struct Case { const char* utf8; std::u16string utf16; };
    const Case kCases[] = {
        {"", u""},
        {"/tmp/cam0.mp4", u"/tmp/cam0.mp4"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x8E\xA5.mp4", u"\U0001F3A5.mp4"},  // a surrogate pair
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.utf8);
        auto out = utf8ToUtf16(c.utf8);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, c.utf16);
    }
}

TEST(TextUtf16, IllFormedTextIsRefused) {
    constexpr const char* kCases[] = {
        "\x80",              // a lone continuation byte
        "\xC3",              // cut off
        "\xC0\xAF",          // overlong '/'
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "a\xE2\x82",         // cut off after text
        "\xFF",
    };
    for (const char* c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c)));
        EXPECT_FALSE(utf8ToUtf16(c).has_value());
    }
}

}  // namespace
}  // namespace vellara::host

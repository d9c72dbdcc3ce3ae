// The program's receiver of the library's fixed lines: nothing of them reaches standard
// output, the release notices are dropped, and every other line reaches standard error whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/messages.h"

namespace vellara::host {
namespace {

TEST(LibraryLines, NoneReachStandardOutputAndOnlyTheReleaseNoticeIsDropped) {
    struct Case { const char* name; const char* line; const char* onStandardError; };
    const Case kCases[] = {
        {"release notice", "deallocated decoder", ""},
        {"frame grab, open", "Error opening input file: /x/a.mp4 8e010008\n",
         "Error opening input file: /x/a.mp4 8e010008\n"},
        {"frame grab, size", "What the hell bro, something is inaccurate",
         "What the hell bro, something is inaccurate\n"},
        {"sound extraction", "No sample this loop\n", "No sample this loop\n"},
        {"null text", nullptr, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        printLibraryLine(c.line, nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(err, c.onStandardError);
    }
}

}  // namespace
}  // namespace vellara::host

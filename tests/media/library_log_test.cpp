// libav's log through the library: each level lets through the messages up to its detail
// and no others, and the start is silence.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <string>

#include "media/platform/library_log.h"

namespace vellara::media {
namespace {

// What reaches standard error when libav says one line at each of its levels.
std::string sayEveryLevel() {
    ::testing::internal::CaptureStderr();
    av_log(nullptr, AV_LOG_FATAL, "fatal\n");
    av_log(nullptr, AV_LOG_ERROR, "error\n");
    av_log(nullptr, AV_LOG_WARNING, "warning\n");
    av_log(nullptr, AV_LOG_INFO, "info\n");
    av_log(nullptr, AV_LOG_VERBOSE, "verbose\n");
    av_log(nullptr, AV_LOG_DEBUG, "debug\n");
    return ::testing::internal::GetCapturedStderr();
}

TEST(LibraryLog, QuietUntilAskedThenEachLevelAddsItsDetail) {
    installLibraryLog();
    // libav's own level no longer decides: the library's does.
    av_log_set_level(AV_LOG_DEBUG);
    EXPECT_EQ(sayEveryLevel(), "") << "the start is silence";
    struct Case { int32_t level; const char* heard; };
    const Case kCases[] = {
        {0, ""},
        {1, "fatal\nerror\n"},
        {2, "fatal\nerror\nwarning\n"},
        {3, "fatal\nerror\nwarning\ninfo\n"},
        {4, "fatal\nerror\nwarning\ninfo\nverbose\n"},
        {5, "fatal\nerror\nwarning\ninfo\nverbose\ndebug\n"},
        {-7, ""},  // below the range: nothing
        {99, "fatal\nerror\nwarning\ninfo\nverbose\ndebug\n"},
    };
    int32_t previous = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(setLibraryLog(c.level), previous);
        previous = c.level < 0 ? 0 : c.level > 5 ? 5 : c.level;
        EXPECT_EQ(sayEveryLevel(), c.heard);
    }
    setLibraryLog(0);
}

TEST(LibraryLog, AMessageSentInPartsKeepsItsContextOnce) {
    installLibraryLog();
    setLibraryLog(3);
    AVClass probeClass{};
    probeClass.class_name = "probe";
    probeClass.item_name = av_default_item_name;
    probeClass.version = LIBAVUTIL_VERSION_INT;
    struct { const AVClass* cls; } object{&probeClass};
    ::testing::internal::CaptureStderr();
    av_log(&object, AV_LOG_INFO, "first part, ");
    av_log(&object, AV_LOG_INFO, "second part\n");
    const std::string heard = ::testing::internal::GetCapturedStderr();
    setLibraryLog(0);
    EXPECT_EQ(heard.find("[probe @ "), 0u) << heard;
    EXPECT_NE(heard.find("] first part, second part\n"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("[probe", 1), std::string::npos) << heard;
}

}  // namespace
}  // namespace vellara::media

// libav's log through the library: each level lets through the messages up to its detail
// and no others, and the start is silence.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "media/platform/library_log.h"

namespace vellara::media {
namespace {

// What reaches standard error when libav says one line at each of its levels.
std::string sayEveryLevel() {
    ::testing::internal::CaptureStderr();
    // A null context adds no prefix, so the captured text is just these words, most severe first.
    // Each message ends its line, so nothing carries over into the next.
    av_log(nullptr, AV_LOG_FATAL, "fatal\n");
    av_log(nullptr, AV_LOG_ERROR, "error\n");
    av_log(nullptr, AV_LOG_WARNING, "warning\n");
    av_log(nullptr, AV_LOG_INFO, "info\n");
    av_log(nullptr, AV_LOG_VERBOSE, "verbose\n");
    av_log(nullptr, AV_LOG_DEBUG, "debug\n");
    return ::testing::internal::GetCapturedStderr();
}

TEST(LibraryLog, QuietUntilAskedThenEachLevelAddsItsDetail) {
    // The level belongs to the whole process, and the check for silence below relies on no earlier
    // test having left it raised. That is why the tests here set it back to 0.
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
    // setLibraryLog returns the level it replaces, so each step checks what the step before really
    // stored.
    int32_t previous = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(setLibraryLog(c.level), previous);
        // Levels are clamped to 0 to 5 when stored. After -7, for example, the call with 99 must
        // return 0 and not -7.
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
    // av_log takes its context as a pointer to a struct whose first member points to an AVClass,
    // so this one member is enough to have a prefix printed.
    struct { const AVClass* cls; } object{&probeClass};
    ::testing::internal::CaptureStderr();
    av_log(&object, AV_LOG_INFO, "first part, ");
    // The first part had no newline, so this one continues the same line and must not bring a
    // second prefix.
    av_log(&object, AV_LOG_INFO, "second part\n");
    const std::string heard = ::testing::internal::GetCapturedStderr();
    setLibraryLog(0);
    // The prefix holds the object's address, which differs from run to run, so the text before and
    // after it is matched separately.
    EXPECT_EQ(heard.find("[probe @ "), 0u) << heard;
    EXPECT_NE(heard.find("] first part, second part\n"), std::string::npos) << heard;
    // The search starts at 1 to step over the prefix at 0; anything it finds is a repeated one.
    EXPECT_EQ(heard.find("[probe", 1), std::string::npos) << heard;
}

// What a receiver was given, and whether two of its calls ever overlapped.
struct Heard {
    // Not protected by a lock: the receiver relies on the library to make its calls one at a time.
    std::vector<std::string> lines;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

void hear(const char* text, void* user) {
    auto* heard = static_cast<Heard*>(user);
    // fetch_add returns the count before this call, so anything but 0 means another call is still
    // inside.
    if (heard->inside.fetch_add(1) != 0) heard->overlapped = true;
    heard->lines.emplace_back(text);
    std::this_thread::yield();  // widen the window another caller would overlap in
    heard->inside.fetch_sub(1);
}

TEST(LibraryDiagnostics, StandardOutputByDefaultTheReceiverWhenSetAndBackOnNull) {
    ::testing::internal::CaptureStdout();
    printDiagnostic("deallocated decoder");
    // No newline is added to a message, so this text follows the previous one directly in the
    // expected output.
    printDiagnostic("Error opening input file: %s %x\n", "/x/a.mp4", 0x8e010008u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "deallocated decoderError opening input file: /x/a.mp4 8e010008\n");

    Heard heard;
    // The library keeps this pointer, so `heard` must outlive the registration, which is withdrawn
    // further down.
    setDiagnosticReceiver(hear, &heard);
    ::testing::internal::CaptureStdout();
    printDiagnostic("deallocated decoder");
    printDiagnostic("%s", "");  // an empty line is still one call
    printDiagnostic("What the hell bro, something is inaccurate");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing on standard output";
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"deallocated decoder", "",
                                                     "What the hell bro, something is inaccurate"}));

    setDiagnosticReceiver(nullptr, nullptr);
    ::testing::internal::CaptureStdout();
    printDiagnostic("deallocated decoder");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deallocated decoder");
    EXPECT_EQ(heard.lines.size(), 3u) << "the receiver is no longer called";
}

TEST(LibraryDiagnostics, LinesFromManyThreadsReachTheReceiverOneAtATimeAndWhole) {
    Heard heard;
    setDiagnosticReceiver(hear, &heard);
    constexpr int kThreads = 6, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // The thread and line numbers in the text let the checks below work out who sent each
            // line and in which order.
            for (int k = 0; k < kEach; ++k) printDiagnostic("thread %d line %d\n", t, k);
        });
    // All senders are finished before the receiver is withdrawn, so none of the 6 * 200 = 1200
    // lines can go to standard output instead.
    for (std::thread& t : threads) t.join();
    setDiagnosticReceiver(nullptr, nullptr);
    EXPECT_FALSE(heard.overlapped);
    ASSERT_EQ(heard.lines.size(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);  // each thread's lines arrive whole and in its order
    for (const std::string& line : heard.lines) {
        int t = -1, k = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d\n", &t, &k), 2) << line;
        // Checked before `t` is used as an index into `next`.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        // Threads may interleave freely, but the k-th line seen from a thread must carry number k.
        EXPECT_EQ(k, next[size_t(t)]++) << line;
        // sscanf ignores whatever follows the numbers, so the line is rebuilt and compared in full
        // to catch mixed or cut text.
        EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(k) + "\n");
    }
}

}  // namespace
}  // namespace vellara::media

// Standard output caught for one call: all of it, however much, and the descriptor given
// back afterwards.
#include "host/stdout_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace vellara::host {
namespace {

// Runs `work` and ends the whole test program if it does not return in time: a capture that
// blocks on its own output would otherwise hold the suite for ever.
template <typename Work>
auto withinSeconds(int seconds, Work work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "the capture did not return within %d s\n", seconds);
        std::_Exit(1);
    }
    return done.get();
}

TEST(StandardOutputCapture, CatchesEverythingTheCallPrintsEvenPastAPipesCapacity) {
    struct Case { const char* name; size_t bytes; };
    const Case kCases[] = {
        {"nothing", 0},
        {"one notice", 19},
        {"four pipe buffers", 4 * 65536 + 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string expected(c.bytes, 'x');
        const std::string got = withinSeconds(60, [&] {
            return captureStandardOutput([&] {
                // Half through C stdio, half straight to the descriptor, as a library may.
                std::fwrite(expected.data(), 1, c.bytes / 2, stdout);
                std::fflush(stdout);
                const size_t rest = c.bytes - c.bytes / 2;
                for (size_t done = 0; done < rest;) {
                    const ssize_t n = write(STDOUT_FILENO, expected.data() + done, rest - done);
                    ASSERT_GT(n, 0);
                    done += static_cast<size_t>(n);
                }
            });
        });
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(got, expected);
    }
}

TEST(StandardOutputCapture, GivesTheDescriptorBackAndNestsInsideAnotherCapture) {
    ::testing::internal::CaptureStdout();
    std::printf("before ");
    const std::string inner = captureStandardOutput([] { std::printf("inside"); });
    std::printf("after");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "before after");
    EXPECT_EQ(inner, "inside");
}

}  // namespace
}  // namespace vellara::host

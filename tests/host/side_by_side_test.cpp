// Work on every input at once: each job runs exactly once, and all of them run at the same
// time (each waits for the others, which it could not if they ran one after another).
#include "host/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vellara::host {
namespace {

TEST(SideBySide, RunsEveryJobOnce) {
    for (std::size_t count : {0u, 1u, 2u, 7u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        sideBySide(count, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(SideBySide, RunsTheJobsAtTheSameTime) {
    constexpr std::size_t kJobs = 4;
    std::atomic<std::size_t> arrived{0};
    std::vector<char> metAll(kJobs, 0);
    sideBySide(kJobs, [&](std::size_t i) {
        ++arrived;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (arrived.load() < kJobs && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        metAll[i] = arrived.load() == kJobs;
    });
    for (std::size_t i = 0; i < kJobs; ++i) EXPECT_TRUE(metAll[i]) << i;
}

}  // namespace
}  // namespace vellara::host

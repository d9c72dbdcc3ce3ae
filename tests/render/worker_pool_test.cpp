// The CPU renderer's worker pool: every index runs once, a job's exception reaches the caller
// only after the run has drained, and a pool whose threads cannot all be started still works.
#include "render/cpu/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace vellara::cpu {
namespace {

TEST(WorkerPool, RunsEveryIndexOnce) {
    struct Case {
        int threads, count;
    };
    constexpr Case kCases[] = {
        {1, 0}, {1, 1}, {1, 37},     // the caller alone
        {2, 1}, {3, 2}, {4, 100},    // fewer indices than threads, and many more
        {8, 7}, {4, 1000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " indices");
        WorkerPool pool(c.threads);
        EXPECT_EQ(pool.threads(), c.threads);
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
        pool.parallelFor(c.count, [&](int i) { runs[static_cast<std::size_t>(i)]++; });
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "index " << i;
    }
}

TEST(WorkerPool, AJobsExceptionReachesTheCallerAfterTheRunHasDrained) {
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        WorkerPool pool(threads);
        std::atomic<int> running{0}, started{0}, finished{0};
        bool caught = false;
        try {
            pool.parallelFor(64, [&](int i) {
                ++running;
                ++started;
                if (i == 3) {
                    --running;
                    throw std::runtime_error("band 3");
                }
                // Long enough that other threads are still inside jobs when band 3 throws.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++finished;
                --running;
            });
        } catch (const std::runtime_error& e) {
            caught = true;
            EXPECT_STREQ(e.what(), "band 3");
            EXPECT_EQ(running.load(), 0) << "a job still ran when the exception came back";
            EXPECT_EQ(finished.load() + 1, started.load());
        }
        EXPECT_TRUE(caught);
        // Nothing further is handed out once band 3 has thrown (the caller alone gives an
        // order that does not depend on the threads' timing).
        if (threads == 1) {
            EXPECT_EQ(started.load(), 4);
        }

        // The pool is as good as new for the next run.
        std::atomic<int> second{0};
        pool.parallelFor(50, [&](int) { ++second; });
        EXPECT_EQ(second.load(), 50);
    }
}

TEST(WorkerPool, EveryJobThrowingGivesOneException) {
    WorkerPool pool(4);
    EXPECT_THROW(pool.parallelFor(200, [](int i) { throw i; }), int);
    std::atomic<int> after{0};
    pool.parallelFor(10, [&](int) { ++after; });
    EXPECT_EQ(after.load(), 10);
}

TEST(WorkerPool, ThreadsThatCannotBeStartedLeaveASmallerPool) {
    for (const int startable : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << startable << " threads can be started");
        int tries = 0;
        auto start = [&](std::function<void()> body) {
            if (tries++ >= startable) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        };
        WorkerPool pool(8, start);
        EXPECT_EQ(tries, startable + 1);  // no further try after the first failure
        EXPECT_EQ(pool.threads(), startable + 1);
        std::vector<std::atomic<int>> runs(300);
        pool.parallelFor(300, [&](int i) { runs[static_cast<std::size_t>(i)]++; });
        for (int i = 0; i < 300; ++i) ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "index " << i;
    }
}

}  // namespace
}  // namespace vellara::cpu

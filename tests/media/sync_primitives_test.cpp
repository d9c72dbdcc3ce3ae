// The auto-reset event and the atomic reference count, across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/platform/auto_reset_event.h"
#include "media/platform/ref_count.h"

namespace vellara::media {
namespace {

using namespace std::chrono_literals;

TEST(AutoResetEvent, OneSetReleasesOneWaitAndResets) {
    AutoResetEvent e;
    EXPECT_FALSE(e.tryWait());
    e.set();
    e.set();  // a second set before the wait is still one signal
    // A zero timeout only polls, so this passes because the signal is already pending, and it uses
    // that signal up. The next wait must then run its full 20 ms and fail.
    EXPECT_TRUE(e.waitFor(0ms));
    EXPECT_FALSE(e.waitFor(20ms));
}

TEST(AutoResetEvent, SetFromAnotherThreadWakesTheWaiter) {
    AutoResetEvent e;
    std::atomic<int> stored{0};
    std::thread t([&] {
        // The delay makes it likely that the main thread is already blocked in wait(). If set()
        // came first, the signal would stay pending and the test would still pass.
        std::this_thread::sleep_for(20ms);
        stored = 42;
        e.set();
    });
    e.wait();
    EXPECT_EQ(stored.load(), 42);
    t.join();
}

TEST(AutoResetEvent, EverySetIsConsumedByExactlyOneWait) {
    AutoResetEvent ping, pong;
    constexpr int kRounds = 2000;
    std::thread t([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.wait();
            pong.set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        // The next ping is set only after the pong for the previous round arrives, so two sets
        // never merge into one signal and both loops finish after 2000 rounds.
        ping.set();
        ASSERT_TRUE(pong.waitFor(5s)) << "round " << i;
    }
    t.join();
    EXPECT_FALSE(pong.tryWait());
}

class Counted final : public RefCounted {
public:
    explicit Counted(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
    int32_t AddRef() override { return count_.increment(); }
    int32_t Release() override {
        // The result is kept in a local because count_ no longer exists once delete this has run.
        const int32_t n = count_.decrement();
        if (n == 0) {
            ++*destroyed_;
            delete this;
        }
        return n;
    }

private:
    // Private, so outside code cannot delete the object or put it on the stack; it has to go
    // through Release().
    ~Counted() = default;
    RefCount count_;
    std::atomic<int>* destroyed_;
};

TEST(RefCount, IncrementsAndDecrementsReturnTheNewValue) {
    RefCount c;
    EXPECT_EQ(c.value(), 1);
    EXPECT_EQ(c.increment(), 2);
    EXPECT_EQ(c.decrement(), 1);
    EXPECT_EQ(c.decrement(), 0);
}

TEST(RefCount, ConcurrentReferencesDestroyOnceAtTheEnd) {
    std::atomic<int> destroyed{0};
    auto* obj = new Counted(&destroyed);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([obj] {
                for (int i = 0; i < 10000; ++i) {
                    // Each pass takes two references and drops both, while the creator's initial
                    // count of 1 keeps obj alive throughout.
                    Ref<Counted> r(obj);
                    Ref<Counted> copy = r;
                }
            });
        }
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(obj->Release(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace vellara::media

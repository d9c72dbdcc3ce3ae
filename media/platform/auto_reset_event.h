// An auto-reset event: set() releases exactly one wait() (or the next one to come), then
// the event is unsignalled again. The hand-over from the layer's worker threads to the
// host thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vellara::media {

class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }

    // Waits without a time limit and consumes the signal.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }

    // True when the signal came (and was consumed) within the time given.
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
        signalled_ = false;
        return true;
    }

    // Consumes a pending signal, if any, without waiting.
    bool tryWait() {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool was = signalled_;
        signalled_ = false;
        return was;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace vellara::media

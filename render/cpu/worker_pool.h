// The CPU renderer's worker threads: a fixed pool that runs one job over many indices (row
// bands) at a time, the calling thread taking its share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vellara::cpu {

class WorkerPool {
public:
    // Starts one worker thread running `body`; may throw (std::system_error) when the
    // system has no thread to give.
    using ThreadStart = std::function<std::thread(std::function<void()> body)>;
    static std::thread startThread(std::function<void()> body);

    // `threads` in all, the caller included; 0 or less for every core. A thread that cannot
    // be started leaves the pool with the ones started so far (at least the caller).
    explicit WorkerPool(int threads, const ThreadStart& start = startThread);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs job(i) for every i in [0, count) and returns when all have run. Indices are
    // handed out one at a time in increasing order. One caller at a time. When a job throws,
    // no further index is handed out, and once every index in progress has finished the
    // first exception is rethrown here.
    void parallelFor(int count, const std::function<void(int)>& job);

private:
    void work();
    void runIndices(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    int count_ = 0, next_ = 0, busy_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;  // the run's first exception
};

}  // namespace vellara::cpu

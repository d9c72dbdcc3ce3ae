// The pool: one mutex hands out indices; a job is tens of row bands, each far longer than
// the hand-out, so nothing finer is needed.
#include "render/cpu/worker_pool.h"

namespace vellara::cpu {

std::thread WorkerPool::startThread(std::function<void()> body) { return std::thread(std::move(body)); }

WorkerPool::WorkerPool(int threads, const ThreadStart& start) {
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads <= 0) threads = 1;
    try {
        workers_.reserve(static_cast<std::size_t>(threads - 1));
        for (int i = 1; i < threads; ++i) workers_.push_back(start([this] { work(); }));
    } catch (const std::exception&) {
        // Fewer threads, the same frames: the caller runs whatever the workers do not.
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::runIndices(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
        const int i = next_++;
        ++busy_;
        lock.unlock();
        std::exception_ptr thrown;
        try {
            (*job_)(i);
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        --busy_;
        if (thrown) {
            if (!failure_) failure_ = thrown;
            next_ = count_;  // the rest of the run is not handed out
        }
    }
    if (busy_ == 0) done_.notify_all();
}

void WorkerPool::work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A worker waking after the job has ended finds no index left, so it never touches the
        // null job_.
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        runIndices(lock);
    }
}

void WorkerPool::parallelFor(int count, const std::function<void(int)>& job) {
    if (count <= 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    failure_ = nullptr;
    ++generation_;
    wake_.notify_all();
    runIndices(lock);
    done_.wait(lock, [&] { return next_ >= count_ && busy_ == 0; });
    job_ = nullptr;
    count_ = 0;
    if (failure_) {
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        lock.unlock();
        std::rethrow_exception(failure);
    }
}

}  // namespace vellara::cpu

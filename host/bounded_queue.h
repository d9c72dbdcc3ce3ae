// A first-in first-out queue between two stages of the stitching pipeline that holds at most
// a fixed number of items: a producer that runs ahead waits for room, so memory stays bounded.
// Its end is seen by both sides: close() lets the consumer drain what is queued and then see
// the end; cancel() ends it at once for both, dropping (and so releasing) what it still holds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vellara::host {

template <typename T>
class BoundedQueue {
public:
    // `capacity` 0 counts as 1: a queue that holds nothing could never hand anything on.
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits for room, then appends. False (the item is dropped) once the queue is closed or
    // cancelled: the consumer wants nothing more.
    bool push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [&] { return items_.size() < capacity_ || closed_ || cancelled_; });
        if (closed_ || cancelled_) return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // Waits for an item and takes the oldest; nothing once the queue is closed and drained,
    // or cancelled.
    std::optional<T> pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [&] { return !items_.empty() || closed_ || cancelled_; });
        if (cancelled_ || items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        notFull_.notify_one();
        return item;
    }

    // The producer's end: no more pushes; the consumer still gets what is queued.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    // Either side's stop: both sides see the end at once. The items still queued are dropped
    // here, outside the lock, so that their destructors may take other locks.
    void cancel() {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
            dropped.swap(items_);
            notEmpty_.notify_all();
            notFull_.notify_all();
        }
    }

    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    std::deque<T> items_;
    bool closed_ = false;
    bool cancelled_ = false;
};

}  // namespace vellara::host

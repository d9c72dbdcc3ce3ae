// Reference counting for objects shared between threads: an atomic count, the interface a
// counted object offers, and the owner that pairs AddRef with Release. The layer's callback
// objects are not counted: each has one owner, which also owns the reader or writer that
// calls it.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace vellara::media {

// An atomic count whose increments and decrements return the new value.
class RefCount {
public:
    explicit RefCount(int32_t initial = 1) : count_(initial) {}
    int32_t increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // acq_rel, so that whoever brings the count to 0 sees every write made before.
    int32_t decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int32_t value() const { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> count_;
};

// A counted object: released by whoever drops the last reference (possibly another thread).
class RefCounted {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~RefCounted() = default;  // destroyed only through Release
};

// Holds one reference; copy takes another, destruction releases it.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes a new reference on p.
    explicit Ref(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    // Takes over a reference the caller already holds (a new object's first one).
    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    Ref(const Ref& o) : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace vellara::media

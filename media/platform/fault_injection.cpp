// The process-wide fault set.
#include "media/platform/fault_injection.h"

#include <atomic>
#include <mutex>

namespace vellara::media {

namespace {
// Two separate fault settings for the process: a bit mask held in one atomic, and a ReadFaults
// struct behind a mutex. A flag worked out from the struct on each set tells a reader whether
// taking the lock is worthwhile.
std::atomic<uint32_t> activeFaults{kFaultNone};
std::atomic<bool> anyReadFault{false};
std::atomic<int64_t> againAnswers{0};
std::mutex readFaultMutex;
ReadFaults activeReadFaults;
}  // namespace

void setFaults(uint32_t f) { activeFaults.store(f); }
uint32_t faults() { return activeFaults.load(); }

void setReadFaults(const ReadFaults& f) {
    std::lock_guard<std::mutex> lock(readFaultMutex);
    activeReadFaults = f;
    // againCount 0 gives no answers, so againAtVideoPacket 5 with againCount 0 leaves the flag
    // false.
    anyReadFault.store(f.failAtVideoPacket >= 0 || f.endAtVideoPacket >= 0 ||
                       (f.againAtVideoPacket >= 0 && f.againCount > 0));
}

bool readFaultsSet() { return anyReadFault.load(std::memory_order_relaxed); }

ReadFaults readFaults() {
    std::lock_guard<std::mutex> lock(readFaultMutex);
    return activeReadFaults;
}

int64_t againAnswersGiven() { return againAnswers.load(); }
void countAgainAnswer() { againAnswers.fetch_add(1); }

}  // namespace vellara::media

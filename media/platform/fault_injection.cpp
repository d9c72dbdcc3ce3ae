// The process-wide fault set.
#include "media/platform/fault_injection.h"

#include <atomic>

namespace vellara::media {

namespace {
std::atomic<uint32_t> activeFaults{kFaultNone};
}

void setFaults(uint32_t f) { activeFaults.store(f); }
uint32_t faults() { return activeFaults.load(); }

}  // namespace vellara::media

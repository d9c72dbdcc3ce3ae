// SIGINT/SIGTERM handling with a one-shot handler (SA_RESETHAND restores the default).
#include "host/interrupt.h"

#include <atomic>
#include <csignal>

namespace vellara::host {
namespace {

// Read by the pipeline's threads as well as the one the signal interrupts: a lock-free atomic
// is safe in a handler and orders the request for every thread, which a volatile flag is not.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) { requested.store(true); }

}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() { return requested.load(); }

void clearInterruptRequest() { requested.store(false); }

}  // namespace vellara::host

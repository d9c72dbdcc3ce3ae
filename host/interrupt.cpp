// Stop requests by signal, with one-shot handlers (SA_RESETHAND restores the default, so a
// second signal of the same kind ends the program).
#include "host/interrupt.h"

#include <atomic>
#include <csignal>

namespace vellara::host {
namespace {

// Read by the pipeline's threads as well as the one the signal interrupts: a lock-free atomic
// is safe in a handler and orders the request for every thread, which a volatile flag is not.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onInterrupt(int signal) {
    int none = 0;
    requested.compare_exchange_strong(none, signal);  // the first signal is the one reported
}

}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

bool interruptRequested() { return requested.load() != 0; }

int interruptSignal() {
    const int s = requested.load();
    return s != 0 ? s : SIGINT;
}

int interruptedExitCode() { return 128 + interruptSignal(); }

void clearInterruptRequest() { requested.store(0); }

}  // namespace vellara::host

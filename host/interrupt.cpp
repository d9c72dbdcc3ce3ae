// SIGINT/SIGTERM handling with a one-shot handler (SA_RESETHAND restores the default).
#include "host/interrupt.h"

#include <csignal>

namespace vellara::host {
namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void onInterrupt(int) { requested = 1; }

}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() { return requested != 0; }

void clearInterruptRequest() { requested = 0; }

}  // namespace vellara::host

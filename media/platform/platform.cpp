// The layer's start and stop: a process-wide count. libav needs no global start of its
// own any more; starting routes libav's log through the library, which keeps it quiet unless
// the host asks for it.
#include "media/platform/platform.h"

#include <atomic>

#include "media/platform/library_log.h"

namespace vellara::media {

namespace {
std::atomic<int> startCount{0};
}

MediaResult startPlatform() {
    if (startCount.fetch_add(1) == 0) installLibraryLog();
    return kOk;
}

void stopPlatform() {
    int n = startCount.load();
    while (n > 0 && !startCount.compare_exchange_weak(n, n - 1)) {
    }
}

bool platformStarted() { return startCount.load() > 0; }

}  // namespace vellara::media

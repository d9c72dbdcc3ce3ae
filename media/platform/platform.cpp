// The layer's start and stop: a process-wide count. libav needs no global start of its
// own any more; starting quiets libav's log (the library prints only its own fixed lines).
#include "media/platform/platform.h"

#include <atomic>

extern "C" {
#include <libavutil/log.h>
}

namespace vellara::media {

namespace {
std::atomic<int> startCount{0};
}

MediaResult startPlatform() {
    if (startCount.fetch_add(1) == 0) av_log_set_level(AV_LOG_QUIET);
    return kOk;
}

void stopPlatform() {
    int n = startCount.load();
    while (n > 0 && !startCount.compare_exchange_weak(n, n - 1)) {
    }
}

bool platformStarted() { return startCount.load() > 0; }

}  // namespace vellara::media

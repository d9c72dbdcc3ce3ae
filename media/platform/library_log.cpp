// The library's libav log callback: one threshold for the process, one line buffer so that
// a message sent in parts is not cut by another thread's.
#include "media/platform/library_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace vellara::media {

namespace {

std::atomic<int32_t> gLevel{0};
std::mutex gLineMutex;
int gPrintPrefix = 1;  // libav's own state: whether the next part begins a line

std::mutex gDiagnosticMutex;  // one diagnostic at a time, and the receiver read under it
DiagnosticReceiver gReceiver = nullptr;
void* gReceiverUser = nullptr;

void routeLibavLog(void* context, int level, const char* format, va_list args) {
    if (level > libavThresholdFor(gLevel.load(std::memory_order_relaxed))) return;
    std::lock_guard<std::mutex> lock(gLineMutex);
    char line[1024];
    av_log_format_line2(context, level, format, args, line, sizeof line, &gPrintPrefix);
    std::fputs(line, stderr);
}

}  // namespace

int libavThresholdFor(int32_t level) {
    static constexpr int kThresholds[] = {AV_LOG_QUIET, AV_LOG_ERROR, AV_LOG_WARNING,
                                          AV_LOG_INFO, AV_LOG_VERBOSE, AV_LOG_TRACE};
    constexpr int32_t kLast = static_cast<int32_t>(sizeof kThresholds / sizeof kThresholds[0]) - 1;
    return kThresholds[level < 0 ? 0 : level > kLast ? kLast : level];
}

int32_t setLibraryLog(int32_t level) {
    installLibraryLog();
    return gLevel.exchange(level < 0 ? 0 : level > 5 ? 5 : level);
}

void installLibraryLog() { av_log_set_callback(routeLibavLog); }

void setDiagnosticReceiver(DiagnosticReceiver receiver, void* user) {
    std::lock_guard<std::mutex> lock(gDiagnosticMutex);
    gReceiver = receiver;
    gReceiverUser = user;
}

void printDiagnostic(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(gDiagnosticMutex);
    if (gReceiver) {
        gReceiver(text.c_str(), gReceiverUser);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vellara::media

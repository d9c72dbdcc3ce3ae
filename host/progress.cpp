// Progress line and summary texts.
#include "host/progress.h"

#include <cmath>

namespace vellara::host {

// Turns frame counts and times into one-line texts and decides when a progress line is written.
// The format functions keep no state: each builds its text in a local buffer and returns it as a
// string. ProgressReporter::update formats the line first, then either redraws it in place on a
// terminal or asks plainLineDue whether a separate line is due. Between calls the reporter
// remembers the time of its last output, negative until there is one, and the width of the last
// terminal line. finish comes after the last update.
std::string formatClock(double seconds) {
    // NaN fails every comparison, so the negated test catches it along with zero and negative
    // values; infinity needs isfinite. Neither could be converted to an integer below.
    if (!(seconds > 0) || !std::isfinite(seconds)) seconds = 0;
    // 6.2 becomes 7 and prints as "0:07"; 3723 splits into 1 h, 2 min and 3 s and prints as
    // "1:02:03".
    const long long total = static_cast<long long>(std::ceil(seconds));
    const long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    char buf[48];
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
    return buf;
}

std::string formatProgress(int64_t frame, int64_t total, double elapsedSeconds) {
    const double fps = elapsedSeconds > 0 ? static_cast<double>(frame) / elapsedSeconds : 0.0;
    char buf[160];
    if (total > 0) {
        // The time left assumes the mean speed so far: at frame 12 of 60 and 24 fps, 48 / 24 gives
        // "0:02". A speed of 0 would divide by zero, so it shows "?".
        std::string left = fps > 0 ? formatClock(static_cast<double>(total - frame) / fps) : "?";
        std::snprintf(buf, sizeof buf, "frame %lld/%lld  %.1f fps  %s left",
                      static_cast<long long>(frame), static_cast<long long>(total), fps,
                      left.c_str());
    } else {
        std::snprintf(buf, sizeof buf, "frame %lld  %.1f fps", static_cast<long long>(frame), fps);
    }
    return buf;
}

std::string formatSummary(int64_t frames, int32_t width, int32_t height, double seconds,
                          const std::string& path, std::string_view renderer) {
    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    char buf[200];
    std::snprintf(buf, sizeof buf, "wrote %lld frame%s of %dx%d in %.1f s (%.1f frames a second) to ",
                  static_cast<long long>(frames), frames == 1 ? "" : "s", width, height, seconds,
                  fps);
    // The path is joined outside the fixed buffer, so a long one is not cut off.
    std::string line = buf + path;
    if (!renderer.empty()) line += " with the " + std::string(renderer) + " renderer";
    return line;
}

std::string formatStageTimes(int64_t frames, double readSeconds, double renderSeconds,
                             double encodeSeconds) {
    if (frames <= 0) return {};
    // Converts seconds summed over the run to milliseconds per frame: 0.72 s over 60 frames is
    // 12.0 ms.
    const double k = 1000.0 / static_cast<double>(frames);
    char buf[160];
    std::snprintf(buf, sizeof buf, "per frame: reading %.1f ms, rendering %.1f ms, encoding %.1f ms",
                  readSeconds * k, renderSeconds * k, encodeSeconds * k);
    return buf;
}

std::string formatPipelineTimes(int64_t frames, int32_t inputs, const PipelineTimes& t) {
    if (frames <= 0) return {};
    const double k = 1000.0 / static_cast<double>(frames);
    // The decoding sums cover all the inputs' threads, so they are divided by the inputs as well:
    // 4.32 s over 60 frames and 6 inputs is 12.0 ms.
    const double perInput = inputs > 0 ? k / inputs : 0.0;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "per frame: decoding %.1f ms (each input on its own thread), rendering %.1f ms, "
                  "encoding %.1f ms; waiting: decoders %.1f ms, renderer %.1f ms, encoder %.1f ms",
                  t.decode * perInput, t.render * k, t.encode * k, t.decodeWait * perInput,
                  t.renderWait * k, t.encodeWait * k);
    return buf;
}

std::string formatThreadSplit(int32_t inputs, int32_t decoderThreads, int32_t renderThreads,
                              int32_t encoderThreads) {
    return "threads: " + std::to_string(inputs) + " inputs decoding on " +
           std::to_string(decoderThreads) + " each, " + std::to_string(renderThreads) +
           " rendering, " + std::to_string(encoderThreads) + " encoding";
}

bool plainLineDue(int64_t frame, int64_t total, double elapsed, double lastLineAt) {
    if (lastLineAt < 0) return true;
    // The last frame is reported even within a second of the previous line, so a log ends on the
    // full count. Without a known total this cannot apply.
    if (total > 0 && frame >= total) return true;
    return elapsed - lastLineAt >= 1.0;
}

void ProgressReporter::update(int64_t frame, int64_t total, double elapsedSeconds) {
    const std::string line = formatProgress(frame, total, elapsedSeconds);
    if (terminal_) {
        // Throttled to ten redraws a second; pad over a longer previous line.
        if (lastLineAt_ >= 0 && elapsedSeconds - lastLineAt_ < 0.1 && frame != total) return;
        std::fprintf(out_, "\r%s", line.c_str());
        // The carriage return erases nothing, so spaces cover what a longer previous line left
        // behind.
        for (size_t k = line.size(); k < lastWidth_; ++k) std::fputc(' ', out_);
        lastWidth_ = line.size();
    } else {
        // A skipped line returns before lastLineAt_ is set, so the second is measured from the
        // last line written, not from the last call.
        if (!plainLineDue(frame, total, elapsedSeconds, lastLineAt_)) return;
        std::fprintf(out_, "%s\n", line.c_str());
    }
    // The terminal line has no newline, so it could stay in the stream's buffer without this
    // flush.
    std::fflush(out_);
    lastLineAt_ = elapsedSeconds;
}

void ProgressReporter::finish() {
    if (terminal_ && lastWidth_ > 0) std::fputc('\n', out_);
    // With the width back at 0, a second finish adds no further newline.
    lastWidth_ = 0;
    std::fflush(out_);
}

}  // namespace vellara::host

// The progress of a stitch: one line rewritten in place on a terminal, plain lines (at most
// one a second) when the output goes to a file or a pipe, and a summary at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vellara::host {

// "0:07", "12:05", "1:02:03"; seconds are rounded up, so that "0:00 left" means done.
std::string formatClock(double seconds);

// "frame 12/60  24.0 fps  0:02 left"; without a known total: "frame 12  24.0 fps".
std::string formatProgress(int64_t frame, int64_t total, double elapsedSeconds);

// "wrote 60 frames of 4096x2048 in 3.2 s (18.8 frames a second) to out.mp4", followed by
// " with the CPU renderer" when `renderer` is given.
std::string formatSummary(int64_t frames, int32_t width, int32_t height, double seconds,
                          const std::string& path, std::string_view renderer = {});

// "per frame: reading 12.0 ms, rendering 230.5 ms, encoding 80.1 ms" (mean times of the
// three stages of the frame loop; nothing for no frames).
std::string formatStageTimes(int64_t frames, double readSeconds, double renderSeconds,
                             double encodeSeconds);

// Seconds the stages of the overlapped pipeline spent, summed over the run; the decoding
// stage's are sums over every input's thread.
struct PipelineTimes {
    double decode = 0, render = 0, encode = 0;
    double decodeWait = 0, renderWait = 0, encodeWait = 0;
};

// "per frame: decoding 12.0 ms (each input on its own thread), rendering 4.1 ms, encoding
// 30.2 ms; waiting: decoders 18.0 ms, renderer 26.0 ms, encoder 0.4 ms": means per frame, the
// decoders' per input. Nothing for no frames.
std::string formatPipelineTimes(int64_t frames, int32_t inputs, const PipelineTimes& t);

// "threads: 6 inputs decoding on 4 each, 15 rendering, 15 encoding".
std::string formatThreadSplit(int32_t inputs, int32_t decoderThreads, int32_t renderThreads,
                              int32_t encoderThreads);

// Whether a plain-line report is due: the first frame, the last, or a second after the
// previous line.
bool plainLineDue(int64_t frame, int64_t total, double elapsed, double lastLineAt);

class ProgressReporter {
public:
    ProgressReporter(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    // Called after every written frame; `frame` counts the frames written so far.
    void update(int64_t frame, int64_t total, double elapsedSeconds);
    // Ends the in-place line on a terminal.
    void finish();

private:
    std::FILE* out_;
    bool terminal_;
    double lastLineAt_ = -1;
    size_t lastWidth_ = 0;
};

}  // namespace vellara::host

// Progress line, plain lines and the summary.
#include "host/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace vellara::host {
namespace {

// Pins the exact text of the progress output, from a single clock value up to the lines a whole
// run prints. The format functions get frame counts and seconds as plain arguments, so no test
// waits for real time. For the reporter, reported() plays a run of 30 frames into a temporary file
// and hands back what was written, once as a terminal and once as a pipe.
TEST(Progress, Clock) {
    struct Case { double seconds; const char* text; };
    constexpr Case kCases[] = {{0, "0:00"},      {0.2, "0:01"},       {59.5, "1:00"},
                               {61, "1:01"},     {725, "12:05"},      {3723, "1:02:03"},
                               {-4, "0:00"},     {std::numeric_limits<double>::infinity(), "0:00"}};
    // Part seconds round up: 0.2 reads 0:01 and 59.5 carries into 1:00. Hours appear only once
    // reached, 3723 being 3600 + 2 * 60 + 3. Negative and infinite times read 0:00.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatClock(c.seconds), c.text);
    }
}

TEST(Progress, Lines) {
    // 12 frames in 0.5 s are 24 a second, so the 48 still to come take 2 s.
    EXPECT_EQ(formatProgress(12, 60, 0.5), "frame 12/60  24.0 fps  0:02 left");
    EXPECT_EQ(formatProgress(60, 60, 3.0), "frame 60/60  20.0 fps  0:00 left");
    // A total of -1 means the length is unknown, which drops both the total and the time left.
    EXPECT_EQ(formatProgress(7, -1, 2.0), "frame 7  3.5 fps");
    // With no frame done there is no rate to divide by, hence the question mark.
    EXPECT_EQ(formatProgress(0, 60, 0.0), "frame 0/60  0.0 fps  ? left");
    EXPECT_EQ(formatSummary(60, 4096, 2048, 3.2, "out.mp4"),
              "wrote 60 frames of 4096x2048 in 3.2 s (18.8 frames a second) to out.mp4");
    EXPECT_EQ(formatSummary(1, 960, 480, 0.5, "a.mkv"),
              "wrote 1 frame of 960x480 in 0.5 s (2.0 frames a second) to a.mkv");
}

TEST(Progress, PlainLinesAtMostOnceASecond) {
    struct Case { int64_t frame, total; double elapsed, last; bool due; };
    // A last time of -1 means no line yet. Otherwise a full second must have passed: 1.1 - 0.1 is
    // enough, 1.9 - 1.0 is not. The last frame is due whatever the gap.
    constexpr Case kCases[] = {
        {1, 60, 0.1, -1, true},   // the first line
        {2, 60, 0.5, 0.1, false}, {9, 60, 1.1, 0.1, true},
        {60, 60, 1.2, 1.1, true},  // the last frame
        {5, -1, 1.9, 1.0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(plainLineDue(c.frame, c.total, c.elapsed, c.last), c.due);
    }
}

std::string reported(bool terminal) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    ProgressReporter r(f, terminal);
    for (int64_t k = 1; k <= 30; ++k) r.update(k, 30, 0.05 * k);
    r.finish();
    // The stream was only written so far; C requires a reposition before it may be read.
    std::rewind(f);
    std::string text;
    // ch is an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(f);
    return text;
}

TEST(Progress, TerminalRewritesOneLinePipesGetPlainLines) {
    const std::string tty = reported(true);
    EXPECT_NE(tty.find('\r'), std::string::npos);
    EXPECT_EQ(tty.find('\n'), tty.size() - 1);  // one line, ended only by finish()
    EXPECT_NE(tty.find("frame 30/30"), std::string::npos);

    const std::string plain = reported(false);
    // At 20 frames a second frame 1 comes at 0.05 s and frame 21 at 1.05 s. The 29 and 9 frames
    // left take 1.45 s and 0.45 s, rounded up to 0:02 and 0:01.
    EXPECT_EQ(plain.find('\r'), std::string::npos);
    // 1.5 s of frames: the first, one a second later, and the last.
    EXPECT_EQ(plain, "frame 1/30  20.0 fps  0:02 left\n"
                     "frame 21/30  20.0 fps  0:01 left\n"
                     "frame 30/30  20.0 fps  0:00 left\n");
}

}  // namespace
}  // namespace vellara::host

namespace vellara::host {
namespace {

TEST(Progress, StageTimesAreMeansPerFrame) {
    // The times are totals in seconds: 0.12 s over 10 frames is 12.0 ms each.
    EXPECT_EQ(formatStageTimes(10, 0.12, 2.305, 0.801),
              "per frame: reading 12.0 ms, rendering 230.5 ms, encoding 80.1 ms");
    EXPECT_EQ(formatStageTimes(0, 1, 1, 1), "");
}

TEST(Progress, ThePipelineSaysWhoRanAndWhereTheTimeWent) {
    EXPECT_EQ(formatSummary(60, 4096, 2048, 3.2, "out.mp4", "CPU"),
              "wrote 60 frames of 4096x2048 in 3.2 s (18.8 frames a second) to out.mp4 with the CPU "
              "renderer");
    // Decoding times are sums over the inputs' threads: per frame and per input.
    const PipelineTimes t{6.0, 0.5, 3.0, 2.4, 2.6, 0.1};
    // Decoding divides by frames times inputs, 6.0 s / (100 * 6) = 10 ms, and so does the
    // decoders' waiting, 2.4 s / 600 = 4 ms. The other stages divide by the 100 frames alone.
    EXPECT_EQ(formatPipelineTimes(100, 6, t),
              "per frame: decoding 10.0 ms (each input on its own thread), rendering 5.0 ms, "
              "encoding 30.0 ms; waiting: decoders 4.0 ms, renderer 26.0 ms, encoder 1.0 ms");
    EXPECT_EQ(formatPipelineTimes(0, 6, t), "");
    EXPECT_EQ(formatThreadSplit(6, 4, 15, 12), "threads: 6 inputs decoding on 4 each, 15 rendering, 12 encoding");
}

}  // namespace
}  // namespace vellara::host

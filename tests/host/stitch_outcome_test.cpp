// The endings of a stitch's run as its user is told them: every way the pipeline stops, with
// the encoder's finalize result, gives one exit code and one message, and only a file that
// was completed is said to be complete.
#include "host/stitch_outcome.h"

#include <gtest/gtest.h>

namespace vellara::host {
namespace {

using Level = RunEnd::Level;

// A report names its input by index into this list, so input 2 must come out as c.mp4; the cases
// that stop for a reason other than an input carry -1.
const std::vector<std::string> kInputs{"a.mp4", "b.mp4", "c.mp4"};
// Closes the messages of read and render failures whose file was still finalized. It is expected
// word for word, and must be absent once finalizing fails.
const std::string kSoFar = "; out.mp4 holds the frames written so far and is complete";

TEST(StitchOutcome, EveryEndingGivesItsExitCodeAndMessage) {
    // Where the two counts differ, the case shows which one the message takes: a render failure
    // with 5 rendered and 3 encoded names output frame 5, while an encode failure with 9 rendered
    // and 7 encoded names frame 7, the first one not written.
    struct Case {
        const char* name;
        PipelineStop stop;
        int32_t input, inputCode;
        int64_t rendered, encoded;
        // Text of a caught exception, or empty. When present it takes the place of the result code
        // in the parentheses: "(std::bad_alloc)" instead of "(result 0)".
        const char* failure;
        // Zero means the file was completed. A negative value overrides a limit, a read error or
        // an interruption: Ctrl-C then gives 1 instead of 130, and the message speaks of the file
        // alone. Encode and thread failures keep their own message either way.
        int32_t finalized;
        // Frames the stated lengths promise, or -1 when none is stated, which leaves nothing to
        // fall short of. Ending at 29 of 30 passes silently; 12 of 60 earns a warning but still
        // exit code 0.
        int64_t total;
        Level level;
        int exitCode;
        bool summary;
        std::string message;
    };
    const Case kCases[] = {
        // The run went as far as it should.
        {"the limit", PipelineStop::Limit, -1, 0, 30, 30, "", 0, 30, Level::None, 0, true, ""},
        {"an input ends on time", PipelineStop::InputEnded, 1, 0, 30, 30, "", 0, 30, Level::None, 0, true, ""},
        {"an input ends a frame early", PipelineStop::InputEnded, 1, 0, 29, 29, "", 0, 30, Level::None, 0,
         true, ""},
        {"an input ends, no length stated", PipelineStop::InputEnded, 0, 0, 9, 9, "", 0, -1, Level::None, 0,
         true, ""},
        {"an input ends early", PipelineStop::InputEnded, 2, 0, 12, 12, "", 0, 60, Level::Warning, 0, true,
         "the pictures of c.mp4 end after 12 output frames, before the 60 its stated length promised: "
         "the output ends there"},
        {"Ctrl-C", PipelineStop::Interrupted, -1, 0, 8, 8, "", 0, 60, Level::Warning, 130, true,
         "interrupted: the output holds the frames written so far and is complete"},
        // A read error is not an end.
        {"a read error", PipelineStop::InputFailed, 1, -1094995529, 12, 12, "", 0, 60, Level::Error, 1, true,
         "cannot decode b.mp4 after 12 output frames (result -1094995529)" + kSoFar},
        {"a read that threw", PipelineStop::InputFailed, 0, 0, 3, 3, "std::bad_alloc", 0, 60, Level::Error,
         1, true, "cannot decode a.mp4 after 3 output frames (std::bad_alloc)" + kSoFar},
        {"a frame not drawn", PipelineStop::RenderFailed, -1, 0, 4, 4, "", 0, 60, Level::Error, 1, true,
         "output frame 4 could not be drawn" + kSoFar},
        {"a render that threw", PipelineStop::RenderFailed, -1, 0, 5, 3, "out of memory", 0, 60,
         Level::Error, 1, true, "output frame 5 could not be drawn (out of memory)" + kSoFar},
        // The file is not complete: no summary, and no word of a complete file.
        {"a frame not written", PipelineStop::EncodeFailed, -1, 0, 9, 7, "", -5, 60, Level::Error, 1, false,
         "output frame 7 could not be written to out.mp4; the run stopped there, and the file holds "
         "the 7 frames before it as far as they reached the disk"},
        {"an encoder that threw", PipelineStop::EncodeFailed, -1, 0, 9, 7, "boom", 0, 60, Level::Error, 1,
         false,
         "output frame 7 could not be written to out.mp4; the run stopped there, and the file holds "
         "the 7 frames before it as far as they reached the disk (boom)"},
        {"no thread", PipelineStop::ThreadsUnavailable, -1, 0, 0, 0, "cannot start a thread of the pipeline: x",
         -1, 60, Level::Error, 1, false, "cannot start a thread of the pipeline: x; no frame was written to out.mp4"},
        {"the limit, not finished", PipelineStop::Limit, -1, 0, 30, 30, "", -1, 30, Level::Error, 1, false,
         "the output file out.mp4 could not be completed"},
        {"a read error, not finished", PipelineStop::InputFailed, 1, -5, 12, 12, "", -1, 60, Level::Error, 1,
         false, "the output file out.mp4 could not be completed"},
        {"Ctrl-C, not finished", PipelineStop::Interrupted, -1, 0, 8, 8, "", -1, 60, Level::Error, 1, false,
         "the output file out.mp4 could not be completed"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh report for every case, so no field carries over from the one before.
        PipelineReport r;
        r.stop = c.stop;
        r.input = c.input;
        r.inputCode = c.inputCode;
        r.rendered = c.rendered;
        r.encoded = c.encoded;
        r.failure = c.failure;
        const RunEnd end = describeRunEnd(r, c.finalized, kInputs, "out.mp4", c.total);
        EXPECT_EQ(end.level, c.level);
        EXPECT_EQ(end.exitCode, c.exitCode);
        EXPECT_EQ(end.summary, c.summary);
        EXPECT_EQ(end.message, c.message);
    }
}

TEST(StitchOutcome, TellingAnEndingPrintsItsMessageOnceAndGivesItsCode) {
    // Exit code and level are independent: two warnings here return different codes, 0 and 130, so
    // the code has to come from the field and not be derived from the level.
    const RunEnd kEnds[] = {
        {Level::None, "", 0, true},
        {Level::Warning, "short", 0, true},
        {Level::Error, "broken", 1, true},
        {Level::Warning, "stopped", 130, true},
    };
    // Matched to kEnds by index, so both arrays must keep the same order and length. An ending
    // without a message prints nothing, not even a bare prefix or newline.
    const char* kPrinted[] = {"", "vellara: warning: short\n", "vellara: error: broken\n",
                              "vellara: warning: stopped\n"};
    for (size_t k = 0; k < std::size(kEnds); ++k) {
        SCOPED_TRACE(kPrinted[k]);
        ::testing::internal::CaptureStderr();
        const int code = tellRunEnd(kEnds[k]);
        // Ends the capture begun in this pass; googletest allows one stderr capture at a time, so
        // it has to happen before the next pass starts another.
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, kEnds[k].exitCode);
        EXPECT_EQ(printed, kPrinted[k]);
    }
}

}  // namespace
}  // namespace vellara::host

// The endings of a stitch's run, in the program's words.
#include "host/stitch_outcome.h"

#include "host/console.h"

namespace vellara::host {
namespace {

RunEnd error(std::string message, bool summary = true) {
    return {RunEnd::Level::Error, std::move(message), kExitFailure, summary};
}

// " (what it threw)" for a stage that threw, else nothing.
std::string thrown(const PipelineReport& r) { return r.failure.empty() ? "" : " (" + r.failure + ")"; }

std::string inputName(const PipelineReport& r, const std::vector<std::string>& inputs) {
    return r.input >= 0 && static_cast<size_t>(r.input) < inputs.size() ? inputs[size_t(r.input)]
                                                                         : "an input";
}

}  // namespace

std::string frameNotWrittenText(const std::string& output, int64_t written) {
    return "output frame " + std::to_string(written) + " could not be written to " + output +
           "; the run stopped there, and the file holds the " + std::to_string(written) +
           " frames before it as far as they reached the disk";
}

RunEnd describeRunEnd(const PipelineReport& r, int32_t finalizeResult,
                      const std::vector<std::string>& inputs, const std::string& output,
                      int64_t total) {
    const std::string soFar = "; " + output + " holds the frames written so far and is complete";
    // These say what went wrong even when the file then could not be completed either.
    if (r.stop == PipelineStop::EncodeFailed)
        return error(frameNotWrittenText(output, r.encoded) + thrown(r), false);
    if (r.stop == PipelineStop::ThreadsUnavailable)
        return error(r.failure + "; no frame was written to " + output, false);
    if (finalizeResult != 0) return error("the output file " + output + " could not be completed", false);
    switch (r.stop) {
    case PipelineStop::Limit: return {};
    case PipelineStop::InputEnded:
        // A file whose pictures end well before the length it states (cut off, or damaged
        // towards its end) would otherwise shorten the output without a word. A frame less
        // is within the rounding of a stated length.
        if (total > 0 && r.encoded + 1 < total)
            return {RunEnd::Level::Warning,
                    "the pictures of " + inputName(r, inputs) + " end after " + std::to_string(r.encoded) +
                        " output frames, before the " + std::to_string(total) +
                        " its stated length promised: the output ends there",
                    kExitOk, true};
        return {};
    case PipelineStop::InputFailed:
        // A read error is not the input's end: the output is shorter than asked for.
        return error("cannot decode " + inputName(r, inputs) + " after " + std::to_string(r.encoded) +
                     " output frames " +
                     (r.failure.empty() ? "(result " + std::to_string(r.inputCode) + ")" : thrown(r).substr(1)) +
                     soFar);
    case PipelineStop::RenderFailed:
        // The encoder lent no picture, the renderer refused an input picture, or it threw.
        return error("output frame " + std::to_string(r.rendered) + " could not be drawn" + thrown(r) + soFar);
    case PipelineStop::Interrupted:
        return {RunEnd::Level::Warning,
                "interrupted: the output holds the frames written so far and is complete",
                kExitInterrupted, true};
    case PipelineStop::EncodeFailed:
    case PipelineStop::ThreadsUnavailable: break;
    }
    return error("the run ended in an unknown way");
}

int tellRunEnd(const RunEnd& end) {
    switch (end.level) {
    case RunEnd::Level::None: break;
    case RunEnd::Level::Warning: warn(end.message); break;
    case RunEnd::Level::Error: fail(end.message); break;
    }
    return end.exitCode;
}

}  // namespace vellara::host

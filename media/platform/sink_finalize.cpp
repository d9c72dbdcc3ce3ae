// The completion of the file: each stream's pending sound and pictures encoded, the
// trailer written and the file closed, on the writer's own thread.
#include "media/platform/fault_injection.h"
#include "media/platform/sink_stream.h"

namespace vellara::media::sink {

MediaResult LibavSinkWriter::finishFile() {
    // A file that lost a sample to a failed write is not complete, whatever the trailer does.
    MediaResult status = writeFailure_;
    for (auto& sp : streams_) {
        Stream& s = *sp;
        if (!s.avStream || s.copy) continue;
        MediaResult r = kOk;
        // What the resampler still holds, then the last short run.
        if (s.fifo) r = drainResampler(s);
        if (succeeded(r)) r = encodeAndWrite(s, nullptr);
        if (failed(r) && succeeded(status)) status = r;
    }
    const int t = av_write_trailer(format_.get());
    if (t < 0 && succeeded(status)) status = fromAvError(t);
    const int c = avio_closep(&format_->pb);
    if (c < 0 && succeeded(status)) status = fromAvError(c);
    // The file is complete either way; without room for the ordinary copy it stays
    // fragmented, which every player reads, so that is no failure of the file.
    if (fragmented_ && succeeded(status)) rewriteWithIndexInFront(path_, *format_, writtenTimes_);
    return status;
}

MediaResult LibavSinkWriter::finalize() {
    if (state_ != State::Writing) return kNotAccepting;
    state_ = State::Finalizing;
    const bool answered = !faultActive(kFaultUnansweredFinalize);
    finalizer_ = std::thread([this, answered] {
        const MediaResult status = finishFile();
        if (callback_ && answered) callback_->OnFinalize(status);
    });
    return kOk;
}

}  // namespace vellara::media::sink

// The overlapped stitching pipeline: one thread per input reads that input's pictures ahead,
// a render stage stitches output frame j from the inputs' pictures of frame j, and an
// encoding stage writes the frames in order. Bounded queues connect the stages, so the
// slowest stage sets the rate and memory stays bounded; every stage sees the end, whichever
// stage ends the run (an input's end or failure, a render or encode failure, an exception in
// any stage, a stop request).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/bounded_queue.h"

namespace vellara::host {

// What one read of an input gave.
struct ReadOutcome {
    enum class Kind { Picture, End, Failed } kind = Kind::Picture;
    int32_t code = 0;  // the reader's result code when Failed
};

// Why the pipeline stopped. A stage that throws ends the run as that stage's failure (an
// input's, the render's or the encoder's), with what it threw in the report's `failure`.
enum class PipelineStop {
    Limit, InputEnded, InputFailed, RenderFailed, EncodeFailed, Interrupted,
    ThreadsUnavailable  // a stage's thread could not be started: no frame was written
};

struct PipelineReport {
    PipelineStop stop = PipelineStop::Limit;
    int32_t input = -1;       // the input that ended or failed
    int32_t inputCode = 0;    // its reader's result code when it failed
    int64_t rendered = 0;     // frames the render stage handed on
    int64_t encoded = 0;      // frames the encoder wrote
    std::string failure;      // what the failed stage threw, or why a thread did not start
    // Seconds spent working and waiting on the queues; the decoders' are sums over inputs.
    double decodeWork = 0, decodeWait = 0;
    double renderWork = 0, renderWait = 0;
    double encodeWork = 0, encodeWait = 0;
};

// `Picture` is an input's decoded picture, shared because a slower input shows one picture
// in several output frames; `Frame` is a rendered output frame, moved from stage to stage.
// Both release what they hold in their destructors, so that a stage that ends early (also by
// an exception) drops its work without a leak.
template <typename Picture, typename Frame>
struct PipelineStages {
    using PicturePtr = std::shared_ptr<const Picture>;
    int32_t inputs = 0;
    std::size_t readAhead = 2;     // pictures queued per input
    std::size_t framesAhead = 2;   // rendered frames queued for the encoder
    int64_t limit = -1;            // frames to write at most; <= 0 for no limit
    // The render stage runs on the calling thread and the encoder on a thread of its own
    // (a GL renderer draws where its context is current); otherwise the other way round.
    bool renderOnCallingThread = false;
    // The picture of input `input` for output frame `frame`, on that input's own thread;
    // calls for one input come in frame order.
    std::function<ReadOutcome(int32_t input, int64_t frame, PicturePtr& picture)> read;
    // Stitches output frame `frame` (on the render thread). False: the frame cannot be made.
    std::function<bool(const std::vector<PicturePtr>& pictures, int64_t frame, Frame& out)> render;
    // Writes the next frame (on the encoding thread). False: the output cannot take it.
    std::function<bool(Frame& frame, int64_t index)> encode;
    // Polled by the render stage before every frame (Ctrl-C); may be empty.
    std::function<bool()> stopRequested;
    // Called on the encoding thread after every frame written; may be empty.
    std::function<void(int64_t written)> written;
    // Starts a stage's thread; empty for std::thread. Tests give one that fails.
    std::function<std::thread(std::function<void()>)> startThread;
};

namespace pipeline_detail {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// What the exception being handled says; called inside a catch block only.
inline std::string currentFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what()[0] ? e.what() : "an exception without a message";
    } catch (...) {
        return "an exception of an unknown kind";
    }
}

// What a decoding thread leaves behind; read by the render stage only after that input's
// queue has ended, which the queue's lock orders after these writes.
struct InputEnd {
    ReadOutcome outcome{ReadOutcome::Kind::End, 0};
    std::string failure;  // what the read threw
    double work = 0, wait = 0;
};

// One run's queues and stage loops. Every loop catches what its stage throws and ends the
// queues it feeds and reads, so that the other stages see the end and nothing is left held;
// the threads are joined before the run's report is read.
template <typename Picture, typename Frame>
class PipelineRun {
public:
    using PicturePtr = std::shared_ptr<const Picture>;

    explicit PipelineRun(const PipelineStages<Picture, Frame>& s)
        : s_(s), n_(static_cast<std::size_t>(s.inputs > 0 ? s.inputs : 0)), frames_(s.framesAhead),
          ends_(n_) {
        for (std::size_t i = 0; i < n_; ++i)
            pictures_.push_back(std::make_unique<BoundedQueue<PicturePtr>>(s.readAhead));
    }

    PipelineReport run() {
        std::vector<std::thread> threads;
        std::string notStarted;
        try {
            threads.reserve(n_ + 1);
            for (std::size_t i = 0; i < n_; ++i) threads.push_back(start([this, i] { decode(i); }));
            if (s_.renderOnCallingThread) threads.push_back(start([this] { encodeFrames(); }));
            else threads.push_back(start([this] { renderFrames(); }));
        } catch (...) {
            notStarted = "cannot start a thread of the pipeline: " + currentFailure();
        }
        if (!notStarted.empty()) {
            // The stages that did start see the end at once.
            for (auto& q : pictures_) q->cancel();
            frames_.cancel();
        } else if (s_.renderOnCallingThread) {
            renderFrames();
        } else {
            encodeFrames();
        }
        for (std::thread& t : threads) t.join();
        return report(notStarted);
    }

private:
    std::thread start(std::function<void()> body) {
        return s_.startThread ? s_.startThread(std::move(body)) : std::thread(std::move(body));
    }

    void decode(std::size_t i) {
        InputEnd& end = ends_[i];
        try {
            for (int64_t j = 0; s_.limit <= 0 || j < s_.limit; ++j) {
                PicturePtr picture;
                const auto t0 = Clock::now();
                const ReadOutcome got = s_.read(static_cast<int32_t>(i), j, picture);
                const auto t1 = Clock::now();
                end.work += std::chrono::duration<double>(t1 - t0).count();
                if (got.kind != ReadOutcome::Kind::Picture) {
                    end.outcome = got;
                    break;
                }
                const bool taken = pictures_[i]->push(std::move(picture));
                end.wait += since(t1);
                if (!taken) break;
            }
        } catch (...) {
            end.outcome = {ReadOutcome::Kind::Failed, 0};
            end.failure = currentFailure();
        }
        pictures_[i]->close();
    }

    // The render stage decides why the run ends, except when the encoder fails first.
    void renderFrames() {
        try {
            for (int64_t j = 0; s_.limit <= 0 || j < s_.limit; ++j)
                if (!renderFrame(j)) break;
        } catch (...) {
            renderStop_ = PipelineStop::RenderFailed;
            renderFailure_ = currentFailure();
        }
        // Wakes decoders waiting for room and drops the pictures they queued.
        for (auto& q : pictures_) q->cancel();
        frames_.close();
    }

    // False when the run ends here.
    bool renderFrame(int64_t j) {
        if (s_.stopRequested && s_.stopRequested()) {
            renderStop_ = PipelineStop::Interrupted;
            return false;
        }
        std::vector<PicturePtr> shown(n_);
        const auto t0 = Clock::now();
        std::optional<std::size_t> ended;
        for (std::size_t i = 0; i < n_ && !ended; ++i) {
            std::optional<PicturePtr> p = pictures_[i]->pop();
            if (p) shown[i] = std::move(*p);
            else ended = i;
        }
        const auto t1 = Clock::now();
        renderWait_ += std::chrono::duration<double>(t1 - t0).count();
        if (ended) {
            const InputEnd& why = ends_[*ended];
            renderStop_ = why.outcome.kind == ReadOutcome::Kind::Failed ? PipelineStop::InputFailed
                                                                        : PipelineStop::InputEnded;
            input_ = static_cast<int32_t>(*ended);
            inputCode_ = why.outcome.code;
            renderFailure_ = why.failure;
            return false;
        }
        Frame frame{};
        const bool drawn = s_.render(shown, j, frame);
        shown.clear();  // the inputs' pictures go back before the frame waits for room
        const auto t2 = Clock::now();
        renderWork_ += std::chrono::duration<double>(t2 - t1).count();
        if (!drawn) {
            renderStop_ = PipelineStop::RenderFailed;
            return false;
        }
        const bool taken = frames_.push(std::move(frame));
        renderWait_ += since(t2);
        if (!taken) return false;  // the encoder has stopped
        ++rendered_;
        return true;
    }

    void encodeFrames() {
        try {
            for (;;) {
                const auto t0 = Clock::now();
                std::optional<Frame> frame = frames_.pop();
                const auto t1 = Clock::now();
                encodeWait_ += std::chrono::duration<double>(t1 - t0).count();
                if (!frame) break;
                const bool ok = s_.encode(*frame, encoded_);
                encodeWork_ += since(t1);
                if (!ok) {
                    encodeFailed_ = true;
                    break;
                }
                ++encoded_;
                if (s_.written) s_.written(encoded_);
            }
        } catch (...) {
            encodeFailed_ = true;
            encodeFailure_ = currentFailure();
        }
        // The render stage's next hand-over fails, and it stops.
        if (encodeFailed_) frames_.cancel();
    }

    PipelineReport report(const std::string& notStarted) const {
        PipelineReport r;
        r.stop = !notStarted.empty() ? PipelineStop::ThreadsUnavailable
                 : encodeFailed_     ? PipelineStop::EncodeFailed
                                     : renderStop_;
        r.failure = !notStarted.empty() ? notStarted : encodeFailed_ ? encodeFailure_ : renderFailure_;
        r.input = input_;
        r.inputCode = inputCode_;
        r.rendered = rendered_;
        r.encoded = encoded_;
        r.renderWork = renderWork_;
        r.renderWait = renderWait_;
        r.encodeWork = encodeWork_;
        r.encodeWait = encodeWait_;
        for (const InputEnd& e : ends_) {
            r.decodeWork += e.work;
            r.decodeWait += e.wait;
        }
        return r;
    }

    const PipelineStages<Picture, Frame>& s_;
    const std::size_t n_;
    std::vector<std::unique_ptr<BoundedQueue<PicturePtr>>> pictures_;
    BoundedQueue<Frame> frames_;
    std::vector<InputEnd> ends_;
    // The render stage's, read after it is joined.
    PipelineStop renderStop_ = PipelineStop::Limit;
    std::string renderFailure_;
    int32_t input_ = -1, inputCode_ = 0;
    int64_t rendered_ = 0;
    double renderWork_ = 0, renderWait_ = 0;
    // The encoding stage's.
    bool encodeFailed_ = false;
    std::string encodeFailure_;
    int64_t encoded_ = 0;
    double encodeWork_ = 0, encodeWait_ = 0;
};

}  // namespace pipeline_detail

// Runs the stages to the end of the run; never throws once the queues exist, and returns
// only when every stage has stopped.
template <typename Picture, typename Frame>
PipelineReport runPipeline(const PipelineStages<Picture, Frame>& s) {
    try {
        pipeline_detail::PipelineRun<Picture, Frame> run(s);
        return run.run();
    } catch (...) {
        PipelineReport r;
        r.stop = PipelineStop::ThreadsUnavailable;
        r.failure = "cannot set up the pipeline: " + pipeline_detail::currentFailure();
        return r;
    }
}

}  // namespace vellara::host

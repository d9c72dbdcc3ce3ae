// The overlapped stitching pipeline: one thread per input reads that input's pictures ahead,
// a render thread stitches output frame j from the inputs' pictures of frame j, and the
// calling thread encodes the frames in order. Bounded queues connect the stages, so the
// slowest stage sets the rate and memory stays bounded; every stage sees the end, whichever
// stage ends the run (an input's end or failure, a render or encode failure, a stop request).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// Why the pipeline stopped.
enum class PipelineStop { Limit, InputEnded, InputFailed, RenderFailed, EncodeFailed, Interrupted };

struct PipelineReport {
    PipelineStop stop = PipelineStop::Limit;
    int32_t input = -1;       // the input that ended or failed
    int32_t inputCode = 0;    // its reader's result code when it failed
    int64_t rendered = 0;     // frames the render stage handed on
    int64_t encoded = 0;      // frames the encoder wrote
    // Seconds spent working and waiting on the queues; the decoders' are sums over inputs.
    double decodeWork = 0, decodeWait = 0;
    double renderWork = 0, renderWait = 0;
    double encodeWork = 0, encodeWait = 0;
};

// `Picture` is an input's decoded picture, shared because a slower input shows one picture
// in several output frames; `Frame` is a rendered output frame, moved from stage to stage.
// Both release what they hold in their destructors, so that a stage that ends early drops
// its work without a leak.
template <typename Picture, typename Frame>
struct PipelineStages {
    using PicturePtr = std::shared_ptr<const Picture>;
    int32_t inputs = 0;
    std::size_t readAhead = 2;     // pictures queued per input
    std::size_t framesAhead = 2;   // rendered frames queued for the encoder
    int64_t limit = -1;            // frames to write at most; <= 0 for no limit
    // The picture of input `input` for output frame `frame`, on that input's own thread;
    // calls for one input come in frame order.
    std::function<ReadOutcome(int32_t input, int64_t frame, PicturePtr& picture)> read;
    // Stitches output frame `frame` (on the render thread). False: the frame cannot be made.
    std::function<bool(const std::vector<PicturePtr>& pictures, int64_t frame, Frame& out)> render;
    // Writes the next frame (on the calling thread). False: the output cannot take it.
    std::function<bool(Frame& frame, int64_t index)> encode;
    // Polled by the render stage before every frame (Ctrl-C); may be empty.
    std::function<bool()> stopRequested;
    // Called on the calling thread after every frame written; may be empty.
    std::function<void(int64_t written)> written;
};

namespace pipeline_detail {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// What a decoding thread leaves behind; read by the render stage only after that input's
// queue has ended, which the queue's lock orders after these writes.
struct InputEnd {
    ReadOutcome outcome{ReadOutcome::Kind::End, 0};
    double work = 0, wait = 0;
};

}  // namespace pipeline_detail

template <typename Picture, typename Frame>
PipelineReport runPipeline(const PipelineStages<Picture, Frame>& s) {
    using namespace pipeline_detail;
    using PicturePtr = std::shared_ptr<const Picture>;
    const auto n = static_cast<std::size_t>(s.inputs > 0 ? s.inputs : 0);
    std::vector<std::unique_ptr<BoundedQueue<PicturePtr>>> pictures;
    for (std::size_t i = 0; i < n; ++i)
        pictures.push_back(std::make_unique<BoundedQueue<PicturePtr>>(s.readAhead));
    BoundedQueue<Frame> frames(s.framesAhead);
    std::vector<InputEnd> ends(n);
    PipelineReport report;

    std::vector<std::thread> decoders;
    for (std::size_t i = 0; i < n; ++i)
        decoders.emplace_back([&, i] {
            InputEnd& end = ends[i];
            for (int64_t j = 0; s.limit <= 0 || j < s.limit; ++j) {
                PicturePtr picture;
                const auto t0 = Clock::now();
                const ReadOutcome got = s.read(static_cast<int32_t>(i), j, picture);
                const auto t1 = Clock::now();
                end.work += std::chrono::duration<double>(t1 - t0).count();
                if (got.kind != ReadOutcome::Kind::Picture) {
                    end.outcome = got;
                    break;
                }
                const bool taken = pictures[i]->push(std::move(picture));
                end.wait += since(t1);
                if (!taken) break;
            }
            pictures[i]->close();
        });

    // The render stage decides why the run ends, except when the encoder fails first.
    PipelineStop renderStop = PipelineStop::Limit;
    std::thread renderer([&] {
        for (int64_t j = 0;; ++j) {
            if (s.limit > 0 && j >= s.limit) break;
            if (s.stopRequested && s.stopRequested()) {
                renderStop = PipelineStop::Interrupted;
                break;
            }
            std::vector<PicturePtr> shown(n);
            const auto t0 = Clock::now();
            std::optional<std::size_t> ended;
            for (std::size_t i = 0; i < n && !ended; ++i) {
                std::optional<PicturePtr> p = pictures[i]->pop();
                if (p) shown[i] = std::move(*p);
                else ended = i;
            }
            const auto t1 = Clock::now();
            report.renderWait += std::chrono::duration<double>(t1 - t0).count();
            if (ended) {
                const ReadOutcome& why = ends[*ended].outcome;
                renderStop = why.kind == ReadOutcome::Kind::Failed ? PipelineStop::InputFailed
                                                                   : PipelineStop::InputEnded;
                report.input = static_cast<int32_t>(*ended);
                report.inputCode = why.code;
                break;
            }
            Frame frame{};
            const bool drawn = s.render(shown, j, frame);
            shown.clear();  // the inputs' pictures go back before the frame waits for room
            const auto t2 = Clock::now();
            report.renderWork += std::chrono::duration<double>(t2 - t1).count();
            if (!drawn) {
                renderStop = PipelineStop::RenderFailed;
                break;
            }
            const bool taken = frames.push(std::move(frame));
            report.renderWait += since(t2);
            if (!taken) break;  // the encoder has stopped
            ++report.rendered;
        }
        // Wakes decoders waiting for room and drops the pictures they queued.
        for (auto& q : pictures) q->cancel();
        frames.close();
    });

    bool encodeFailed = false;
    for (;;) {
        const auto t0 = Clock::now();
        std::optional<Frame> frame = frames.pop();
        const auto t1 = Clock::now();
        report.encodeWait += std::chrono::duration<double>(t1 - t0).count();
        if (!frame) break;
        const bool ok = s.encode(*frame, report.encoded);
        report.encodeWork += since(t1);
        if (!ok) {
            encodeFailed = true;
            frames.cancel();  // the render stage's next hand-over fails, and it stops
            break;
        }
        ++report.encoded;
        if (s.written) s.written(report.encoded);
    }
    renderer.join();
    for (auto& t : decoders) t.join();
    report.stop = encodeFailed ? PipelineStop::EncodeFailed : renderStop;
    for (const InputEnd& e : ends) {
        report.decodeWork += e.work;
        report.decodeWait += e.wait;
    }
    return report;
}

}  // namespace vellara::host

// The overlapped pipeline's mechanics on stand-in stages: the bounded queue, frames in order
// with every input's frame, memory bounded, every way the run can end seen by every stage
// (also while stages are blocked), and nothing held once it has ended.
#include "host/frame_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace vellara::host {
namespace {

using namespace std::chrono_literals;

// Counts the live objects of a kind and the most that ever lived at once.
struct LiveCount {
    std::atomic<int> live{0}, most{0};
    void up() {
        const int now = ++live;
        for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
        }
    }
    void down() { --live; }
};

struct FakePicture {
    FakePicture(int32_t in, int64_t f, LiveCount& c) : input(in), frame(f), count(&c) { count->up(); }
    ~FakePicture() { count->down(); }
    FakePicture(const FakePicture&) = delete;
    FakePicture& operator=(const FakePicture&) = delete;
    int32_t input;
    int64_t frame;
    LiveCount* count;
};

// A rendered frame: which input frames it was made of; counted while it lives.
struct FakeFrame {
    FakeFrame() = default;
    FakeFrame(FakeFrame&& o) noexcept : frame(o.frame), made(o.made), count(o.count) { o.count = nullptr; }
    FakeFrame& operator=(FakeFrame&& o) noexcept {
        std::swap(frame, o.frame);
        std::swap(made, o.made);
        std::swap(count, o.count);
        return *this;
    }
    ~FakeFrame() {
        if (count) count->down();
    }
    int64_t frame = -1;
    bool made = false;  // every input's picture was of this frame
    LiveCount* count = nullptr;
};

// Runs the pipeline on another thread and gives up on the whole test program when it does
// not end: a hang is the fault these tests look for, and it must not stall the suite.
// `caller`, when given, is set to the thread that called runPipeline.
template <typename Stages>
PipelineReport runWithin(const Stages& stages, std::chrono::seconds limit = 20s,
                         std::thread::id* caller = nullptr) {
    auto done = std::async(std::launch::async, [&] {
        if (caller) *caller = std::this_thread::get_id();
        return runPipeline(stages);
    });
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the pipeline did not end";
        std::abort();
    }
    return done.get();
}

TEST(BoundedQueue, KeepsOrderAndLetsTheProducerRunAtMostItsCapacityAhead) {
    BoundedQueue<int> q(3);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int k = 0; k < 200; ++k) {
            ASSERT_TRUE(q.push(k));
            ++pushed;
        }
        q.close();
    });
    int popped = 0;
    while (auto k = q.pop()) {
        ASSERT_EQ(*k, popped);
        ++popped;
        EXPECT_LE(pushed.load(), popped + 3);
        if (popped % 50 == 0) std::this_thread::sleep_for(2ms);  // let the producer fill it
    }
    producer.join();
    EXPECT_EQ(popped, 200);
    EXPECT_FALSE(q.push(7));  // closed: nothing more goes in
}

TEST(BoundedQueue, CancelWakesBothSidesAndDropsWhatItHolds) {
    auto held = std::make_shared<int>(1);
    BoundedQueue<std::shared_ptr<int>> full(2);
    ASSERT_TRUE(full.push(held));
    ASSERT_TRUE(full.push(held));
    auto blockedPush = std::async(std::launch::async, [&] { return full.push(held); });
    EXPECT_EQ(blockedPush.wait_for(50ms), std::future_status::timeout);  // no room
    BoundedQueue<int> empty(2);
    auto blockedPop = std::async(std::launch::async, [&] { return empty.pop(); });
    EXPECT_EQ(blockedPop.wait_for(50ms), std::future_status::timeout);  // nothing there
    full.cancel();
    empty.cancel();
    ASSERT_EQ(blockedPush.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(blockedPop.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(blockedPush.get());
    EXPECT_FALSE(blockedPop.get().has_value());
    EXPECT_EQ(held.use_count(), 1);  // the queued copies are gone
    EXPECT_FALSE(full.pop().has_value());
}

// Stand-in stages over `inputs` inputs; each stage's behaviour is set by the test.
struct FakeRun {
    LiveCount pictures, frames;
    std::vector<int64_t> encodedOrder;
    PipelineStages<FakePicture, FakeFrame> stages;

    explicit FakeRun(int32_t inputs) {
        stages.inputs = inputs;
        stages.read = [this](int32_t i, int64_t j, std::shared_ptr<const FakePicture>& out) {
            out = std::make_shared<FakePicture>(i, j, pictures);
            return ReadOutcome{};
        };
        stages.render = [this](const std::vector<std::shared_ptr<const FakePicture>>& in, int64_t j,
                               FakeFrame& out) {
            out.frame = j;
            out.made = static_cast<int32_t>(in.size()) == stages.inputs;
            for (size_t i = 0; i < in.size(); ++i)
                out.made = out.made && in[i] && in[i]->frame == j && in[i]->input == int32_t(i);
            out.count = &frames;
            frames.up();
            return true;
        };
        stages.encode = [this](FakeFrame& f, int64_t index) {
            EXPECT_TRUE(f.made) << "frame " << f.frame;
            EXPECT_EQ(f.frame, index);
            encodedOrder.push_back(f.frame);
            return true;
        };
    }
};

TEST(FramePipeline, FramesComeInOrderEachMadeOfEveryInputsPictureOfThatFrame) {
    FakeRun run(3);
    run.stages.limit = 120;
    const PipelineReport r = runWithin(run.stages);
    EXPECT_EQ(r.stop, PipelineStop::Limit);
    EXPECT_EQ(r.encoded, 120);
    ASSERT_EQ(run.encodedOrder.size(), 120u);
    for (int64_t j = 0; j < 120; ++j) ASSERT_EQ(run.encodedOrder[j], j);
    EXPECT_EQ(run.pictures.live, 0);
    EXPECT_EQ(run.frames.live, 0);
}

TEST(FramePipeline, ASlowEncoderHoldsBackTheOtherStagesWithinTheirQueues) {
    FakeRun run(4);
    run.stages.limit = 60;
    run.stages.readAhead = 2;
    run.stages.framesAhead = 2;
    auto encode = run.stages.encode;
    run.stages.encode = [&](FakeFrame& f, int64_t index) {
        std::this_thread::sleep_for(2ms);
        return encode(f, index);
    };
    const PipelineReport r = runWithin(run.stages);
    EXPECT_EQ(r.encoded, 60);
    // Per input: its queue, the picture waiting for room and the one being rendered. Frames:
    // the queue, the one waiting for room and the one being encoded.
    EXPECT_LE(run.pictures.most, 4 * (2 + 2));
    EXPECT_LE(run.frames.most, 2 + 2);
    // The renderer waited for the encoder, not the encoder for the renderer.
    EXPECT_GT(r.renderWait, r.encodeWait);
}

// Every way a run ends, with the frames written before it and what the report says.
TEST(FramePipeline, EveryEndStopsEveryStageWithNothingLeftHeld) {
    struct Case {
        const char* name;
        int32_t endingInput;  // the input that ends or fails at `at`, else -1
        bool inputFails;
        bool renderFails, encodeFails, stopAsked;
        int64_t at;
        PipelineStop stop;
    };
    const Case kCases[] = {
        {"an input ends", 1, false, false, false, false, 7, PipelineStop::InputEnded},
        {"an input fails", 2, true, false, false, false, 4, PipelineStop::InputFailed},
        {"the first input ends at once", 0, false, false, false, false, 0, PipelineStop::InputEnded},
        {"the renderer fails", -1, false, true, false, false, 5, PipelineStop::RenderFailed},
        {"the encoder fails", -1, false, false, true, false, 3, PipelineStop::EncodeFailed},
        {"a stop is asked", -1, false, false, false, true, 6, PipelineStop::Interrupted},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeRun run(3);
        auto read = run.stages.read;
        run.stages.read = [&](int32_t i, int64_t j, std::shared_ptr<const FakePicture>& out) {
            if (i == c.endingInput && j == c.at)
                return ReadOutcome{c.inputFails ? ReadOutcome::Kind::Failed : ReadOutcome::Kind::End,
                                   c.inputFails ? -5 : 0};
            return read(i, j, out);
        };
        auto render = run.stages.render;
        run.stages.render = [&](const std::vector<std::shared_ptr<const FakePicture>>& in, int64_t j,
                                FakeFrame& out) { return !(c.renderFails && j == c.at) && render(in, j, out); };
        auto encode = run.stages.encode;
        run.stages.encode = [&](FakeFrame& f, int64_t index) {
            return !(c.encodeFails && index == c.at) && encode(f, index);
        };
        std::atomic<bool> stop{false};
        run.stages.written = [&](int64_t written) {
            if (c.stopAsked && written == c.at) stop = true;
        };
        run.stages.stopRequested = [&] { return stop.load(); };
        const PipelineReport r = runWithin(run.stages);
        EXPECT_EQ(r.stop, c.stop);
        if (c.stopAsked) {
            // Frames already rendered when the stop came are still written.
            EXPECT_GE(r.encoded, c.at);
            EXPECT_LE(r.encoded, c.at + 4);
        } else {
            EXPECT_EQ(r.encoded, c.at);
        }
        if (c.endingInput >= 0) {
            EXPECT_EQ(r.input, c.endingInput);
            EXPECT_EQ(r.inputCode, c.inputFails ? -5 : 0);
        }
        EXPECT_EQ(run.pictures.live, 0);
        EXPECT_EQ(run.frames.live, 0);
    }
}

TEST(FramePipeline, AFailingEncoderEndsStagesThatAreBlockedOnFullQueues) {
    FakeRun run(3);
    std::atomic<int64_t> reads{0};
    auto read = run.stages.read;
    run.stages.read = [&](int32_t i, int64_t j, std::shared_ptr<const FakePicture>& out) {
        ++reads;
        return read(i, j, out);
    };
    run.stages.encode = [&](FakeFrame&, int64_t) {
        // Wait until no stage moves any more: every queue is full and its producer blocked.
        for (int64_t seen = -1; seen != reads.load();) {
            seen = reads.load();
            std::this_thread::sleep_for(30ms);
        }
        return false;
    };
    const PipelineReport r = runWithin(run.stages);
    EXPECT_EQ(r.stop, PipelineStop::EncodeFailed);
    EXPECT_EQ(r.encoded, 0);
    // The decoders did stop short of the end they never had: no limit, no end of input.
    EXPECT_LE(reads.load(), 3 * 8);
    EXPECT_EQ(run.pictures.live, 0);
    EXPECT_EQ(run.frames.live, 0);
}

TEST(FramePipeline, TheRenderStageRunsOnTheCallingThreadWhenAsked) {
    for (const bool onCaller : {false, true}) {
        SCOPED_TRACE(onCaller ? "render on the calling thread" : "encode on the calling thread");
        FakeRun run(2);
        run.stages.limit = 40;
        run.stages.renderOnCallingThread = onCaller;
        std::atomic<int> renderedOnCaller{0}, encodedOnCaller{0};
        std::thread::id caller;
        auto render = run.stages.render;
        run.stages.render = [&](const std::vector<std::shared_ptr<const FakePicture>>& in, int64_t j,
                                FakeFrame& out) {
            if (std::this_thread::get_id() == caller) ++renderedOnCaller;
            return render(in, j, out);
        };
        auto encode = run.stages.encode;
        run.stages.encode = [&](FakeFrame& f, int64_t index) {
            if (std::this_thread::get_id() == caller) ++encodedOnCaller;
            return encode(f, index);
        };
        const PipelineReport r = runWithin(run.stages, 20s, &caller);
        EXPECT_EQ(r.stop, PipelineStop::Limit);
        ASSERT_EQ(run.encodedOrder.size(), 40u);
        for (int64_t j = 0; j < 40; ++j) ASSERT_EQ(run.encodedOrder[j], j);
        EXPECT_EQ(renderedOnCaller.load(), onCaller ? 40 : 0);
        EXPECT_EQ(encodedOnCaller.load(), onCaller ? 0 : 40);
        EXPECT_EQ(run.pictures.live, 0);
        EXPECT_EQ(run.frames.live, 0);
    }
}

// A stage that throws ends the run as that stage's failure, with what it threw, after the
// frames before it; every other stage stops, whichever thread the stages run on, and
// nothing is left held.
TEST(FramePipeline, AStageThatThrowsEndsTheRunWithWhatItThrew) {
    enum class Where { Read, Render, Encode, StopPoll, Written };
    struct Case {
        const char* name;
        Where where;
        bool unknownKind;  // throws an int rather than a std::exception
        int64_t at;
        PipelineStop stop;
        int64_t encoded;   // frames written before the run ended
    };
    const Case kCases[] = {
        {"a read throws", Where::Read, false, 5, PipelineStop::InputFailed, 5},
        {"the first read throws", Where::Read, false, 0, PipelineStop::InputFailed, 0},
        {"a read throws something else", Where::Read, true, 3, PipelineStop::InputFailed, 3},
        {"the render throws", Where::Render, false, 4, PipelineStop::RenderFailed, 4},
        {"the first render throws", Where::Render, false, 0, PipelineStop::RenderFailed, 0},
        {"the render throws something else", Where::Render, true, 2, PipelineStop::RenderFailed, 2},
        {"the encoder throws", Where::Encode, false, 6, PipelineStop::EncodeFailed, 6},
        {"the encoder throws something else", Where::Encode, true, 1, PipelineStop::EncodeFailed, 1},
        {"the stop poll throws", Where::StopPoll, false, 7, PipelineStop::RenderFailed, 7},
        {"the progress report throws", Where::Written, false, 3, PipelineStop::EncodeFailed, 3},
    };
    for (const bool onCaller : {false, true})
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (onCaller ? ", render on the calling thread" : ""));
            FakeRun run(3);
            run.stages.renderOnCallingThread = onCaller;
            auto fault = [&](Where where, int64_t j) {
                if (where != c.where || j != c.at) return;
                if (c.unknownKind) throw 7;
                throw std::runtime_error("stage fault at " + std::to_string(j));
            };
            auto read = run.stages.read;
            run.stages.read = [&](int32_t i, int64_t j, std::shared_ptr<const FakePicture>& out) {
                if (i == 1) fault(Where::Read, j);
                return read(i, j, out);
            };
            auto render = run.stages.render;
            run.stages.render = [&](const std::vector<std::shared_ptr<const FakePicture>>& in,
                                    int64_t j, FakeFrame& out) {
                const bool drawn = render(in, j, out);  // the frame is made, then the fault
                fault(Where::Render, j);
                return drawn;
            };
            auto encode = run.stages.encode;
            run.stages.encode = [&](FakeFrame& f, int64_t index) {
                fault(Where::Encode, index);
                return encode(f, index);
            };
            std::atomic<int64_t> polls{0};
            run.stages.stopRequested = [&] {
                fault(Where::StopPoll, polls++);
                return false;
            };
            run.stages.written = [&](int64_t written) { fault(Where::Written, written); };
            const PipelineReport r = runWithin(run.stages);
            EXPECT_EQ(r.stop, c.stop);
            EXPECT_EQ(r.encoded, c.encoded);
            if (c.where == Where::Read) {
                EXPECT_EQ(r.input, 1);
            }
            EXPECT_EQ(r.failure, c.unknownKind ? "an exception of an unknown kind"
                                               : "stage fault at " + std::to_string(c.at));
            EXPECT_EQ(run.pictures.live, 0);
            EXPECT_EQ(run.frames.live, 0);
        }
}

// A thread that cannot be started ends the run before any frame, with the threads that did
// start stopped and joined, whichever thread it was.
TEST(FramePipeline, AThreadThatCannotStartEndsTheRunBeforeAnyFrame) {
    // Three inputs' threads, then the render or encoding stage's: calls 0 to 3.
    for (const bool onCaller : {false, true})
        for (int failing = 0; failing < 4; ++failing) {
            SCOPED_TRACE("thread " + std::to_string(failing) + (onCaller ? ", render on the caller" : ""));
            FakeRun run(3);
            run.stages.renderOnCallingThread = onCaller;
            int calls = 0;
            std::atomic<int> ended{0};
            run.stages.startThread = [&](std::function<void()> body) {
                if (calls++ == failing)
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                return std::thread([&ended, body = std::move(body)] {
                    body();
                    ++ended;
                });
            };
            const PipelineReport r = runWithin(run.stages);
            EXPECT_EQ(r.stop, PipelineStop::ThreadsUnavailable);
            EXPECT_EQ(r.encoded, 0);
            EXPECT_EQ(r.failure.rfind("cannot start a thread of the pipeline: ", 0), 0u) << r.failure;
            EXPECT_EQ(calls, failing + 1);  // none started after the one that failed
            EXPECT_EQ(ended.load(), failing);  // every thread that started ended before the run did
            EXPECT_TRUE(run.encodedOrder.empty());
            EXPECT_EQ(run.pictures.live, 0);
            EXPECT_EQ(run.frames.live, 0);
        }
}

}  // namespace
}  // namespace vellara::host

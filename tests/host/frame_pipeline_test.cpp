// The overlapped pipeline's mechanics on stand-in stages: the bounded queue, frames in order
// with every input's frame, memory bounded, every way the run can end seen by every stage
// (also while stages are blocked), and nothing held once it has ended.
#include "host/frame_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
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
template <typename Stages>
PipelineReport runWithin(const Stages& stages, std::chrono::seconds limit = 20s) {
    auto done = std::async(std::launch::async, [&] { return runPipeline(stages); });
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

}  // namespace
}  // namespace vellara::host

// The frame plan mapped onto forward reads: every output frame gets the picture of the frame
// the plan names for it, for inputs at the first input's rate, faster and slower ones, later
// starts (positioned at a key frame before), and the end or a failure of an input.
#include "host/input_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vellara::host {
namespace {

struct FakePicture {
    int64_t index;
    double time;
};

// An input of `frames` pictures at `rate`, with a key frame every `gop` frames, frame 0 at
// `start` on the reader's clock; reads fail from frame `failAt` on. Counts reads and seeks.
struct FakeInput {
    double rate = 30;
    int64_t frames = 60;
    int64_t gop = 12;
    double start = 0;
    int64_t failAt = -1;
    int64_t next = 0;
    int reads = 0, seeks = 0;
};

struct FakeSource {
    using Picture = FakePicture;
    FakeInput* in;
    ReadOutcome read(std::shared_ptr<const FakePicture>& out) {
        ++in->reads;
        if (in->failAt >= 0 && in->next >= in->failAt) return {ReadOutcome::Kind::Failed, -7};
        if (in->next >= in->frames) return {ReadOutcome::Kind::End, 0};
        out = std::make_shared<FakePicture>(FakePicture{in->next, in->start + in->next / in->rate});
        ++in->next;
        return {};
    }
    int32_t seek(double seconds) {
        ++in->seeks;
        const auto frame = static_cast<int64_t>((seconds - in->start) * in->rate + 1e-9);
        in->next = frame / in->gop * in->gop;  // the key frame at or before
        return 0;
    }
    static double timeOf(const FakePicture& p) { return p.time; }
};

TEST(InputCursor, EveryOutputFrameGetsThePlannedFrameOfEveryInput) {
    // Input 0 at 30 frames a second sets the time line; input 1 at 60 skips every second
    // picture, input 2 at 24 shows some pictures twice, input 3 starts 1.3 s in, positioned
    // at its key frame before, its frame 0 lying 0.25 s into the reader's clock (its sound
    // began first); with and without half rate.
    for (bool halfRate : {false, true}) {
        SCOPED_TRACE(halfRate ? "half rate" : "full rate");
        std::vector<FakeInput> inputs(4);
        inputs[1].rate = 60;
        inputs[1].frames = 120;
        inputs[2].rate = 24;
        inputs[2].frames = 48;
        inputs[3].start = 0.25;
        const std::vector<InputTiming> timing{
            {30, 2, 0}, {60, 2, 0}, {24, 2, 0}, {30, 2, 1.3}};
        const FramePlan plan(timing, halfRate);
        std::vector<InputCursor<FakeSource>> cursors;
        for (size_t i = 0; i < inputs.size(); ++i) {
            cursors.emplace_back(FakeSource{&inputs[i]}, inputs[i].rate);
            ASSERT_EQ(cursors[i].open().kind, ReadOutcome::Kind::Picture);
            EXPECT_DOUBLE_EQ(cursors[i].origin(), inputs[i].start);
            ASSERT_EQ(cursors[i].first(plan.frameFor(int32_t(i), 0)).kind, ReadOutcome::Kind::Picture);
        }
        EXPECT_EQ(inputs[3].seeks, 1);
        EXPECT_EQ(inputs[0].seeks, 0);
        const int64_t frames = plan.expectedOutputFrames();
        ASSERT_GT(frames, 0);
        for (int64_t j = 0; j < frames; ++j)
            for (int32_t i = 0; i < 4; ++i) {
                const int64_t want = plan.frameFor(i, j);
                std::shared_ptr<const FakePicture> got;
                ASSERT_EQ(cursors[i].pictureFor(want, plan.frameFor(i, j + 1) == want, got).kind,
                          ReadOutcome::Kind::Picture)
                    << "output frame " << j << ", input " << i;
                ASSERT_EQ(got->index, want) << "output frame " << j << ", input " << i;
            }
        // Each picture was read once: none twice for a repeated frame.
        EXPECT_EQ(inputs[2].reads, plan.frameFor(2, frames - 1) + 1);
        // The input that starts later read frame 0, then from its key frame (36) on.
        EXPECT_EQ(inputs[3].reads, 1 + plan.frameFor(3, frames - 1) - 36 + 1);
    }
}

TEST(InputCursor, ARepeatedFrameIsTheSamePictureAndOneNotKeptIsLetGo) {
    FakeInput in;
    InputCursor<FakeSource> cursor(FakeSource{&in}, in.rate);
    ASSERT_EQ(cursor.open().kind, ReadOutcome::Kind::Picture);
    ASSERT_EQ(cursor.first(0).kind, ReadOutcome::Kind::Picture);
    std::shared_ptr<const FakePicture> a, b, c;
    ASSERT_EQ(cursor.pictureFor(0, true, a).kind, ReadOutcome::Kind::Picture);
    ASSERT_EQ(cursor.pictureFor(0, false, b).kind, ReadOutcome::Kind::Picture);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(in.reads, 1);
    a.reset();
    EXPECT_EQ(b.use_count(), 1);  // the cursor no longer holds it
    ASSERT_EQ(cursor.pictureFor(3, false, c).kind, ReadOutcome::Kind::Picture);
    EXPECT_EQ(c->index, 3);
}

TEST(InputCursor, TheEndAndAFailureComeThroughWithTheirCodes) {
    struct Case { int64_t frames, failAt, first, asked; ReadOutcome::Kind kind; int32_t code; };
    constexpr Case kCases[] = {
        {10, -1, 0, 10, ReadOutcome::Kind::End, 0},     // runs into the end
        {10, -1, 0, 25, ReadOutcome::Kind::End, 0},     // skipping pictures past the end
        {10, -1, 12, -1, ReadOutcome::Kind::End, 0},    // starts beyond the end
        {30, 5, 0, 6, ReadOutcome::Kind::Failed, -7},   // fails while skipping
        {30, 5, 8, -1, ReadOutcome::Kind::Failed, -7},  // fails before the first frame
        {0, -1, 0, -1, ReadOutcome::Kind::End, 0},      // no picture at all
        {30, 0, 0, -1, ReadOutcome::Kind::Failed, -7},  // not even frame 0 decodes
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, asked " << c.asked);
        FakeInput in;
        in.frames = c.frames;
        in.failAt = c.failAt;
        in.gop = 100;
        InputCursor<FakeSource> cursor(FakeSource{&in}, in.rate);
        ReadOutcome first = cursor.open();
        if (first.kind == ReadOutcome::Kind::Picture) first = cursor.first(c.first);
        if (c.asked < 0) {
            EXPECT_EQ(first.kind, c.kind);
            EXPECT_EQ(first.code, c.code);
            continue;
        }
        ASSERT_EQ(first.kind, ReadOutcome::Kind::Picture);
        std::shared_ptr<const FakePicture> got;
        const ReadOutcome r = cursor.pictureFor(c.asked, false, got);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.code, c.code);
    }
}

}  // namespace
}  // namespace vellara::host

// Mid-stream read failures told apart from the end: the source reader, the frame readers and
// the sound extraction on frame-index files whose reading fails, ends early or is told to try
// again at a planned frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/extraction.h"
#include "audio/syncer.h"
#include "media/decode/frame_readers.h"
#include "media/platform/fault_injection.h"
#include "media/platform/read_retry.h"
#include "media/platform/source_reader.h"
#include "synth/frame_index_code.h"
#include "tests/media/media_test_support.h"

namespace vellara::media {
namespace {

using testing::freshDir;
using testing::MediaTest;
using testing::nv12Index;
using testing::smallVideo;
using testing::writeVideo;

constexpr int kFrames = 40;
constexpr MediaResult kIoError = fromErrno(EIO);
constexpr MediaResult kGaveUp = fromErrno(EAGAIN);

// How a reading of the whole file ends.
struct Reading {
    std::vector<int> indices;  // of the pictures delivered, in order
    MediaResult status = kOk;  // of the last read
    uint32_t flags = 0;        // of the last read
    int64_t timestamp = 0;     // of the last read
    uint32_t stream = 0;       // of the last read
};

Reading readToTheEnd(SourceReader& r) {
    Reading out;
    for (int k = 0; k < kFrames + 10; ++k) {
        std::shared_ptr<MediaSample> sample;
        out.status = r.readSample(kFirstVideoStream, 0, &out.stream, &out.flags, &out.timestamp, &sample);
        if (sample) out.indices.push_back(nv12Index(*sample, 64, 48, 64));
        if (failed(out.status) || (out.flags & (kEndOfStream | kReadError))) break;
    }
    return out;
}

std::vector<int> firstIndices(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) v[size_t(k)] = k;
    return v;
}

class ReadFaultTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        path_ = freshDir() + "/plain.mp4";
        synth::FrameIndexVideo v = smallVideo(kFrames);
        v.sound = synth::SoundTrack{};  // packets of two streams between the pictures
        writeVideo(path_, v);
    }
    std::unique_ptr<SourceReader> openNv12() {
        std::unique_ptr<SourceReader> r;
        EXPECT_EQ(createSourceReader(path_, {}, &r), kOk);
        if (r) {
            EXPECT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::NV12)), kOk);
        }
        return r;
    }
    std::string path_;
};

TEST_F(ReadFaultTest, AFailedReadIsAnErrorAtItsFrameAndTheEndOfDataIsTheEnd) {
    struct Case {
        const char* name;
        ReadFaults faults;
        int pictures;        // delivered before the reading stops
        MediaResult status;  // of the read that stops it
        bool end;            // it stops as the end (else as a failure)
    };
    const Case kCases[] = {
        {"no fault", {}, kFrames, kOk, true},
        {"fails at frame 12", {12, -1, -1, 0}, 12, kIoError, false},
        {"fails at frame 0", {0, -1, -1, 0}, 0, kIoError, false},
        {"fails just before the last frame", {kFrames - 1, -1, -1, 0}, kFrames - 1, kIoError, false},
        {"data ends before frame 12", {-1, 12, -1, 0}, 12, kOk, true},
        {"data ends before frame 0", {-1, 0, -1, 0}, 0, kOk, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedReadFaults faults(c.faults);
        auto r = openNv12();
        ASSERT_TRUE(r);
        const Reading got = readToTheEnd(*r);
        EXPECT_EQ(got.indices, firstIndices(c.pictures)) << "every picture before the fault, in order";
        EXPECT_EQ(got.status, c.status) << describe(got.status);
        EXPECT_EQ((got.flags & kEndOfStream) != 0, c.end);
        EXPECT_EQ((got.flags & kReadError) != 0, !c.end);
        if (!c.end) {
            // The failure names its stream and where it stopped: the time of the next frame.
            int64_t first = 0;
            ASSERT_EQ(r->getFirstSampleTime(kFirstVideoStream, &first), kOk);
            EXPECT_EQ(got.stream, 0u);
            if (c.pictures > 0) {
                EXPECT_NEAR(double(got.timestamp - first), c.pictures * 1e7 / 30, 2e4);
            }
            // And stays: a later read says the same, never the end.
            uint32_t flags = 0;
            std::shared_ptr<MediaSample> none;
            EXPECT_EQ(r->readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &none), c.status);
            EXPECT_EQ(flags & kEndOfStream, 0u);
            EXPECT_NE(flags & kReadError, 0u);
            EXPECT_EQ(none, nullptr);
            // The sound stream of the same file fails too, once its queued packets are out.
            MediaResult sound = kOk;
            uint32_t soundFlags = 0;
            ASSERT_EQ(r->setStreamSelection(kFirstAudioStream, true), kOk);
            ASSERT_EQ(r->setCurrentMediaType(kFirstAudioStream, pcmOutputType()), kOk);
            for (int k = 0; k < 2000 && succeeded(sound) && !(soundFlags & (kEndOfStream | kReadError)); ++k)
                sound = r->readSample(kFirstAudioStream, 0, nullptr, &soundFlags, nullptr, &none);
            EXPECT_EQ(sound, c.status);
            EXPECT_EQ(soundFlags & kEndOfStream, 0u);
        }
    }
}

TEST_F(ReadFaultTest, APositionAfterAFailureReadsAgain) {
    ScopedReadFaults faults({12, -1, -1, 0});
    auto r = openNv12();
    ASSERT_TRUE(r);
    ASSERT_EQ(readToTheEnd(*r).status, kIoError);
    setReadFaults({});
    ASSERT_EQ(r->setCurrentPosition(0), kOk);
    const Reading again = readToTheEnd(*r);
    EXPECT_EQ(again.indices, firstIndices(kFrames));
    EXPECT_EQ(again.status, kOk);
    EXPECT_NE(again.flags & kEndOfStream, 0u);
}

TEST_F(ReadFaultTest, TryAgainStormsAreRiddenOutUpToTheBoundThenFail) {
    struct Case {
        const char* name;
        int32_t answers;  // "try again" in a row before frame 5
        int pictures;
        MediaResult status;
        int64_t attempts;  // "try again" answers the reader took
    };
    const Case kCases[] = {
        {"one", 1, kFrames, kOk, 1},
        {"twenty", 20, kFrames, kOk, 20},
        {"as many as the bound", kMaxAgainInRow, kFrames, kOk, kMaxAgainInRow},
        {"one past the bound", kMaxAgainInRow + 1, 5, kGaveUp, kMaxAgainInRow + 1},
        {"endless", 1'000'000, 5, kGaveUp, kMaxAgainInRow + 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedReadFaults faults({-1, -1, 5, c.answers});
        const int64_t before = againAnswersGiven();
        auto r = openNv12();
        ASSERT_TRUE(r);
        const Reading got = readToTheEnd(*r);
        EXPECT_EQ(got.indices, firstIndices(c.pictures)) << "no picture lost";
        EXPECT_EQ(got.status, c.status) << describe(got.status);
        EXPECT_EQ(againAnswersGiven() - before, c.attempts) << "the attempts are bounded";
    }
}

TEST(ReadRetry, EveryAttemptWaitsAndTheWaitsAreBounded) {
    struct Case { int answer; int64_t micros; };
    const Case kCases[] = {{0, 50}, {1, 100}, {2, 200}, {6, 3200}, {7, 5000}, {50, 5000},
                           {-3, 50}, {1 << 30, 5000}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(againWaitMicros(c.answer), c.micros);
    }
    int64_t total = 0;
    for (int k = 0; k < kMaxAgainInRow; ++k) {
        ASSERT_GT(againWaitMicros(k), 0) << "no attempt follows another at once";
        if (k > 0) {
            ASSERT_GE(againWaitMicros(k), againWaitMicros(k - 1));
        }
        total += againWaitMicros(k);
    }
    // Long enough for a slow disk or server to come back; short enough not to look hung.
    EXPECT_GT(total, 100'000);
    EXPECT_LT(total, 1'000'000);
}

// The frame readers: 1 for a picture, 0 for the end, the failure's negative code for a read
// that failed, at the planned frame.
TEST_F(ReadFaultTest, FrameReadersGiveTheFailureNotTheEnd) {
    namespace d = vellara::decode;
    struct Case {
        const char* name;
        ReadFaults faults;
        int pictures;
        int32_t last;
    };
    const Case kCases[] = {
        {"no fault", {}, kFrames, 0},
        {"fails at frame 17", {17, -1, -1, 0}, 17, kIoError},
        {"data ends before frame 17", {-1, 17, -1, 0}, 17, 0},
        {"a storm of 30 before frame 3", {-1, -1, 3, 30}, kFrames, 0},
        {"an endless storm before frame 3", {-1, -1, 3, 1'000'000}, 3, kGaveUp},
    };
    const std::u16string path(path_.begin(), path_.end());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedReadFaults faults(c.faults);
        d::FrameReaderPool readers;
        readers.initFrameReaders(1);
        ASSERT_EQ(readers.openFrameReader(path.c_str(), 0), 0);
        std::vector<int> indices;
        int32_t result = 1;
        for (int k = 0; k < kFrames + 10 && result == 1; ++k) {
            std::shared_ptr<Picture420> p;
            result = readers.readPicture(0, &p, nullptr);
            if (result == 1) {
                indices.push_back(synth::readFrameIndex(p->plane(0), p->stride(0), p->width(), p->height()));
            } else {
                EXPECT_EQ(p, nullptr);
            }
        }
        EXPECT_EQ(indices, firstIndices(c.pictures));
        EXPECT_EQ(result, c.last) << describe(result);
        readers.deleteFrameReaders();
    }
}

// The sound extraction keeps what it read and says that the reading failed, where the end of
// a short sound says nothing.
TEST_F(ReadFaultTest, SoundExtractionReportsAFailureAndNotTheEnd) {
    struct Case {
        const char* name;
        ReadFaults faults;
        MediaResult failure;
    };
    const Case kCases[] = {
        {"no fault", {}, kOk},
        {"fails at frame 20", {20, -1, -1, 0}, kIoError},
        {"data ends before frame 20", {-1, 20, -1, 0}, kOk},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedReadFaults faults(c.faults);
        audio::Syncer syncer;
        syncer.count = 1;
        syncer.inputPaths = {std::u16string(path_.begin(), path_.end())};
        const audio::Extraction e = audio::extractSounds(syncer, 10.0f);
        ASSERT_EQ(e.readFailures.size(), 1u);
        EXPECT_EQ(e.readFailures[0], c.failure) << describe(e.readFailures[0]);
        ASSERT_NE(e.buffers[0], nullptr) << "the sound before the fault is kept";
        if (c.faults.failAtVideoPacket >= 0 || c.faults.endAtVideoPacket >= 0) {
            EXPECT_LT(e.buffers[0]->secondsHeld(), 0.9f);
        } else {
            EXPECT_GT(e.buffers[0]->secondsHeld(), 1.2f);
        }
    }
}

}  // namespace
}  // namespace vellara::media

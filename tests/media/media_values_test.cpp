// The layer's plain values: result codes and their mapping from libav, UTF-16 paths,
// buffers and samples, the NV12 layouts, PCM type completion.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

#include "media/platform/media_result.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"
#include "media/platform/reader_core.h"
#include "media/platform/utf16_path.h"

namespace vellara::media {
namespace {

// Checks the value-level helpers, which work without a started platform. A test feeds a table of
// inputs, or an object it has just made, to a helper and compares the result with literals, so a
// change in rounding, alignment or error mapping shows as one differing row, which SCOPED_TRACE
// names. The tests share no state and may run in any order. The path conversion is also run
// backwards, so that a mistake in one direction cannot hide behind the other.
TEST(MediaResult, LibavErrorsMapToLayerCodes) {
    struct Case {
        int averror;
        MediaResult expected;
    };
    // Zero and positive values both count as success, since libav calls may return a count: 5 maps
    // to kOk as 0 does. ENOENT and EACCES keep their errno through fromErrno, while ENOMEM and
    // EINVAL have named codes.
    const Case cases[] = {
        {0, kOk},
        {5, kOk},
        {AVERROR_EOF, kEndOfData},
        {AVERROR_INVALIDDATA, kInvalidData},
        {AVERROR_DECODER_NOT_FOUND, kCodecNotFound},
        {AVERROR_DEMUXER_NOT_FOUND, kUnsupportedFormat},
        {AVERROR_PROTOCOL_NOT_FOUND, kProtocolNotAllowed},
        {AVERROR(ENOMEM), kOutOfMemory},
        {AVERROR(EINVAL), kInvalidArgument},
        {AVERROR(ENOENT), fromErrno(ENOENT)},
        {AVERROR(EACCES), fromErrno(EACCES)},
        {AVERROR_BUG, kFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.averror);
        EXPECT_EQ(fromAvError(c.averror), c.expected);
    }
}

TEST(MediaResult, FailuresAreNegativeAndPrintAsEightHexDigits) {
    const MediaResult codes[] = {kFail, kInvalidPath, kTypeNotSupported, kRefused, fromErrno(ENOENT)};
    for (MediaResult r : codes) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(failed(r));
        char hex[16];
        // A negative code has its top bit set, so its unsigned form fills eight hex digits without
        // any padding in the format.
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(r));
        EXPECT_EQ(std::string(hex).size(), 8u);
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(describe(r).rfind(std::string("0x") + hex + " (", 0), 0u) << describe(r);
    }
    EXPECT_TRUE(succeeded(kOk));
    // kFalse is a success too: succeeded() alone does not tell it from kOk.
    EXPECT_TRUE(succeeded(kFalse));
    EXPECT_TRUE(isErrnoCode(fromErrno(ENOENT)));
    EXPECT_FALSE(isErrnoCode(kInvalidData));
    EXPECT_NE(describe(fromErrno(ENOENT)).find("No such file"), std::string::npos);
}

TEST(Utf16Path, ConvertsWellFormedAndRefusesLoneSurrogates) {
    struct Case {
        const char16_t* in;
        bool ok;
        const char* out;
    };
    // The accepted rows cover UTF-8 forms of one to four bytes: U+00E9 becomes c3 a9, and U+1F3A5,
    // a surrogate pair in UTF-16, becomes f0 9f 8e a5.
    const Case cases[] = {
        {u"/tmp/clip.mp4", true, "/tmp/clip.mp4"},
        {u"/tmp/caf\u00e9.mkv", true, "/tmp/caf\xc3\xa9.mkv"},
        {u"/tmp/\u6f22\u5b57", true, "/tmp/\xe6\xbc\xa2\xe5\xad\x97"},
        {u"/tmp/\U0001F3A5.mov", true, "/tmp/\xf0\x9f\x8e\xa5.mov"},
        {u"", true, ""},
        {u"/tmp/\xd800.mp4", false, nullptr},         // high surrogate, then a plain unit
        {u"/tmp/\xdc00.mp4", false, nullptr},         // low surrogate alone
        {u"/tmp/end\xd83c", false, nullptr},          // high surrogate at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out ? c.out : "ill-formed");
        const auto got = utf16ToUtf8(c.in);
        // Fatal on mismatch, because the value is dereferenced below.
        ASSERT_EQ(got.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*got, c.out);
            const auto back = utf8ToUtf16(*got);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, std::u16string(c.in));
        }
    }
    // A null path gives no value, whereas the empty path above gives an empty string.
    EXPECT_FALSE(utf16ToUtf8(static_cast<const char16_t*>(nullptr)).has_value());
}

TEST(Utf16Path, RefusesIllFormedUtf8) {
    // In order: a lead byte with nothing after it, an overlong '/', an encoded surrogate (U+D800),
    // a code point past U+10FFFF, and a continuation byte without a lead.
    const char* bad[] = {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"};
    for (const char* s : bad) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(utf8ToUtf16(s).has_value());
    }
}

TEST(MediaBuffer, LockPairsWithUnlockAndLengthStaysWithinCapacity) {
    auto b = MediaBuffer::create(100);
    EXPECT_EQ(b->maxLength(), 100u);
    EXPECT_EQ(b->currentLength(), 0u);
    EXPECT_EQ(b->setCurrentLength(101), kInvalidArgument);
    EXPECT_EQ(b->setCurrentLength(60), kOk);
    uint8_t* data = nullptr;
    size_t max = 0, cur = 0;
    // Must come before the lock: it shows that an unlock without a lock is refused.
    EXPECT_EQ(b->unlock(), kInvalidRequest);
    ASSERT_EQ(b->lock(&data, &max, &cur), kOk);
    EXPECT_EQ(data, b->data());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
    EXPECT_EQ(max, 100u);
    EXPECT_EQ(cur, 60u);
    // A second lock is refused while the first is held, and the one unlock below still succeeds.
    EXPECT_EQ(b->lock(nullptr, nullptr, nullptr), kInvalidRequest);
    EXPECT_EQ(b->unlock(), kOk);
}

TEST(MediaSample, ContiguousBufferNeedsABuffer) {
    auto s = MediaSample::create();
    std::shared_ptr<MediaBuffer> out;
    EXPECT_EQ(s->convertToContiguousBuffer(&out), kInvalidRequest);
    auto b = MediaBuffer::create(8);
    b->setCurrentLength(8);
    s->addBuffer(b);
    s->setTime(-25'000'000);
    s->setDuration(333'333);
    ASSERT_EQ(s->convertToContiguousBuffer(&out), kOk);
    // With a single buffer the sample hands out that same buffer, not a copy.
    EXPECT_EQ(out, b);
    EXPECT_EQ(s->totalLength(), 8u);
    EXPECT_EQ(s->time(), -25'000'000);
    s->removeAllBuffers();
    EXPECT_EQ(s->bufferCount(), 0u);
}

TEST(MediaTime, SecondsBecomeHundredNanosecondsTruncated) {
    struct Case {
        float seconds;
        int64_t hns;
    };
    // Truncation drops the fraction: 1/30 s is 333,333.3 units of 100 ns and gives 333,333.
    const Case cases[] = {
        {0.0f, 0}, {1.0f, 10'000'000}, {2.5f, 25'000'000},
        {0.1f, 1'000'000},  // 0.1f is 0.100000001490116..., truncated
        {1.0f / 30.0f, 333'333}, {-0.5f, -5'000'000},
        // Beyond what 64 bits of 100 ns hold: the nearest end, never a wrap to the other.
        {1.0e13f, INT64_MAX}, {3.0e38f, INT64_MAX}, {INFINITY, INT64_MAX},
        {-1.0e13f, INT64_MIN}, {-INFINITY, INT64_MIN},
        // Not a time at all: the start.
        {NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(secondsToHns(c.seconds), c.hns);
    }
}

TEST(Nv12Layout, TightForEvenSizesPaddedForOddOnes) {
    struct Case {
        uint32_t w, h;
        bool force;
        uint32_t pitch, planeHeight;
        size_t length;
    };
    // Length is pitch times plane height times 3/2. Padding rounds both sides up to a multiple of
    // 16, so 33x17 becomes 48x32 and takes 2304 bytes. One odd side is enough (34x17), and force
    // pads even sizes: 1080 rows become 1088, while a width of 1920 already fits.
    const Case cases[] = {
        {1280, 720, false, 1280, 720, 1'382'400},
        {1920, 1080, false, 1920, 1080, 3'110'400},
        {1920, 1080, true, 1920, 1088, 3'133'440},
        {64, 48, false, 64, 48, 4608},
        {33, 17, false, 48, 32, 2304},
        {34, 17, false, 48, 32, 2304},
        {40, 24, true, 48, 32, 2304},
        {2, 2, false, 2, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Nv12Layout l = nv12LayoutFor(c.w, c.h, c.force);
        EXPECT_EQ(l.pitch, c.pitch);
        EXPECT_EQ(l.planeHeight, c.planeHeight);
        EXPECT_EQ(l.length(), c.length);
    }
}

TEST(MediaType, PcmCompletionAndEquality) {
    // One 16-bit channel makes blocks of 2 bytes, 16,000 bytes a second at 8000 Hz; two channels
    // at 48,000 Hz make 4 x 48,000 = 192,000.
    MediaType t = pcmOutputType(8000, 1);
    completePcmType(t);
    EXPECT_EQ(t.bitsPerSample, 16u);
    EXPECT_EQ(t.blockAlignment, 2u);
    EXPECT_EQ(t.avgBytesPerSecond, 16000u);
    MediaType s = pcmOutputType(48000, 2);
    completePcmType(s);
    EXPECT_EQ(s.avgBytesPerSecond, 192000u);
    EXPECT_NE(s, t);
    MediaType u = s;
    EXPECT_EQ(u, s);
    // userData takes part in equality, so types that agree in rate and channels can still differ.
    u.userData = {1, 2};
    EXPECT_NE(u, s);
}

}  // namespace
}  // namespace vellara::media

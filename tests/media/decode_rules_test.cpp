// The pure rules of decoding: the NV12 layout guess, the seek corrections, the draw matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "media/decode/draw_matrices.h"
#include "media/decode/plane_layout.h"
#include "media/decode/seek_rules.h"

namespace vellara::decode {
namespace {

// The guess has just the buffer length and picture size to go on. For 1920x1080, 1920 * 1080 * 3 /
// 2 = 3110400 bytes means tight rows, while the longer 3133440 matches both sides rounded up to
// 16, giving 1088 rows and chroma at 1920 * 1088 = 2088960.
TEST(PlaneLayout, LengthTellsTightFromPadded) {
    struct Case {
        const char* name;
        size_t length;
        uint32_t w, h;
        uint32_t pitch, planeHeight;
        size_t chromaOffset;
    };
    const Case cases[] = {
        {"1080p padded to 1088 rows", 3'133'440, 1920, 1080, 1920, 1088, 2'088'960},
        {"1080p tight", 3'110'400, 1920, 1080, 1920, 1080, 2'073'600},
        {"720p tight", 1'382'400, 1280, 720, 1280, 720, 921'600},
        {"odd size padded both ways", 48 * 32 * 3 / 2, 33, 17, 48, 32, 48 * 32},
        {"one byte more than tight", 4609, 64, 48, 64, 48, 64 * 48},  // 64, 48 are multiples of 16
        {"40x24 padded", 48 * 32 * 3 / 2, 40, 24, 48, 32, 48 * 32},
        {"half a byte short truncates to tight", 13, 3, 3, 3, 3, 9},  // 13 - 13.5 = -0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaneLayout l = guessPlaneLayout(c.length, c.w, c.h);
        EXPECT_EQ(l.rowPitch, c.pitch);
        EXPECT_EQ(l.planeHeight, c.planeHeight);
        EXPECT_EQ(l.chromaOffset(), c.chromaOffset);
    }
}

// The last chroma row is read to its last pair and not to the end of its stride. For 33x17 with a
// pitch of 48, chroma is 16 pairs by 8 rows: 48 * 32 bytes of luma, 7 full strides, then 32 bytes,
// 1904 in total.
TEST(PlaneLayout, UploadReadsStayWithinEitherLayout) {
    struct Case {
        uint32_t w, h, pitch, planeHeight;
        size_t expected;
    };
    const Case cases[] = {
        {64, 48, 64, 48, 64 * 48 * 3 / 2},                        // tight: the whole buffer
        {1920, 1080, 1920, 1088, 1920 * 1088 + 539 * 1920 + 1920},  // padded: up to the last chroma row
        {33, 17, 48, 32, 48 * 32 + 7 * 48 + 32},
        {1, 1, 16, 16, 1},  // no chroma texels at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const size_t n = bytesReadByUpload({c.pitch, c.planeHeight}, c.w, c.h);
        EXPECT_EQ(n, c.expected);
        // Independent of the exact figure, the read may not pass the end of a buffer holding both
        // planes at full pitch: 1904 against 2304 bytes for the 33x17 case.
        EXPECT_LE(n, size_t(c.pitch) * c.planeHeight * 3 / 2);
    }
}

TEST(PlaneLayout, StatedPlanesAreCheckedAgainstWhatTheUploadReads) {
    using C = UploadCheck;
    struct Case {
        const char* name;
        // Given as luma offset, chroma offset, luma stride, chroma stride. Strides are signed, so
        // a bottom-up picture can be expressed and refused.
        Nv12Planes planes;
        size_t length;
        uint32_t w, h;
        UploadCheck expected;
    };
    // Lengths in the fitting cases with separate planes or odd sizes stop exactly at the last byte
    // read, so a check that demanded whole final strides would fail them. The stride cases have
    // ample length instead, so a short buffer cannot be the reason for refusal. The offset near
    // SIZE_MAX catches a sum that wraps round to a small number.
    const Case cases[] = {
        // The layouts the reader delivers, and one the length would not tell.
        {"tight", {0, 64 * 48, 64, 64}, 64 * 48 * 3 / 2, 64, 48, C::Fits},
        {"padded to 16", {0, 48 * 32, 48, 48}, 48 * 32 * 3 / 2, 40, 24, C::Fits},
        {"rows at 64 bytes", {0, 64 * 24, 64, 64}, 64 * 24 * 3 / 2, 40, 24, C::Fits},
        {"planes apart, strides of their own", {16, 4096, 40, 128}, 4096 + 11 * 128 + 40, 40, 24, C::Fits},
        {"odd size, last chroma row read to its pairs' end", {0, 48 * 17, 48, 48}, 48 * 17 + 7 * 48 + 32, 33, 17, C::Fits},
        {"no chroma texels at all", {0, 0, 1, 0}, 1, 1, 1, C::Fits},
        // Short buffers: one byte short of the last luma row, or of the last chroma pair.
        {"luma row cut", {0, 0, 64, 64}, 64 * 47 + 63, 64, 48, C::ShortBuffer},
        {"chroma pair cut", {0, 64 * 48, 64, 64}, 64 * 48 * 3 / 2 - 1, 64, 48, C::ShortBuffer},
        {"half the bytes", {0, 64 * 48, 64, 64}, 64 * 48 * 3 / 4, 64, 48, C::ShortBuffer},
        {"chroma offset past the end", {0, 100000, 64, 64}, 64 * 48 * 3 / 2, 64, 48, C::ShortBuffer},
        {"offsets near the top of size_t", {0, SIZE_MAX - 8, 64, 64}, 64 * 48 * 3 / 2, 64, 48, C::ShortBuffer},
        // Strides GL cannot take.
        {"luma rows shorter than the picture", {0, 63 * 48, 63, 64}, 64 * 48 * 3, 64, 48, C::UnusableStrides},
        {"chroma rows shorter than the picture", {0, 64 * 48, 64, 62}, 64 * 48 * 3, 64, 48, C::UnusableStrides},
        {"an odd chroma stride", {0, 64 * 48, 64, 65}, 64 * 48 * 3, 64, 48, C::UnusableStrides},
        {"bottom up", {0, 64 * 48, -64, -64}, 64 * 48 * 3, 64, 48, C::UnusableStrides},
        {"a stride GL's row length cannot hold", {0, 64, int64_t(1) << 31, 64}, SIZE_MAX, 64, 48,
         C::UnusableStrides},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkNv12Upload(c.planes, c.length, c.w, c.h), c.expected);
    }
}

// With f the first frame's time, d the frame duration and t the time sought, a frame a third of d
// away is accepted. A whole frame or more after t calls for positioning again, since reading on
// would move further away; a whole frame or more before t is closed by reading forward.
TEST(SeekRules, FirstFrameDecidesTheCorrection) {
    constexpr float d = 1.0f / 30.0f;
    struct Case {
        const char* name;
        float f, t;
        SeekStep step;
    };
    const Case cases[] = {
        {"key frame exactly at t", 1.0f, 1.0f, SeekStep::AtFrame},
        {"key frame a third of a frame before t", 1.0f, 1.0f + d / 3, SeekStep::AtFrame},
        {"key frame two frames after t", 1.0f + 2 * d, 1.0f, SeekStep::PositionAgain},
        {"key frame one frame after t", 1.0f + d, 1.0f, SeekStep::PositionAgain},
        {"first frame far after a negative t", 0.0f, -1.0f, SeekStep::PositionAgain},
        {"key frame many frames before t", 1.0f, 1.5f, SeekStep::ReadForward},
        {"key frame one frame before t", 1.0f, 1.0f + d, SeekStep::ReadForward},
        {"frame 0 for t = 0", 0.0f, 0.0f, SeekStep::AtFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(seekStepAfterFirstFrame(c.f, d, c.t), c.step);
    }
}

// A negative g stands for no frame, and must stop the reading or the loop would have no end.
// Otherwise reading goes on until a frame lies less than half a duration before t, or at or past
// it. With d = 0.04 and t = 1.02, the frame at 1.00 continues and the one at 1.04 stops.
TEST(SeekRules, ForwardReadingStopsAtTheFrameNearestTOrWhenNothingComes) {
    constexpr float d = 0.04f;  // 25 frames a second
    struct Case {
        const char* name;
        float g, t;
        bool stops;
    };
    const Case cases[] = {
        {"no frame came", -1.0f, 2.0f, true},
        {"frame well before t", 1.0f, 2.0f, false},
        {"frame within half a frame before t", 2.0f - 0.3f * d, 2.0f, true},
        {"frame at t", 2.0f, 2.0f, true},
        {"frame half a frame before t goes on", 1.98f, 2.0f + 0.5f * d - 0.02f, false},
        // t exactly between two frames: the earlier one is not within half a frame either
        // way, the later one stops the reading.
        {"t between frames, earlier frame", 1.0f, 1.0f + 0.5f * d, false},
        {"t between frames, later frame", 1.0f + d, 1.0f + 0.5f * d, true},
        {"frame past t (a variable rate jumped)", 3.0f, 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forwardReadStops(c.g, d, c.t), c.stops);
    }
}

// Applies column-major m to (x, y, 0, 1).
std::array<float, 2> apply(const std::array<float, 16>& m, float x, float y) {
    // With z = 0 and w = 1 the third column drops out, and m[12] and m[13] are added as a plain
    // shift.
    return {m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
}

// The cases amount to x' = cos * x - sin * y and y' = -sin * x - cos * y. A quarter turn takes
// (-1, -1) to (1, 1): the sine terms alone remain, each giving 1.
TEST(DrawMatrices, RotationMirrorsYAndTurnsClockwise) {
    struct Case {
        const char* name;
        double angle;
        float x, y, ex, ey;
    };
    constexpr double kHalfPi = 1.5707963267948966;
    const Case cases[] = {
        // At angle 0 texture row 0 (quad y = -1) lands at the top (clip y = +1).
        {"upright, bottom-left corner to top-left", 0.0, -1, -1, -1, 1},
        {"upright, top-right corner to bottom-right", 0.0, 1, 1, 1, -1},
        // Turned a quarter clockwise, the picture's top edge (quad y = -1) lies on the right.
        {"quarter turn, picture top-left to top-right", kHalfPi, -1, -1, 1, 1},
        {"quarter turn, picture top-right to bottom-right", kHalfPi, 1, -1, 1, -1},
        {"half turn, picture top-left to bottom-right", 2 * kHalfPi, -1, -1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = apply(drawRotation(c.angle), c.x, c.y);
        // A tolerance is needed because the cosine of a rounded quarter turn is tiny but not
        // exactly zero.
        EXPECT_NEAR(p[0], c.ex, 1e-6);
        EXPECT_NEAR(p[1], c.ey, 1e-6);
    }
    // An angle off the quarter turns gives sine and cosine different non-zero sizes, so a swapped
    // entry shows. The entries m[10] and m[15] are checked directly because apply() never reads
    // them.
    const auto m = drawRotation(0.3);
    EXPECT_FLOAT_EQ(m[0], static_cast<float>(std::cos(0.3)));
    EXPECT_FLOAT_EQ(m[1], -static_cast<float>(std::sin(0.3)));
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[15], 1.0f);
}

// Maps -1..1 to 0..1 on both axes, x * 0.5 + 0.5, without a flip: the mirroring in y belongs to
// drawRotation, and doing it here as well would cancel it.
TEST(DrawMatrices, CornersMapToTextureCorners) {
    const auto mm = drawTexCoordMatrix();
    struct Case {
        float x, y, s, t;
    };
    // The corner (1, -1) goes to (1, 0), which tells s from t; the other three points have equal
    // coordinates and would pass even with the axes swapped.
    const Case cases[] = {{-1, -1, 0, 0}, {1, 1, 1, 1}, {1, -1, 1, 0}, {0, 0, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // uv = (mm * (x, y, 1)).xy, as the vertex text computes it (w = 1 for the quad).
        EXPECT_FLOAT_EQ(mm[0] * c.x + mm[3] * c.y + mm[6], c.s);
        EXPECT_FLOAT_EQ(mm[1] * c.x + mm[4] * c.y + mm[7], c.t);
    }
}

}  // namespace
}  // namespace vellara::decode

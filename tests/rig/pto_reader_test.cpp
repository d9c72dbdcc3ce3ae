// The .pto reader on small project files written into the test's own directory.
#include "rig/pto_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "rig/camera_record.h"
#include "rig/load_result.h"
#include "rig/rig_store.h"
#include "tests/rig/rig_fixtures.h"
#include "tests/support/test_rig.h"

namespace vellara {
namespace {

using vellara::testing::withCrLf;
using vellara::testing::writeProject;

double deg(double d) { return d * pi / 180.0; }

// Every test goes through read, which writes the bytes to a file and loads it into the one rig
// that testRig() returns. Loops call read repeatedly without releasing, so each load has to
// replace what the previous case left; TearDown releases the rig before the next test.
class PtoReader : public ::testing::Test {
protected:
    void TearDown() override { releaseRig(testRig()); }

    int32_t read(const std::string& bytes, int32_t count) {
        return readPtoProject(testRig(), writeProject("rig.pto", bytes).c_str(), count);
    }
};

// An image line as a stitching tool writes it, with the tokens this reader ignores.
std::string imageLine(const std::string& size, const std::string& fov, const std::string& angles,
                      const std::string& lens, const std::string& format = "f3") {
    // Several ignored tokens contain the letters the reader looks for: Er1 and Eb1 stand before
    // the real r and b. A match inside a token would give roll 1 instead of 0.5 in the first image
    // below. The closing line feed matters too, since an unterminated image line is not counted.
    return "i " + size + " " + format + " " + fov +
           " Ra0 Rb0 Rc0 Rd0 Re0 Eev0 Er1 Eb1 " + angles +
           " TrX0 TrY0 TrZ0 Tpy0 Tpp0 j0 " + lens +
           " g0 t0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0  Vm5 n\"cam.mp4\"\n";
}

// The p line carries f, w, h and v tokens like an image line, and the m line has an i0 in its
// middle. Neither begins with a lower-case i, so neither may add to the image count.
const char kPreamble[] =
    "# project file written by a stitching tool\n"
    "#project_version 2\n"
    "p f2 w8000 h4000 v360  E0 R0 n\"TIFF_m c:LZW\"\n"
    "m g1 i0 f0 m2 p0.00784314\n"
    "\n# image lines\n";

const char kTrailer[] =
    "\n# specify variables that should be optimized\n"
    "v y1 p1 r1\nv\n"
    "k i0 c0 p\"1 2 3 4\"\n"
    "c n0 N1 x1520.5 y860.25 X402.75 Y877 t0\n"
    "I w1 h1 f3 v1 y1\n"  // upper-case I is not an image line
    "#optimize_reference_image 0\n";

TEST_F(PtoReader, ReadsAndCentresEveryImage) {
    // Later images use "=n" to copy a field from image n, and references can chain: image 3 takes
    // b from image 1, which took it from image 0, so it ends as -0.02.
    const std::string text = std::string(kPreamble) +
        imageLine("w1920 h1080", "v120", "r0.5 p-1.5 y0", "a0.01 b-0.02 c0.005 d10 e-5", "f2") +
        imageLine("w1080 h1920", "v=0", "r-0.5 p2 y90", "a=0 b=0 c=0 d=0 e3") +
        imageLine("w1920 h1080", "v=1", "r0 p0 y-90", "a0 b0 c0 d0 e0") +
        imageLine("w1920 h1920", "v200", "r0 p20 y180", "a=0 b=1 c=2 d=1 e=1") + kTrailer;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case kCases[] = {{"line feeds", text}, {"CR LF", withCrLf(text)}};
    // s120 is two divided by 120° in radians, about 0.955, so that 60° off axis (1.047 radians)
    // lands at one unit.
    const double aspect = 1920.0 / 1080.0, s120 = 360.0 / (120 * pi);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read(c.bytes, 4), kLoaded);
        ASSERT_EQ(testRig().cameraCount, 4);
        // A format 2 landscape image is centred like a full-frame one.
        const CameraRecord& land = testRig().cameras[0];
        EXPECT_EQ(land.centerU, 0.5);
        EXPECT_EQ(land.centerV, 0.5);
        // One unit is half the short side. For 1920x1080 that is 540 pixels, or 540 / 1920 =
        // 0.28125 of the width, and exactly half of the height.
        EXPECT_EQ(land.scaleU, 0.28125);
        EXPECT_EQ(land.scaleV, -0.5);
        // The squared distance from the centre to a corner, in half short sides: 1 + 1.778² is
        // about 4.16.
        EXPECT_DOUBLE_EQ(land.maxRadiusSq, 1 + aspect * aspect);
        // The field of view spans the width, whose half is 1.778 units on a landscape image, so
        // the scale grows by the aspect. In the portrait image below the width is the short side
        // and the scale stays as it is.
        EXPECT_DOUBLE_EQ(land.angleScale, aspect * s120);
        EXPECT_DOUBLE_EQ(land.yaw, 0);
        EXPECT_DOUBLE_EQ(land.pitch, deg(-1.5));
        EXPECT_DOUBLE_EQ(land.roll, deg(0.5));
        EXPECT_EQ(land.shiftX, 10);
        EXPECT_EQ(land.shiftY, -5);
        // Portrait: the copied angleScale is image 0's before its aspect was applied.
        const CameraRecord& port = testRig().cameras[1];
        EXPECT_EQ(port.scaleU, 0.5);
        EXPECT_DOUBLE_EQ(port.scaleV, -0.28125);
        EXPECT_DOUBLE_EQ(port.angleScale, s120);
        EXPECT_DOUBLE_EQ(port.maxRadiusSq, 1 + aspect * aspect);
        EXPECT_EQ(port.lensA, 0.01);
        EXPECT_EQ(port.lensB, -0.02);
        EXPECT_EQ(port.lensC, 0.005);
        EXPECT_EQ(port.lensTable[1023], land.lensTable[1023]);
        EXPECT_EQ(port.shiftX, 10);
        EXPECT_EQ(port.shiftY, 3);
        // A landscape copy of a portrait image's value is multiplied once, by its own aspect.
        EXPECT_DOUBLE_EQ(testRig().cameras[2].angleScale, aspect * s120);
        // References to different images per field; pitch exactly 20° is accepted.
        const CameraRecord& sq = testRig().cameras[3];
        EXPECT_DOUBLE_EQ(sq.pitch, deg(20));
        EXPECT_EQ(sq.lensA, 0.01);
        EXPECT_EQ(sq.lensB, -0.02);
        // c=2 takes image 2's own c0, not the 0.005 of images 0 and 1, which shows that each field
        // follows its own reference.
        EXPECT_EQ(sq.lensC, 0);
        EXPECT_EQ(sq.shiftX, 10);
        EXPECT_EQ(sq.shiftY, 3);
        EXPECT_EQ(sq.maxRadiusSq, 2.0);
        EXPECT_DOUBLE_EQ(sq.angleScale, 360.0 / (200 * pi));
    }
}

TEST_F(PtoReader, CountsOnlyTerminatedImageLines) {
    const std::string one = imageLine("w64 h64", "v90", "r0 p0 y0", "a0 b0 c0 d0 e0");
    std::string unterminated = one;
    unterminated.pop_back();
    // An image line of exactly one buffer's worth of text, ended by CR LF, is read whole.
    std::string fullBuffer = unterminated;
    // Padding with spaces adds no token, so the line still parses as the same image. The CR LF
    // added in the table must not count towards the 4095 characters.
    fullBuffer.resize(4095, ' ');
    struct Case {
        const char* what;
        std::string bytes;
        int32_t count, result;
    };
    // The same bytes, one + unterminated, appear with two counts. They hold two image lines but
    // one line feed, so count 2 is refused and count 1 loads.
    const Case kCases[] = {
        {"two lines", one + one, 2, kLoaded},
        {"last line without a line feed", one + unterminated, 2, kWrongImageCount},
        {"last line without a line feed, counted without it", one + unterminated, 1, kLoaded},
        {"only an unterminated line", unterminated, 0, kLoaded},
        {"no image lines", kPreamble, 0, kLoaded},
        {"negative count", "", -3, kWrongImageCount},
        {"image line of 4095 characters and CR LF", fullBuffer + "\r\n" + one, 2, kLoaded},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.bytes, c.count), c.result);
    }
}

TEST_F(PtoReader, RefusedImages) {
    const std::string first = imageLine("w64 h48", "v90", "r1 p2 y3", "a0.1 b0 c0 d0 e0");
    struct Case {
        const char* what;
        std::string second;
        int32_t result;
    };
    // The line under test is image 1 of three, so a=1 points to itself and b=2 to the image after
    // it. 99999999999 does not fit in 32 bits and must still be refused, not wrapped into a valid
    // index.
    const Case kCases[] = {
        {"pitch beyond 20", imageLine("w64 h64", "v90", "r1 p20.5 y30", "a0 b0 c0 d0 e0"),
         kPitchTooLarge},
        {"pitch beyond -20", imageLine("w64 h64", "v90", "r1 p-21 y30", "a0 b0 c0 d0 e0"),
         kPitchTooLarge},
        {"format 4", imageLine("w64 h64", "v90", "r1 p0 y30", "a0 b0 c0 d0 e0", "f4"), kBadImage},
        {"format 0", imageLine("w64 h64", "v90", "r1 p0 y30", "a0 b0 c0 d0 e0", "f0"), kBadImage},
        {"reference to itself", imageLine("w64 h64", "v90", "r1 p0 y30", "a=1 b0 c0 d0 e0"),
         kBadImage},
        {"reference to a later image", imageLine("w64 h64", "v90", "r1 p0 y30", "a0 b=2 c0 d0 e0"),
         kBadImage},
        {"negative reference", imageLine("w64 h64", "v90", "r1 p0 y30", "a0 b0 c=-1 d0 e0"),
         kBadImage},
        {"reference past the count", imageLine("w64 h64", "v=99", "r1 p0 y30", "a0 b0 c0 d0 e0"),
         kBadImage},
        {"reference far past the count",
         imageLine("w64 h64", "v90", "r1 p0 y30", "a0 b0 c0 d=99999999999 e0"), kBadImage},
        {"no width", "i h64 f3 v90 y1\n", kBadImage},
        {"no field of view", "i w64 h64 f3 y1\n", kBadImage},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The count of 3 matches the file, so the result comes from the middle line and not from
        // the count check.
        ASSERT_EQ(read(first + c.second + first, 3), c.result);
        ASSERT_EQ(testRig().cameraCount, 3);
        EXPECT_FALSE(rigPrepared(testRig()));
        // No centring pass after a refusal: the earlier image is read, not centred.
        EXPECT_EQ(testRig().cameras[0].lensA, 0.1);
        EXPECT_EQ(testRig().cameras[0].scaleU, 0);
        EXPECT_EQ(testRig().cameras[0].maxRadiusSq, 0);
        EXPECT_EQ(testRig().cameras[2].width, 0);  // nothing after the refused line is read
        // The pitch is checked after size and yaw are stored and before roll is, so the line's r1
        // never reaches the record.
        if (c.result == kPitchTooLarge) {
            EXPECT_EQ(testRig().cameras[1].width, 64);
            EXPECT_DOUBLE_EQ(testRig().cameras[1].yaw, deg(30));
            EXPECT_EQ(testRig().cameras[1].roll, 0);
        }
    }
}

TEST_F(PtoReader, MissingTokensReadAsZero) {
    ASSERT_EQ(read("i w100 h50 f3 v90\n", 1), kLoaded);
    const CameraRecord& r = testRig().cameras[0];
    EXPECT_EQ(r.yaw, 0);
    EXPECT_EQ(r.roll, 0);
    EXPECT_EQ(r.lensB, 0);
    EXPECT_EQ(r.shiftY, 0);
    // Half of the short side over the width: 0.5 * 50 / 100.
    EXPECT_EQ(r.scaleU, 0.25);
}

TEST_F(PtoReader, BadInput) {
    const std::string image = imageLine("w64 h64", "v90", "r0 p0 y0", "a0 b0 c0 d0 e0");
    struct Case {
        const char* what;
        std::string bytes;
        int32_t count, result;
    };
    // The explicit length of 15 keeps the bytes after the NUL, which a plain literal would lose.
    // 1e999 is beyond the range of double, and the v0 in that line is accepted, while a line with
    // no v at all is refused in RefusedImages.
    const Case kCases[] = {
        {"10 MB line before an image", std::string(10 * 1024 * 1024, 'i') + "\n" + image, 1,
         kWrongImageCount},  // its last piece begins with 'i' too: two image lines
        {"only CR characters", std::string(5000, '\r'), 0, kLoaded},
        {"NUL at the start of a line", std::string("\0i w1 h1 f3 v9\n", 15), 0, kLoaded},
        {"non-finite numbers", "i w1e999 h0 f3 v0 y1e999 r-1e999 a1e999 b-1e999\n", 1, kLoaded},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.bytes, c.count), c.result);
    }
    // With count 2 the count check passes, and the first piece is then parsed as an image. It is
    // nothing but i characters, with no width or field of view, so it is refused as a bad image.
    EXPECT_EQ(read(std::string(10 * 1024 * 1024, 'i') + "\n" + image, 2), kBadImage);
}

}  // namespace
}  // namespace vellara

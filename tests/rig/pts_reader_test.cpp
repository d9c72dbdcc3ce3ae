// The .pts reader on small project files written into the test's own directory.
#include "rig/pts_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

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

// The tests share the rig that testRig() returns. read writes the bytes to a file and loads that
// file into the rig, replacing the previous case's cameras if the count matches; TearDown releases
// them so that the next test starts without any.
class PtsReader : public ::testing::Test {
protected:
    void TearDown() override { releaseRig(testRig()); }

    int32_t read(const std::string& bytes, int32_t count, const char* name = "rig.pts") {
        return readPtsProject(testRig(), writeProject(name, bytes).c_str(), count);
    }
};

// These lines start with "#-" as the image headers and reference blocks do, but name neither, so
// they must not change the image count.
const char kHeader[] =
    "# project file written by a stitching tool\n"
    "#-fileversion 40\n"
    "#-vfov 10\n"
    "#-hfov 360\n"
    "\n";

// One reference block, then three cameras that refer to it (one with its own d).
const std::string kThreeCameras = std::string(kHeader) +
    "#-dummyimage\n"
    "# The following line contains optimized values for all images\n"
    "o f3 y0 r0 p0 v190 a0.05 b-0.1 c0.02 d12 e-8 g0 t0\n"
    "#-imgfile 1920 1920 \"cam0.mp4\"\n"
    "#-viewpoint 0 0 0 0 0\n"
    "#-exposureparams 0 0 0 0\n"
    "o f3 y-90 r1.5 p-2 v=0 a=0 b=0 c=0 d=0 e=0 g=0 t=0\n"
    "#-imgfile 1920 1920 \"cam1.mp4\"\n"
    "o f3 y90 r-1 p3.5 v=0 a=0 b=0 c=0 d4 e=0 g=0 t=0\n"
    "#-imgfile 1920 1920 \"cam2.mp4\"\n"
    "o f3 y179.5 r0.25 p0 v=0 a=0 b=0 c=0 d=0 e=0 g=0 t=0\n";

TEST_F(PtsReader, ReadsAProjectWithReferenceBlock) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The last token of each parameter line, t=0, sits directly before the line ending, so the CR
    // LF copy also checks that the carriage return does not spoil the line.
    const Case kCases[] = {{"line feeds", kThreeCameras}, {"CR LF", withCrLf(kThreeCameras)}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read(c.bytes, 3), kLoaded);
        ASSERT_EQ(testRig().cameraCount, 3);
        ASSERT_NE(testRig().cameras, nullptr);
        // Loading fills the records but does not prepare the rig; that state stays false even
        // after a successful read.
        EXPECT_FALSE(rigPrepared(testRig()));
        const double yaws[3] = {-90, 90, 179.5}, pitches[3] = {-2, 3.5, 0};
        // Camera 1 has its own d4, so its horizontal shift is 4 while the other two take 12 from
        // the reference block. All three take e from the block, hence the common -8 below.
        const double rolls[3] = {1.5, -1, 0.25}, shiftsX[3] = {12, 4, 12};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(::testing::Message() << "camera " << i);
            const CameraRecord& r = testRig().cameras[i];
            EXPECT_EQ(r.width, 1920);
            EXPECT_EQ(r.height, 1920);
            EXPECT_DOUBLE_EQ(r.yaw, deg(yaws[i]));
            EXPECT_DOUBLE_EQ(r.pitch, deg(pitches[i]));
            EXPECT_DOUBLE_EQ(r.roll, deg(rolls[i]));
            EXPECT_EQ(r.lensA, 0.05);
            EXPECT_EQ(r.lensB, -0.1);
            EXPECT_EQ(r.lensC, 0.02);
            EXPECT_EQ(r.shiftX, shiftsX[i]);
            EXPECT_EQ(r.shiftY, -8);
            // Two divided by 190° in radians, so half the field of view, 95° off axis, reaches one
            // unit.
            EXPECT_DOUBLE_EQ(r.angleScale, 360.0 / (190 * pi));
            EXPECT_EQ(r.centerU, 0.5);
            EXPECT_EQ(r.centerV, 0.5);
            EXPECT_EQ(r.scaleU, 0.5);
            EXPECT_EQ(r.scaleV, -0.5);
            EXPECT_EQ(r.maxRadiusSq, 2.0);  // 1 + (long side ÷ short side)²
            // Entry 2046 is r = 2, because the table's divisor is 1023. The factor 1.03 is 1 - a -
            // b - c = 1 - 0.05 + 0.1 - 0.02, and the whole comes to 2.14. An entry away from r = 1
            // is needed, since the polynomial gives 1 there for any finite coefficients.
            const double R2 = 2 * (0.05 * 8 - 0.1 * 4 + 0.02 * 2 + 1.03);
            EXPECT_NEAR(r.lensTable[2046], R2, 1e-12);  // the table is built from a, b, c
        }
    }
}

TEST_F(PtsReader, CircularImageFrame) {
    struct Case {
        const char* crop;
        double width, height, centerU, scaleU, centerV, scaleV;
    };
    // The C values are left, right, top and bottom in pixels. For C200,1700,50,1000 the centre is
    // (200 + 1700) / 2 = 950 of 1920 and the half width (1700 - 200) / 2 = 750 of 1920; vertically
    // they are 525 and 475 of 1080. Without a crop each axis uses its own full extent, so both
    // scales are one half whatever the aspect.
    const Case kCases[] = {
        {" C100,1820,0,1080", 1920, 1080, 0.5, 1720 * 0.5 / 1920, 0.5, -0.5},
        {" C200,1700,50,1000 S0,0,0,0", 1920, 1080, 1900 * 0.5 / 1920, 1500 * 0.5 / 1920,
         1050 * 0.5 / 1080, 950 * -0.5 / 1080},
        {"", 1920, 1080, 0.5, 0.5, 0.5, -0.5},  // no crop: the whole frame
        {"", 1080, 1920, 0.5, 0.5, 0.5, -0.5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "crop '" << c.crop << "' " << c.width << "x" << c.height);
        // The casts matter: std::to_string on a double would write 1920.000000 into the header.
        const std::string text = "#-imgfile " + std::to_string(int(c.width)) + " " +
                                 std::to_string(int(c.height)) + " a.mp4\n" +
                                 "o f2 y10 r0 p0 v180 a0 b0 c0 d0 e0" + c.crop + "\n";
        ASSERT_EQ(read(text, 1), kLoaded);
        const CameraRecord& r = testRig().cameras[0];
        EXPECT_DOUBLE_EQ(r.centerU, c.centerU);
        EXPECT_DOUBLE_EQ(r.scaleU, c.scaleU);
        EXPECT_DOUBLE_EQ(r.centerV, c.centerV);
        EXPECT_DOUBLE_EQ(r.scaleV, c.scaleV);
        // One unit is the edge of the image circle, so the limit is 1 here, not the corner
        // distance a full-frame image gets.
        EXPECT_EQ(r.maxRadiusSq, 1.0);
        EXPECT_DOUBLE_EQ(r.angleScale, 2.0 / pi);  // not multiplied for circular images
    }
}

TEST_F(PtsReader, FullFrameAspect) {
    // A back-referenced v on a landscape image copies the reference's value and then
    // multiplies it by width ÷ height; a portrait image keeps it.
    const std::string text =
        "#-dummyimage\no f3 v180 a0 b0 c0 d0 e0\n"
        "#-imgfile 1920 1080 land.mp4\no f3 y0 r0 p0 v=0 a=0 b=0 c=0 d=0 e=0\n"
        "#-imgfile 1080 1920 port.mp4\no f3 y90 r0 p0 v=0 a=0 b=0 c=0 d=0 e=0\n"
        "#-imgfile 1920 1080 own.mp4\no f3 y180 r0 p0 v120 a=0 b=0 c=0 d=0 e=0\n";
    ASSERT_EQ(read(text, 3), kLoaded);
    // ref is about 0.637 and the aspect about 1.778, so the landscape image that copies the
    // block's v ends at about 1.132.
    const double ref = 360.0 / (180 * pi), aspect = 1920.0 / 1080.0;
    const CameraRecord& land = testRig().cameras[0];
    EXPECT_DOUBLE_EQ(land.angleScale, aspect * ref);
    EXPECT_DOUBLE_EQ(land.scaleU, 0.28125);
    EXPECT_EQ(land.scaleV, -0.5);
    EXPECT_DOUBLE_EQ(land.maxRadiusSq, 1 + aspect * aspect);
    const CameraRecord& port = testRig().cameras[1];
    EXPECT_DOUBLE_EQ(port.angleScale, ref);
    EXPECT_EQ(port.scaleU, 0.5);
    EXPECT_DOUBLE_EQ(port.scaleV, -0.28125);
    EXPECT_DOUBLE_EQ(port.maxRadiusSq, 1 + aspect * aspect);
    // A field of view given on the image's own line is multiplied by the aspect in the same way as
    // a copied one.
    EXPECT_DOUBLE_EQ(testRig().cameras[2].angleScale, aspect * 360.0 / (120 * pi));
}

TEST_F(PtsReader, BackReferencesTakeTheLatestBlockBeforeThem) {
    // The third image writes v=5 and a=9 although no such blocks or images exist: the number after
    // the equals sign does not select anything here, unlike in a .pto file. The second block also
    // has an unrelated line before its parameter line, which the search must pass over.
    const std::string text =
        "#-dummyimage\no f3 v100 a0.1 b0.01 c0.001 d1 e2\n"
        "#-imgfile 100 100 a\no f3 y0 v=0 a=0 b=0 c=0 d=0 e=0\n"
        "#-imgfile 100 100 b\no f3 y60 v=0 a=0 b=0 c=0 d=0 e=0\n"
        "#-dummyimage\nsome other line\no f3 v200 a0.3 b0.03 c0.003 d3 e4\n"
        "#-imgfile 100 100 c\no f3 y120 v=5 a=9 b=0 c=0 d=0 e=0\n";
    ASSERT_EQ(read(text, 3), kLoaded);
    struct Expect {
        double a, b, c, d, e, fov;
    };
    // Cameras 0 and 1 both take the first block, so camera 0's own parameter line does not become
    // a reference for camera 1. Camera 2 takes the second block.
    const Expect kExpected[] = {{0.1, 0.01, 0.001, 1, 2, 100},
                                {0.1, 0.01, 0.001, 1, 2, 100},
                                {0.3, 0.03, 0.003, 3, 4, 200}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(::testing::Message() << "camera " << i);
        const Expect& x = kExpected[i];
        EXPECT_EQ(testRig().cameras[i].lensA, x.a);
        EXPECT_EQ(testRig().cameras[i].lensB, x.b);
        EXPECT_EQ(testRig().cameras[i].lensC, x.c);
        EXPECT_EQ(testRig().cameras[i].shiftX, x.d);
        EXPECT_EQ(testRig().cameras[i].shiftY, x.e);
        EXPECT_DOUBLE_EQ(testRig().cameras[i].angleScale, 360.0 / (x.fov * pi));
    }
}

TEST_F(PtsReader, LineEndingsAndTheLastLine) {
    struct Case {
        const char* what;
        std::string bytes;
        int32_t count, result;
    };
    const std::string image = "#-imgfile 640 480 a.mp4\no f3 y5 r0 p0 v90 a0 b0 c0 d0 e0";
    // A header is counted only when its line is terminated, whereas the parameter line may end
    // with the file. In the last case the "o y1" before the header and the "# i3" after it must
    // both be passed over; the yaw of 5 checked below shows which line was used.
    const Case kCases[] = {
        {"last parameter line without a line feed", image, 1, kLoaded},
        {"with a line feed", image + "\n", 1, kLoaded},
        {"CR LF, last line without one", withCrLf(image), 1, kLoaded},
        // A header on the last line, with no line feed, is not counted.
        {"header on the unterminated last line", "# x\n#-imgfile 640 480 a.mp4", 1,
         kWrongImageCount},
        {"header on the unterminated last line, count 0", "#-imgfile 640 480 a.mp4", 0, kLoaded},
        {"image index follows the headers", "o y1\n#-imgfile 640 480 a.mp4 7\n# i3\no f3 y5 v90\n",
         1, kLoaded},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.bytes, c.count), c.result);
        // With count 0 there is no camera to look at, and after a refused count the store has
        // nothing from this file.
        if (c.result == kLoaded && c.count == 1) {
            EXPECT_EQ(testRig().cameras[0].width, 640);
            EXPECT_DOUBLE_EQ(testRig().cameras[0].yaw, deg(5));
        }
    }
}

TEST_F(PtsReader, PitchLimit) {
    struct Case {
        double pitch;
        int32_t result;
    };
    // The limit is inclusive on both sides, so exactly 20 and -20 load and one ten-thousandth of a
    // degree more is refused.
    constexpr Case kCases[] = {{20, kLoaded}, {-20, kLoaded}, {19.999, kLoaded},
                               {20.0001, kPitchTooLarge}, {-20.0001, kPitchTooLarge},
                               {90, kPitchTooLarge}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "pitch " << c.pitch);
        char line[200];
        // Six decimals keep 20.0001 distinct from 20. The pitch goes on the second image, so the
        // first one shows what a refusal leaves behind.
        std::snprintf(line, sizeof line, "o f3 y30 p%.6f r4 v90 a0.1 b0 c0 d0 e0\n", c.pitch);
        const std::string text =
            "#-imgfile 640 480 a\no f3 y1 r2 p3 v90 a0 b0 c0 d0 e0\n#-imgfile 800 600 b\n" +
            std::string(line);
        ASSERT_EQ(read(text, 2), c.result);
        ASSERT_EQ(testRig().cameraCount, 2);
        if (c.result == kPitchTooLarge) {
            // The earlier image is filled; this one has its size, yaw and pitch only.
            EXPECT_EQ(testRig().cameras[0].scaleU, 0.375);
            const CameraRecord& r = testRig().cameras[1];
            EXPECT_EQ(r.width, 800);
            EXPECT_EQ(r.height, 600);
            EXPECT_DOUBLE_EQ(r.yaw, deg(30));
            // The line holds r4, a0.1 and v90, so zeros here show that reading stopped at the
            // pitch.
            EXPECT_EQ(r.roll, 0);
            EXPECT_EQ(r.lensA, 0);
            EXPECT_EQ(r.angleScale, 0);
        } else {
            EXPECT_DOUBLE_EQ(testRig().cameras[1].pitch, deg(c.pitch));
        }
    }
}

// Files the reader refuses after it has allocated the new rig: the store holds it,
// unprepared, and nothing outside it was touched.
TEST_F(PtsReader, RefusedImages) {
    struct Case {
        const char* what;
        const char* text;
        int32_t count, result;
    };
    // A missing field of view is refused even when it comes through a reference, while missing
    // lens values read as zero. In the case of the two headers, the first image's search passes
    // over header b and takes its parameter line, leaving none for the second image. In the last
    // case the header is on an unterminated line and so not counted; count 0 passes, and the
    // header met later has no record to go into.
    constexpr Case kCases[] = {
        {"format 4", "#-imgfile 64 64 a\no f4 y1 r2 p3 v90 a0 b0 c0 d0 e0\n", 1, kBadImage},
        {"no format", "#-imgfile 64 64 a\no y1 r2 p3 v90 a0 b0 c0 d0 e0\n", 1, kBadImage},
        {"back-reference before any reference block",
         "#-imgfile 64 64 a\no f3 y1 v=0 a=0 b=0 c=0 d=0 e=0\n", 1, kBadImage},
        {"no field of view", "#-imgfile 64 64 a\no f3 y1 r2 p3 a0 b0 c0 d0 e0\n", 1, kBadImage},
        {"field of view from a block without one",
         "#-dummyimage\no f3 a0 b0 c0 d0 e0\n#-imgfile 64 64 a\no f3 y1 v=0 a=0\n", 1, kBadImage},
        {"lens values from a block that lacks them",
         "#-dummyimage\no f3 v90\n#-imgfile 64 64 a\no f3 y1 v=0 a=0 d=0\n", 1, kLoaded},
        {"header with two tokens", "#-imgfile 64\no f3 y1 v90\n", 1, kBadImage},
        {"crop with three values", "#-imgfile 64 64 a\no f2 y1 v90 C1,2,3\n", 1, kBadImage},
        {"file ends before the parameter line", "#-imgfile 64 64 a\n# nothing\n", 1, kBadImage},
        {"file ends before the parameter line, unterminated",
         "#-imgfile 64 64 a\n# nothing", 1, kBadImage},
        {"parameter search runs past the next header",
         "#-imgfile 64 64 a\n#-imgfile 64 64 b\no f3 y1 v90\n# end\n", 2, kBadImage},
        {"reference block without its line at the end",
         "#-imgfile 64 64 a\no f3 y1 v90\n#-dummyimage\n# end\n", 1, kLoaded},
        {"a header only the reference search reaches",
         "#-dummyimage\no -imgfile 1 1 f3 v90", 0, kBadImage},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.text, c.count), c.result);
        EXPECT_EQ(testRig().cameraCount, c.count);
        // Count 0 leaves a null pointer, not an empty allocation.
        EXPECT_EQ(testRig().cameras != nullptr, c.count > 0);
        EXPECT_FALSE(rigPrepared(testRig()));
    }
}

TEST_F(PtsReader, MissingTokensReadAsZero) {
    ASSERT_EQ(read("#-imgfile 64 64 a\no f3 v90\n", 1), kLoaded);
    const CameraRecord& r = testRig().cameras[0];
    EXPECT_EQ(r.yaw, 0);
    EXPECT_EQ(r.pitch, 0);
    EXPECT_EQ(r.roll, 0);
    EXPECT_EQ(r.lensA, 0);
    EXPECT_EQ(r.shiftX, 0);
    // Entry 1023 is r = 1, and with all three coefficients zero the table is the identity.
    EXPECT_EQ(r.lensTable[1023], 1.0);  // an undistorted lens
}

TEST_F(PtsReader, WrongCountLeavesTheStoreAlone) {
    // The store starts with a rig of two cameras, so that the loop can tell an untouched store
    // from one that was replaced or emptied.
    installRig(testRig(), 2);
    CameraRecord* const before = testRig().cameras;
    struct Case {
        const char* what;
        const char* text;
        int32_t count;
    };
    constexpr Case kCases[] = {
        {"one image too many", "#-imgfile 1 1\no f3 v9\n#-imgfile 1 1\no f3 v9\n", 1},
        {"one image too few", "#-imgfile 1 1\no f3 v9\n", 2},
        {"negative count", "", -1},
        {"count 0 with an image", "#-imgfile 1 1\no f3 v9\n", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The count is settled before anything is allocated. The same pointer and the same camera
        // count after each refusal show that the old rig survived.
        EXPECT_EQ(read(c.text, c.count), kWrongImageCount);
        EXPECT_EQ(testRig().cameras, before);
        EXPECT_EQ(testRig().cameraCount, 2);
    }
}

TEST_F(PtsReader, MissingFileReadsAsEmpty) {
    const std::string dir = vellara::testing::testDirectory();
    const std::string missing = dir + "/no such file.pts";
    EXPECT_EQ(readPtsProject(testRig(), missing.c_str(), 1), kWrongImageCount);
    // Opening or reading a directory must end like a missing file: no lines, hence no images, and
    // a wrong count for 1.
    EXPECT_EQ(readPtsProject(testRig(), dir.c_str(), 1), kWrongImageCount);  // a directory
    EXPECT_EQ(readPtsProject(testRig(), missing.c_str(), 0), kLoaded);
    EXPECT_EQ(testRig().cameraCount, 0);
    EXPECT_EQ(testRig().cameras, nullptr);
}

// Long lines are consumed in pieces of 4095 characters; only the last piece is examined.
TEST_F(PtsReader, LongLinesKeepTheirLastPiece) {
    const std::string header = "#-imgfile 640 480 a.mp4";
    struct Case {
        const char* what;
        std::size_t fill;  // characters before the header on its line
        bool headerFirst;  // header at the line's start, the fill after it
        int32_t counted;
    };
    // The header is 23 characters long. In the first case 4072 characters of fill make one full
    // piece of 4095. In the second the line has 4096, so the last piece is a single x and the
    // header is lost. A fill that is a multiple of 4095 puts the header at the very start of the
    // last piece.
    const Case kCases[] = {
        {"whole line of 4095", 4095 - header.size(), false, 1},
        {"4096: the header's piece is not the last", 4096 - header.size(), true, 0},
        {"header in the last piece", 4095 * 3, false, 1},
        {"10 MB, header in the last piece", 4095 * 2561, false, 1},
        {"10 MB, header in the first piece", 10 * 1024 * 1024, true, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string fill(c.fill, 'x');
        const std::string line = c.headerFirst ? header + fill : fill + header;
        const std::string text = line + "\no f3 y0 v90\n";
        EXPECT_EQ(read(text, c.counted), kLoaded);
        // Reading again with the other count proves that the header was really counted or really
        // missed, not merely tolerated.
        EXPECT_EQ(read(text, 1 - c.counted), kWrongImageCount);
    }
}

// A carriage return belongs to the terminator only right before a line feed, so a CR LF
// line splits into pieces exactly where the same line with a bare line feed does.
TEST_F(PtsReader, LongLinesEndedByCrLf) {
    const std::string header = "#-imgfile 640 480 a.mp4";
    // Pads with x up to an exact length. The texts passed in are shorter than that, so nothing is
    // cut off.
    const auto padded = [](std::string text, std::size_t length) {
        text.resize(length, 'x');
        return text;
    };
    struct Case {
        std::string what;
        std::string text;
        double yaw;  // degrees, of the one image
    };
    // The yaw tells which parameter line was used. If the CR LF after the 4095-character parameter
    // line formed a piece of its own, that piece would replace the y6 text and the search would go
    // on to y9. In the last case the second piece begins with the CR, so it does not start with o;
    // dropping that CR would wrongly give yaw 2.
    const Case kCases[] = {
        {"header line of 4094 characters",
         std::string(4094 - header.size(), 'x') + header + "\r\no f3 y3 v90\r\n", 3},
        {"header line of 4095 characters",
         std::string(4095 - header.size(), 'x') + header + "\r\no f3 y4 v90\r\n", 4},
        {"header in the last of two full pieces",
         std::string(8190 - header.size(), 'x') + header + "\r\no f3 y5 v90\r\n", 5},
        {"parameter line of 4095 characters",
         header + "\r\n" + padded("o f3 y6 v90 ", 4095) + "\r\no f3 y9 v90\r\n", 6},
        {"a CR after a full piece but before other text stays in the line",
         header + "\n" + std::string(4095, 'x') + "\ro f3 y2 v90\no f3 y7 v90\n", 7},
    };
    // The table is copied into a vector because the loop below adds cases whose texts and names
    // are built at run time.
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    // The same CR placed around the stream's first buffer boundaries, where looking one
    // character past it refills the buffer.
    for (std::size_t at : {8190u, 8191u, 8192u, 16383u, 16384u}) {
        const std::string first = "#-imgfile 64 64 a\n";
        // Sized so that first and filler together take at - 4095 bytes; the 4095 characters that
        // follow then put the CR exactly at byte at. For 8190 that is 18 + 4077 + 4095. The longer
        // fillers span several pieces, but those hold only y characters after the # and match
        // nothing.
        const std::string filler = "#" + std::string(at - first.size() - 4095 - 2, 'y') + "\n";
        const std::string where = " at byte " + std::to_string(at);
        cases.push_back({"a CR inside a long line" + where,
                         first + filler + std::string(4095, 'x') + "\ro f3 y2 v90\no f3 y8 v90\n",
                         8});
        // Guards the arithmetic above: if a text changes length, the case fails here instead of
        // quietly testing another offset.
        ASSERT_EQ(cases.back().text.find('\r'), at);
        cases.push_back({"a CR LF after a full parameter line" + where,
                         first + filler + padded("o f3 y6 v90 ", 4095) + "\r\no f3 y9 v90\n", 6});
        ASSERT_EQ(cases.back().text.find('\r'), at);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t result = read(c.text, 1);
        EXPECT_EQ(result, kLoaded);
        // EXPECT lets the remaining cases run after a failed load, so the camera is read only when
        // there is one.
        if (result == kLoaded) {
            EXPECT_DOUBLE_EQ(testRig().cameras[0].yaw, deg(c.yaw));
        }
    }
}

TEST_F(PtsReader, BadInput) {
    // A fixed seed gives the same 65536 bytes in every run, so the expectation that they contain
    // no counted header is stable.
    std::mt19937 random(7);
    std::string garbage(1 << 16, '\0');
    for (char& ch : garbage) ch = static_cast<char>(random());
    struct Case {
        const char* what;
        std::string bytes;
        int32_t count, result;
    };
    // The lengths passed with the NUL strings keep the bytes after the NUL, which a plain literal
    // would drop. In the first of them the header text follows the NUL and is therefore not
    // counted. 1e999 overflows a double while 1e308 still fits, and both must load without a
    // refusal.
    const Case kCases[] = {
        {"binary garbage", garbage, 0, kLoaded},
        {"binary garbage, count 1", garbage, 1, kWrongImageCount},
        {"only CR characters", std::string(100000, '\r'), 0, kLoaded},
        {"only CR characters, count 1", std::string(100000, '\r'), 1, kWrongImageCount},
        {"NUL ends a line's text", std::string("ab\0-imgfile 1 1\n", 16), 1, kWrongImageCount},
        {"NUL in a parameter line",
         std::string("#-imgfile 9 9\no f3 v90 y7\0 p55\n", 31), 1, kLoaded},
        {"empty file", "", 0, kLoaded},
        {"huge numbers", "#-imgfile 1e999 -1e999\no f3 v1e999 y1e999 a1e308 b-1e308\n", 1, kLoaded},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.bytes, c.count), c.result);
    }
    // The NUL hides the pitch that would refuse the image.
    ASSERT_EQ(read(std::string("#-imgfile 9 9\no f3 v90 y7\0 p55\n", 31), 1), kLoaded);
    EXPECT_DOUBLE_EQ(testRig().cameras[0].yaw, deg(7));
    // The token p55 would exceed the 20° limit if it were seen; hidden behind the NUL it counts as
    // missing and reads as zero.
    EXPECT_EQ(testRig().cameras[0].pitch, 0);
}

}  // namespace
}  // namespace vellara

// Loading and preparing rigs, with no GL: dispatch, the worked seam rigs, a realistic
// six-camera rig against a brute-force coverage search, and rigs of non-finite values.
#include "rig/rig_load.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rig/camera_model.h"
#include "rig/camera_record.h"
#include "rig/load_result.h"
#include "rig/remap_texels.h"
#include "rig/rig_prepare.h"
#include "rig/rig_store.h"
#include "tests/rig/rig_fixtures.h"
#include "tests/support/test_rig.h"

namespace vellara {
namespace {

using vellara::testing::ringOfSixPto;
using vellara::testing::writeProject;

double deg(double d) { return d * pi / 180.0; }
double inDegrees(double r) { return r * 180.0 / pi; }

// The same single camera written in both formats: a 1920 by 1920 image, lens type f3, 180° across,
// yaw 10°. Only the notation differs, so the dispatch cases can pair either text with any file
// name.
const char kOnePts[] = "#-imgfile 1920 1920 a.mp4\no f3 y10 r0 p0 v180 a0 b0 c0 d0 e0\n";
const char kOnePto[] = "i w1920 h1920 f3 v180 r0 p0 y10 a0 b0 c0 d0 e0\n";

// The tests work on one rig reached through testRig(), so state would carry from one to the next.
// TearDown also runs after a failed ASSERT has left a test body early. Some tests have already
// released the rig by then, so releaseRig has to accept a rig that is already released.
class RigLoad : public ::testing::Test {
protected:
    void TearDown() override { releaseRig(testRig()); }
};

TEST_F(RigLoad, DispatchOnTheLastThreeLetters) {
    struct Case {
        const char* name;  // null: no path at all
        const char* content;
        int32_t result;
    };
    // The match is on the bare last three characters and is case-sensitive. "rigpts" loads without
    // a dot, "rig.PTS" does not, and "rig.pts.txt" is judged by "txt". The last case shows that
    // the name alone picks the parser: a .pts text under a .pto name is counted as having no
    // images rather than being recognised by its content.
    constexpr Case kCases[] = {
        {"rig.pts", kOnePts, kLoaded},       {"rigpts", kOnePts, kLoaded},
        {"rig.pto", kOnePto, kLoaded},       {"rigpto", kOnePto, kLoaded},
        {"rig.PTS", kOnePts, kUnknownProject}, {"rig.Pto", kOnePto, kUnknownProject},
        {"rig.pt", kOnePts, kUnknownProject},  {"rig.pts.txt", kOnePts, kUnknownProject},
        {"rig.pto", kOnePts, kWrongImageCount},  // a .pts text has no "i" lines
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeProject(c.name, c.content);
        // -7 can be neither a camera index nor a count, so finding it afterwards proves that the
        // load left the caller's array alone.
        int32_t order[1] = {-7};
        EXPECT_EQ(loadRig(testRig(), path.c_str(), 1, order), c.result);
        EXPECT_EQ(order[0], c.result <= kLoadedOverlapping ? 0 : -7);  // written for 0 and 1 only
        EXPECT_EQ(rigPrepared(testRig()), c.result <= kLoadedOverlapping);
        // Released on each pass, so that rigPrepared in the next case reports on that load and not
        // on the one before it.
        releaseRig(testRig());
    }
    // Paths with no three letters to compare: null, two characters and empty. One array serves all
    // three calls, so a single check at the end covers them.
    int32_t order[1] = {-7};
    EXPECT_EQ(loadRig(testRig(), nullptr, 1, order), kUnknownProject);
    EXPECT_EQ(loadRig(testRig(), "ts", 1, order), kUnknownProject);
    EXPECT_EQ(loadRig(testRig(), "", 1, order), kUnknownProject);
    EXPECT_EQ(order[0], -7);
}

TEST_F(RigLoad, EmptyRig) {
    const std::string path = writeProject("empty.pto", "# nothing here\n");
    // Zero cameras is a valid rig: it counts as prepared, its camera array is null, and a null
    // order array is accepted.
    EXPECT_EQ(loadRig(testRig(), path.c_str(), 0, nullptr), kLoaded);
    EXPECT_EQ(testRig().cameraCount, 0);
    EXPECT_EQ(testRig().cameras, nullptr);
    EXPECT_TRUE(rigPrepared(testRig()));
}

TEST_F(RigLoad, EqualYawsKeepFileOrder) {
    const std::string path = writeProject(
        "three.pto",
        "i w640 h640 f3 v120 y60\ni w640 h640 f3 v120 y0\ni w640 h640 f3 v120 y60\n");
    int32_t order[3] = {-1, -1, -1};
    // Either loaded result will do here, since overlap is not the subject. It is an ASSERT because
    // the lines below index three cameras, which exist only after a successful load.
    ASSERT_LE(loadRig(testRig(), path.c_str(), 3, order), kLoadedOverlapping);
    // Yaws 60, 0, 60 sort to file indices 1, 0, 2: camera 1 has the lowest yaw, and the tie
    // between 0 and 2 goes to the one earlier in the file. The links then follow that order and
    // close into a ring, 1 to 0 to 2 and back to 1.
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(testRig().cameras[1].next, &testRig().cameras[0]);
    EXPECT_EQ(testRig().cameras[0].next, &testRig().cameras[2]);
    EXPECT_EQ(testRig().cameras[2].next, &testRig().cameras[1]);
    EXPECT_EQ(testRig().cameras[1].prev, &testRig().cameras[2]);
}

TEST_F(RigLoad, CameraThatSeesNothingLowGetsTheDefaultCoverage) {
    // 20° across: nothing below −30° (nor above 30°) lands on the image.
    const std::string path =
        writeProject("narrow.pto", "i w640 h640 f3 v20 y0\ni w640 h640 f3 v20 y180\n");
    ASSERT_EQ(loadRig(testRig(), path.c_str(), 2, nullptr), kLoaded);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The fallback is the full circle divided by the number of cameras, here 180° each.
        // EXPECT_EQ compares doubles exactly, so the expected expressions must round to the very
        // same value as the loader's.
        EXPECT_EQ(testRig().cameras[i].coverage, pi * 2.0 / 2);
        // -91° lies outside the possible elevations of -90° to 90°, so it cannot be mistaken for a
        // limit that was measured.
        EXPECT_EQ(testRig().cameras[i].minElevation, pi / 180.0 * -91.0);  // limits not found
        EXPECT_EQ(testRig().cameras[i].maxElevation, pi / 180.0 * -91.0);
    }
}

// Six cameras 60° apart with a given coverage, prepared from their seams on.
void ringOfSix(double coverageDegrees) {
    // Coverage is set by hand, so no file or lens search affects the numbers. The calls depend on
    // their order: linkNeighbours needs the order that orderByYaw fills in, and the seams depend
    // on who the neighbours are.
    installRig(testRig(), 6);
    for (int i = 0; i < 6; ++i) {
        testRig().cameras[i].yaw = deg(60.0 * i);
        testRig().cameras[i].coverage = deg(coverageDegrees);
    }
    int32_t order[6];
    orderByYaw(testRig().cameras, 6, order);
    linkNeighbours(testRig().cameras, 6, order);
    setSeams(testRig().cameras, 6);
}

// At 70° each camera reaches 35° to either side, and a neighbour 60° away starts at 60 - 35 = 25°.
// The two share 25° to 35°, with the seam in the middle at 30°, and the camera is alone between
// -25° and 25°. All limits are relative to the camera's own yaw.
TEST_F(RigLoad, WorkedSeamsOfSixCameras) {
    ringOfSix(70);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(::testing::Message() << "camera " << i);
        const CameraRecord& c = testRig().cameras[i];
        EXPECT_NEAR(inDegrees(c.fadeInStart[0]), -35, 1e-9);
        EXPECT_NEAR(inDegrees(c.seamStart[0]), -30, 1e-9);
        EXPECT_NEAR(inDegrees(c.soloStart[0]), -25, 1e-9);
        EXPECT_NEAR(inDegrees(c.soloEnd[0]), 25, 1e-9);
        EXPECT_NEAR(inDegrees(c.seamEnd[0]), 30, 1e-9);
        EXPECT_NEAR(inDegrees(c.fadeOutEnd[0]), 35, 1e-9);
        // The other two views move the seam 3° to opposite sides of -30°, still inside the shared
        // stretch from -35° to -25°.
        EXPECT_NEAR(inDegrees(c.seamStart[1]), -27, 1e-9);
        EXPECT_NEAR(inDegrees(c.seamStart[2]), -33, 1e-9);
        EXPECT_NEAR(inDegrees(c.prevOffset), -60, 1e-9);
        EXPECT_NEAR(inDegrees(c.nextOffset), 60, 1e-9);
    }
    EXPECT_EQ(overlapResult(testRig().cameras, 6), kLoaded);

    struct Case {
        double coverage;
        int32_t result;
    };
    // At 120° the neighbours' edges meet on the camera's axis, 60 - 60 = 0, which still counts as
    // no overlap. At 130° they reach 5° past it from both sides, so three cameras see the stretch
    // from -5° to 5°.
    constexpr Case kCases[] = {{120, kLoaded}, {130, kLoadedOverlapping}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "coverage " << c.coverage);
        ringOfSix(c.coverage);
        EXPECT_EQ(overlapResult(testRig().cameras, 6), c.result);
        if (c.coverage == 120) {  // no stretch only one camera sees: the solo range is a point
            EXPECT_NEAR(testRig().cameras[2].soloStart[0], 0, 1e-12);
            EXPECT_NEAR(testRig().cameras[2].soloEnd[0], 0, 1e-12);
        }
    }
}

TEST_F(RigLoad, SingleCameraIsItsOwnNeighbour) {
    installRig(testRig(), 1);
    testRig().cameras[0].yaw = deg(33);
    testRig().cameras[0].coverage = deg(200);
    int32_t order[1];
    orderByYaw(testRig().cameras, 1, order);
    linkNeighbours(testRig().cameras, 1, order);
    setSeams(testRig().cameras, 1);
    const CameraRecord& c = testRig().cameras[0];
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(c.prev, &c);
    EXPECT_EQ(c.next, &c);
    // Going round the ring leads back to the same camera a whole turn away, so the offsets are
    // ±360° and not 0. Its neighbour's edge would then lie at 360 - 100 = 260°, far beyond its own
    // 100°, so there is nothing to blend and the limits coincide.
    EXPECT_DOUBLE_EQ(c.prevOffset, -2 * pi);
    EXPECT_DOUBLE_EQ(c.nextOffset, 2 * pi);
    for (int k = 0; k < kViewCount; ++k) {  // its coverage alone decides: drawn alone across it
        SCOPED_TRACE(::testing::Message() << "view " << k);
        EXPECT_NEAR(inDegrees(c.fadeInStart[k]), -100, 1e-9);
        EXPECT_NEAR(inDegrees(c.seamStart[k]), -100, 1e-9);
        EXPECT_NEAR(inDegrees(c.soloStart[k]), -100, 1e-9);
        EXPECT_NEAR(inDegrees(c.soloEnd[k]), 100, 1e-9);
        EXPECT_NEAR(inDegrees(c.seamEnd[k]), 100, 1e-9);
        EXPECT_NEAR(inDegrees(c.fadeOutEnd[k]), 100, 1e-9);
    }
}

TEST_F(RigLoad, ProjectDirectionIsRelativeToTheYaw) {
    installRig(testRig(), 1);
    CameraRecord& r = testRig().cameras[0];
    r.yaw = 1.25;
    r.pitch = deg(4);
    r.maxLensAngle = 2;
    r.maxRadiusSq = 2;
    r.centerU = r.centerV = 0.5;
    r.scaleU = 0.5;
    r.scaleV = -0.5;
    r.angleScale = 2 / pi;
    // projectGuarded takes the azimuth relative to the camera, while projectDirection takes it
    // absolute and subtracts the yaw. Both must report a hit before u and v are compared.
    const CameraModel m = cameraModelOf(r);
    for (double a : {-1.0, -0.2, 0.0, 0.7}) {
        SCOPED_TRACE(a);
        double u, v, mu, mv;
        ASSERT_TRUE(r.projectDirection(r.yaw + a, 0.1, u, v));
        ASSERT_TRUE(projectGuarded(m, a, 0.1, mu, mv));
        EXPECT_NEAR(u, mu, 1e-15);  // r.yaw + a − r.yaw may round differently from a
        EXPECT_NEAR(v, mv, 1e-15);
    }
}

// The widest run without a gap at each elevation of the band, every 0.01° of azimuth, the
// narrowest of them: what the coverage measures, by brute force.
double bruteForceCoverageDegrees(const CameraRecord& c) {
    const double lower = std::round(inDegrees(c.minElevation));
    double narrowest = 360;
    // The band is half the lower limit, mirrored about the horizon, in 1° steps: a limit of -62°
    // gives -31° up to 30°. The upper limit plays no part.
    for (double eps = lower * 0.5; eps < lower * -0.5; eps += 1.0) {
        constexpr int kSamples = 36000;
        std::vector<char> in(kSamples);
        bool anyOut = false;
        for (int s = 0; s < kSamples; ++s) {
            double u, v;
            in[s] = c.projectDirection(deg(s * 0.01 - 180), deg(eps), u, v);
            anyOut |= !in[s];
        }
        // A row seen all the way round has no gap and cannot narrow the result. Skipping it also
        // keeps the search for an outside sample below from running off the end of the array.
        if (!anyOut) continue;
        int start = 0;
        while (in[start]) ++start;  // begin at an outside sample so runs do not wrap
        int run = 0, widest = 0;
        // The index wraps, so a run crossing ±180° is counted whole. The last step returns to the
        // outside sample at start.
        for (int s = 1; s <= kSamples; ++s) {
            run = in[(start + s) % kSamples] ? run + 1 : 0;
            widest = std::max(widest, run);
        }
        // Samples are 0.01° apart, so a run of 10000 of them is 100°.
        narrowest = std::min(narrowest, widest * 0.01);
    }
    return narrowest;
}

TEST_F(RigLoad, RealisticSixCameraRig) {
    struct Case {
        double hfov;
        int32_t result;
    };
    constexpr Case kCases[] = {{100, kLoaded}, {200, kLoadedOverlapping}};
    for (const Case& rig : kCases) {
        SCOPED_TRACE(::testing::Message() << "field of view " << rig.hfov);
        const std::string path = writeProject("ring.pto", ringOfSixPto(rig.hfov));
        int32_t order[6] = {};
        ASSERT_EQ(loadRig(testRig(), path.c_str(), 6, order), rig.result);
        ASSERT_TRUE(rigPrepared(testRig()));
        // order[k] is the file index of the camera in place k by yaw, so the first entry, 4, is
        // the camera at -120°.
        const int32_t byYaw[6] = {4, 5, 0, 1, 2, 3};  // yaws −120, −60, 0, 60, 120, 180
        for (int k = 0; k < 6; ++k) EXPECT_EQ(order[k], byYaw[k]);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(::testing::Message() << "camera " << i);
            const CameraRecord& c = testRig().cameras[i];
            EXPECT_GE(inDegrees(c.minElevation), -90.0 - 1e-9);
            EXPECT_LE(inDegrees(c.minElevation), -30.0 + 1e-9);
            EXPECT_GE(inDegrees(c.maxElevation), 30.0 - 1e-9);
            // The search steps by 0.01° in azimuth and 1° in elevation, hence a tolerance instead
            // of equality.
            EXPECT_NEAR(inDegrees(c.coverage), bruteForceCoverageDegrees(c), 0.25);
            // In each view the six limits must run from left to right inside the coverage. The
            // seam check needs remainder because yaws jump at the ring's end: with a 30° seam, 180
            // + 30 and -120 - 30 differ by 360°, which folds to 0.
            for (int k = 0; k < kViewCount; ++k) {
                SCOPED_TRACE(::testing::Message() << "view " << k);
                const double halfCoverage = c.coverage * 0.5 + 1e-12;
                EXPECT_GE(c.fadeInStart[k], -halfCoverage);
                EXPECT_LE(c.fadeInStart[k], c.seamStart[k]);
                EXPECT_LE(c.seamStart[k], c.soloStart[k]);
                EXPECT_LE(c.soloStart[k], c.soloEnd[k]);
                EXPECT_LE(c.soloEnd[k], c.seamEnd[k]);
                EXPECT_LE(c.seamEnd[k], c.fadeOutEnd[k]);
                EXPECT_LE(c.fadeOutEnd[k], halfCoverage);
                // The seam with the next camera is one longitude, seen from both sides.
                EXPECT_NEAR(std::remainder(c.yaw + c.seamEnd[k] - (c.next->yaw + c.next->seamStart[k]),
                                           2 * pi),
                            0.0, 1e-12);
                EXPECT_EQ(c.next->prev, &c);
            }
        }
        releaseRig(testRig());
    }
}

TEST_F(RigLoad, NonFiniteRigPrepares) {
    for (const testing::OddRig& c : testing::kOddRigs) {
        SCOPED_TRACE(c.what);
        const std::string path = writeProject("odd.pto", c.text);
        int32_t order[2] = {-1, -1};
        const int32_t result = loadRig(testRig(), path.c_str(), 2, order);
        EXPECT_TRUE(result == kLoaded || result == kLoadedOverlapping) << result;
        EXPECT_TRUE(rigPrepared(testRig()));
        // Either order is accepted for such yaws, but each camera must appear exactly once.
        EXPECT_TRUE((order[0] == 0 && order[1] == 1) || (order[0] == 1 && order[1] == 0));
        releaseRig(testRig());
    }
}

}  // namespace
}  // namespace vellara

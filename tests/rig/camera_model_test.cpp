// The camera model without GL: geometry against independent expectations, the guarded
// form's bounds (inclusive at 0 and 1), and non-finite values.
#include "rig/camera_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "rig/camera_record.h"

namespace vellara {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double deg(double d) { return d * pi / 180.0; }

// An undistorted square full-frame camera with a 180° field of view.
CameraModel squareFisheye() {
    CameraModel m;
    m.maxLensAngle = 2.0;
    m.maxRadiusSq = 2.0;
    m.centerU = m.centerV = 0.5;
    m.scaleU = 0.5;
    m.scaleV = -0.5;
    m.angleScale = 2.0 / pi;  // 90° off axis reaches one unit
    return m;
}

TEST(CameraModel, OpticalAxisMapsToTheShift) {
    struct Case {
        double shiftX, shiftY, u, v;
    };
    constexpr Case kCases[] = {{0, 0, 0.5, 0.5}, {0.25, -0.5, 0.625, 0.75}, {-1, 1, 0, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.shiftX << ", " << c.shiftY);
        CameraModel m = squareFisheye();
        m.shiftX = c.shiftX;
        m.shiftY = c.shiftY;
        m.lensA = 0.3;  // the lens polynomial plays no part on the axis (k is 1 there)
        double u = -1, v = -1;
        projectPlain(m, 0.0, 0.0, u, v);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
        double gu = -1, gv = -1;
        ASSERT_TRUE(projectGuarded(m, 0.0, 0.0, gu, gv));
        EXPECT_EQ(gu, c.u);
        EXPECT_EQ(gv, c.v);
    }
}

// Off the axis, compared with what the geometry says: at the horizon of an unpitched,
// unrolled camera the angle off axis is |α|; a pitch p moves a direction at elevation φ
// to φ − p off axis; a roll turns the image point about the centre.
TEST(CameraModel, MatchesTheGeometry) {
    struct Case {
        const char* what;
        double pitch, roll, alpha, phi, lensA;
        double expectedX, expectedY;  // in the normalised image plane
    };
    const double s = 2.0 / pi;
    const double a = deg(40), r = s * a;
    const Case kCases[] = {
        {"right of the axis", 0, 0, a, 0, 0, r, 0},
        {"left of the axis", 0, 0, -a, 0, 0, -r, 0},
        {"above, pitched up 10 degrees", deg(10), 0, 0, deg(35), 0, 0, s * deg(25)},
        {"below, pitched down 5 degrees", deg(-5), 0, 0, deg(-30), 0, 0, s * deg(-25)},
        {"rolled 30 degrees", 0, deg(30), a, 0, 0, r * std::cos(deg(30)), r * std::sin(deg(30))},
        {"lens polynomial", 0, 0, a, 0, 0.2, r * (0.2 * r * r * r + 0.8), 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CameraModel m = squareFisheye();
        m.pitch = c.pitch;
        m.roll = c.roll;
        m.lensA = c.lensA;
        double u, v;
        projectPlain(m, c.alpha, c.phi, u, v);
        EXPECT_NEAR(u, 0.5 + 0.5 * c.expectedX, 1e-12);
        EXPECT_NEAR(v, 0.5 - 0.5 * c.expectedY, 1e-12);
        double gu, gv;
        ASSERT_TRUE(projectGuarded(m, c.alpha, c.phi, gu, gv));
        EXPECT_EQ(gu, u);
        EXPECT_EQ(gv, v);
    }
}

TEST(CameraModel, GuardedBoundsAreInclusive) {
    // On the axis the image point is exactly the shift, so u and v land exactly on 0 or 1.
    struct Case {
        double shiftX, shiftY;
        bool inside;
    };
    constexpr Case kCases[] = {
        {1, 0, true},           {-1, 0, true},        {0, 1, true},
        {0, -1, true},          {1, 1, true},         {-1, -1, true},
        {1.000001, 0, false},   {0, -1.000001, false}, {-1.000001, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.shiftX << ", " << c.shiftY);
        CameraModel m = squareFisheye();
        m.shiftX = c.shiftX;
        m.shiftY = c.shiftY;
        m.maxRadiusSq = 4.0;  // only the u/v bounds decide here
        double u = 7, v = 7;
        EXPECT_EQ(projectGuarded(m, 0.0, 0.0, u, v), c.inside);
        if (c.inside) {
            EXPECT_EQ(u, 0.5 + 0.5 * c.shiftX);
            EXPECT_EQ(v, 0.5 - 0.5 * c.shiftY);
        } else {
            EXPECT_EQ(u, 7);  // nothing is written for an outside direction
            EXPECT_EQ(v, 7);
        }
    }
}

TEST(CameraModel, GuardedLimits) {
    struct Case {
        const char* what;
        double maxLensAngle, maxRadiusSq, alpha;
        bool inside;
    };
    // At α = 60° the normalised angle is 2/3 and the image point (2/3, 0).
    const Case kCases[] = {
        {"within both limits", 1.0, 1.0, deg(60), true},
        {"angle beyond maxLensAngle", 0.6, 1.0, deg(60), false},
        {"radius beyond maxRadiusSq", 1.0, 0.4, deg(60), false},
        {"behind the camera", 2.0, 2.0, deg(180), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CameraModel m = squareFisheye();
        m.maxLensAngle = c.maxLensAngle;
        m.maxRadiusSq = c.maxRadiusSq;
        double u, v;
        EXPECT_EQ(projectGuarded(m, c.alpha, 0.0, u, v), c.inside);
    }
}

TEST(CameraModel, NonFiniteValuesAreOutside) {
    struct Case {
        const char* what;
        double CameraModel::*field;  // null: the direction itself is not finite
        double value;
        double alpha, phi;
    };
    const Case kCases[] = {
        {"NaN pitch", &CameraModel::pitch, kNaN, 0.1, 0.1},
        {"NaN roll", &CameraModel::roll, kNaN, 0.1, 0.1},
        {"NaN maxLensAngle", &CameraModel::maxLensAngle, kNaN, 0.1, 0.1},
        {"NaN maxRadiusSq", &CameraModel::maxRadiusSq, kNaN, 0.1, 0.1},
        {"infinite angleScale", &CameraModel::angleScale, kInf, 0.1, 0.1},
        {"NaN lens coefficient", &CameraModel::lensB, kNaN, 0.1, 0.1},
        {"infinite shift", &CameraModel::shiftX, kInf, 0.1, 0.1},
        {"NaN centre", &CameraModel::centerV, kNaN, 0.1, 0.1},
        {"NaN azimuth", nullptr, 0, kNaN, 0.1},
        {"infinite elevation", nullptr, 0, 0.1, kInf},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CameraModel m = squareFisheye();
        m.maxLensAngle = kInf;  // would let any finite angle through
        if (c.field != nullptr) m.*(c.field) = c.value;
        if (c.field == &CameraModel::maxLensAngle) m.maxLensAngle = kNaN;
        double u = 7, v = 7;
        EXPECT_FALSE(projectGuarded(m, c.alpha, c.phi, u, v));
        EXPECT_EQ(u, 7);
    }
}

// A row of directions at once gives what each direction gives alone: on the axis (where the
// lens scale is 1), behind the camera, pitched, rolled, distorted and shifted cameras, for
// rows of every length around the four directions the vector form takes at a time.
TEST(CameraModel, ARowGivesEachDirectionsPosition) {
    struct Case {
        const char* what;
        double pitch, roll, lensA, lensB, lensC, shiftX;
    };
    const Case kCases[] = {
        {"upright", 0, 0, 0, 0, 0, 0},
        {"pitched and rolled", deg(20), deg(-35), 0, 0, 0, 0},
        {"a distorting lens, shifted", deg(-5), deg(3), 0.08, -0.2, 0.1, 0.03},
    };
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> angle(-pi, pi);
    for (const Case& c : kCases) {
        CameraModel m = squareFisheye();
        m.pitch = c.pitch;
        m.roll = c.roll;
        m.lensA = c.lensA;
        m.lensB = c.lensB;
        m.lensC = c.lensC;
        m.shiftX = c.shiftX;
        const CameraProjector projector(m);
        for (int n : {0, 1, 3, 4, 5, 8, 13}) {
            for (double phi : {0.0, deg(40), deg(-70)}) {
                SCOPED_TRACE(::testing::Message() << c.what << ", " << n << " directions at " << phi);
                std::vector<double> s(n), co(n), u(n, kNaN), v(n, kNaN);
                for (int i = 0; i < n; ++i) {
                    // The first direction is the axis where the camera looks level.
                    const double alpha = i == 0 && phi == 0.0 ? 0.0 : angle(rng);
                    s[i] = std::sin(alpha);
                    co[i] = std::cos(alpha);
                }
                projector.plainRow(s.data(), co.data(), std::tan(phi), n, u.data(), v.data());
                for (int i = 0; i < n; ++i) {
                    double eu = kNaN, ev = kNaN;
                    projector.plainAt(s[i], co[i], std::tan(phi), eu, ev);
                    EXPECT_NEAR(u[i], eu, 1e-13) << i;
                    EXPECT_NEAR(v[i], ev, 1e-13) << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vellara

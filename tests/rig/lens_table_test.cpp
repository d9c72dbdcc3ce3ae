// The lens table and its inverse search, without GL.
#include "rig/lens_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vellara {
namespace {

constexpr double kLast = 4095.0 / 1023.0;

std::vector<double> tableFor(double a, double b, double c) {
    std::vector<double> t(kLensTableSize, -1.0);
    buildLensTable(t.data(), a, b, c);
    return t;
}

TEST(LensTable, UndistortedLensIsTheIdentity) {
    const std::vector<double> t = tableFor(0, 0, 0);
    for (int k = 0; k < kLensTableSize; ++k) ASSERT_DOUBLE_EQ(t[k], k / 1023.0) << "entry " << k;
    EXPECT_EQ(t[1023], 1.0);  // the divisor is 1023: entry 1023 is r = 1

    struct Case {
        double x, angle;
    };
    const Case kCases[] = {
        {1e-6, 1e-6}, {0.37, 0.37}, {1.0, 1.0}, {2.5005, 2.5005}, {kLast, kLast},
        {4.5, kLast}, {1e9, kLast},  // beyond the table: its last angle
        {0.0, 0.0},   {-1.0, 0.0},   {-std::numeric_limits<double>::infinity(), 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "x = " << c.x);
        EXPECT_NEAR(lensAngleForRadius(t.data(), c.x), c.angle, 1e-12);
    }
}

TEST(LensTable, FollowsThePolynomialAndStaysMonotone) {
    struct Case {
        double a, b, c;
    };
    constexpr Case kCases[] = {{0.02, -0.06, 0.03}, {-0.5, 0, 0}, {0, 0.4, -1.2}, {0.3, -0.9, 0.1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "a b c = " << c.a << " " << c.b << " " << c.c);
        const std::vector<double> t = tableFor(c.a, c.b, c.c);
        double runningMax = 0.0;
        for (int k = 1; k < kLensTableSize; ++k) {
            const double r = k / 1023.0;
            const double R = r * (c.a * r * r * r + c.b * r * r + c.c * r + (1 - c.a - c.b - c.c));
            runningMax = std::max(runningMax, R);
            ASSERT_NEAR(t[k], runningMax, 1e-12) << "entry " << k;
            ASSERT_GE(t[k], t[k - 1]) << "entry " << k;
        }
        // The search inverts the table wherever it rises.
        for (double x : {0.05, 0.5, 0.9}) {
            if (x > t[kLensTableSize - 1]) continue;
            const double angle = lensAngleForRadius(t.data(), x);
            const int below = static_cast<int>(angle * 1023.0);
            ASSERT_LT(below + 1, kLensTableSize);
            EXPECT_LE(t[below], x + 1e-12);
            EXPECT_GE(t[below + 1], x - 1e-12);
        }
    }
}

TEST(LensTable, FlatStretchGivesItsFirstEntry) {
    // R = r (1.5 − 0.5 r³) peaks inside the table and stays flat after it.
    const std::vector<double> t = tableFor(-0.5, 0, 0);
    int peak = 1;
    for (int k = 1; k < kLensTableSize; ++k) {
        const double r = k / 1023.0;
        const double R = r * (1.5 - 0.5 * r * r * r);
        const double rp = peak / 1023.0;
        if (R > rp * (1.5 - 0.5 * rp * rp * rp)) peak = k;
    }
    ASSERT_GT(peak, 100);
    ASSERT_LT(peak, 2000);
    EXPECT_EQ(t[kLensTableSize - 1], t[peak]);
    EXPECT_EQ(lensAngleForRadius(t.data(), t[peak]), peak / 1023.0);
    EXPECT_EQ(lensAngleForRadius(t.data(), t[peak] + 1.0), peak / 1023.0);  // clamped to the last
    // A radius equal to an entry below the peak returns that entry's angle.
    EXPECT_DOUBLE_EQ(lensAngleForRadius(t.data(), t[500]), 500 / 1023.0);
}

TEST(LensTable, NonFiniteCoefficientsLeaveTheTableAtZero) {
    // R(1) is 1 for any finite a, b, c, so only non-finite ones make a polynomial that is
    // never positive; every entry then repeats 0 and every radius gives 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double a, b, c;
    };
    const Case kCases[] = {{nan, 0, 0}, {0, nan, 0}, {inf, 0, 0}, {0, 0, -inf}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "a b c = " << c.a << " " << c.b << " " << c.c);
        const std::vector<double> t = tableFor(c.a, c.b, c.c);
        for (int k = 0; k < kLensTableSize; ++k) ASSERT_EQ(t[k], 0.0) << "entry " << k;
        for (double x : {0.5, 1.0, 10.0}) EXPECT_EQ(lensAngleForRadius(t.data(), x), 0.0);
    }
}

}  // namespace
}  // namespace vellara

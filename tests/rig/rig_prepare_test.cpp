// The pure parts of preparation that need no record: bringing offsets into one turn.
#include "rig/rig_prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellara {
namespace {

TEST(WrapIntoTurn, BringsAnglesIntoOneTurn) {
    const double turn = 2 * pi;
    struct Case {
        double angle, wrapped;
    };
    const Case kCases[] = {
        {0.0, turn},  // a neighbour at the same yaw is a whole turn away
        {-pi / 3, turn - pi / 3},
        {turn, turn},
        {turn + 0.5, 0.5},
        {-3 * turn - 0.25, turn - 0.25},
        {pi / 3, pi / 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.angle);
        EXPECT_NEAR(wrapIntoTurn(c.angle), c.wrapped, 1e-12);
    }
}

TEST(WrapIntoTurn, FarAndNonFiniteAnglesEnd) {
    const double turn = 2 * pi;
    for (double far : {1e300, -1e300, 1e17, -4e9, 129 * pi}) {
        SCOPED_TRACE(far);
        const double w = wrapIntoTurn(far);
        EXPECT_GT(w, 0.0);
        EXPECT_LE(w, turn);
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(wrapIntoTurn(inf), inf);
    EXPECT_EQ(wrapIntoTurn(-inf), -inf);
    EXPECT_TRUE(std::isnan(wrapIntoTurn(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace vellara

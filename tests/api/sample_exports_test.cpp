// The sample exports through the shared library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "api/VellaraEngine.h"

namespace {

struct ArithmeticCase {
    double a, b, sum, difference, product, quotient;
};

// In the third row 1e10 is far below the spacing of doubles near 1e300, so sum and difference stay
// 1e300, while the product, 1e310, overflows to infinity.
constexpr ArithmeticCase kCases[] = {
    {6.0, 3.0, 9.0, 3.0, 18.0, 2.0},
    {-1.5, 0.5, -1.0, -2.0, -0.75, -3.0},
    {1e300, 1e10, 1e300, 1e300, std::numeric_limits<double>::infinity(), 1e290},
    {0.0, -2.0, -2.0, 2.0, -0.0, -0.0},
};

TEST(SampleExports, ArithmeticOnDoubles) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.a) + " and " + std::to_string(c.b));
        EXPECT_DOUBLE_EQ(Add(c.a, c.b), c.sum);
        EXPECT_DOUBLE_EQ(Subtract(c.a, c.b), c.difference);
        // Exact comparison works here because each product is exactly representable or infinite;
        // the quotient 1e290 may be rounded, so division allows a few units in the last place.
        EXPECT_EQ(Multiply(c.a, c.b), c.product);
        EXPECT_DOUBLE_EQ(Divide(c.a, c.b), c.quotient);
    }
}

TEST(SampleExports, DivideByZeroThrowsWithItsMessage) {
    // Both zeros must throw, since -0.0 == 0.0.
    for (double zero : {0.0, -0.0}) {
        try {
            Divide(1.0, zero);
            FAIL() << "no exception for divisor " << zero;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "b cannot be zero!");
        }
    }
}

TEST(SampleExports, FixedAnswers) {
    EXPECT_EQ(MyFunction(), 0);
    testDll();  // must simply return
    // NaN compares unequal even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(Divide(std::nan(""), 2.0)));
}

}  // namespace

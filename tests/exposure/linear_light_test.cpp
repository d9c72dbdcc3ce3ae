// Linear light of decoded samples, and the Y'CbCr correction that carries linear gains.
#include "exposure/linear_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vellara {
namespace {

TEST(LinearLight, TransferFunctionRoundTripsAndIsContinuousAtTheToe) {
    for (int i = 0; i <= 1000; ++i) {
        const double l = i / 1000.0;
        EXPECT_NEAR(decodeToLinear(encodeLinear(l)), l, 1e-12) << l;
    }
    // Both pieces meet where the linear segment ends (E = 0.081 at L = 0.018).
    EXPECT_NEAR(4.5 * 0.018, 1.099 * std::pow(0.018, 0.45) - 0.099, 1e-3);
    EXPECT_DOUBLE_EQ(decodeToLinear(1.0), 1.0);
    EXPECT_DOUBLE_EQ(decodeToLinear(-0.2), 0.0);
}

TEST(LinearLight, LimitedRangeSamplesDecodeToTheirColours) {
    struct Case {
        const char* what;
        double y, cb, cr;
        Rgb3 encoded;
    } const kCases[] = {
        {"black", 16, 128, 128, {0, 0, 0}},
        {"white", 235, 128, 128, {1, 1, 1}},
        {"mid grey", 125.5, 128, 128, {0.5, 0.5, 0.5}},
        {"red", 81.481, 90.203, 239.996, {1, 0, 0}},
        {"blue", 40.966, 239.998, 109.813, {0, 0, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Rgb3 e = encodedFromYcbcr(c.y, c.cb, c.cr);
        EXPECT_NEAR(e.r, c.encoded.r, 2e-3);
        EXPECT_NEAR(e.g, c.encoded.g, 2e-3);
        EXPECT_NEAR(e.b, c.encoded.b, 2e-3);
        double y, cb, cr;
        ycbcrFromEncoded(e, y, cb, cr);
        EXPECT_NEAR(y, c.y, 0.5);
        EXPECT_NEAR(cb, c.cb, 0.5);
        EXPECT_NEAR(cr, c.cr, 0.5);
    }
}

// What a gain of linear light does to a sample, exactly: decode, multiply, encode.
void exactGain(const Rgb3& g, double y, double cb, double cr, double& yo, double& cbo, double& cro) {
    const Rgb3 l = linearFromYcbcr(y, cb, cr);
    ycbcrFromEncoded({encodeLinear(l.r * g.r), encodeLinear(l.g * g.g), encodeLinear(l.b * g.b)}, yo,
                     cbo, cro);
}

const Rgb3 kGains[] = {{1, 1, 1}, {1.25, 1.25, 1.25}, {0.8, 0.8, 0.8}, {1.2, 1.0, 0.85},
                       {0.9, 1.1, 1.3}, {1.4, 1.15, 0.95}};

TEST(YcbcrCorrection, ExactForGreyAboveTheToe) {
    for (const Rgb3& g : kGains) {
        const YcbcrCorrection c = correctionForGains(g);
        for (double y = 40; y <= 160; y += 10) {  // E from 0.11 up, no channel clipped
            SCOPED_TRACE(::testing::Message() << "gains " << g.r << " " << g.g << " " << g.b
                                              << ", luma " << y);
            double ye, be, re, ya, ba, ra;
            exactGain(g, y, 128, 128, ye, be, re);
            applyCorrection(c, y, 128, 128, ya, ba, ra);
            EXPECT_NEAR(ya, ye, 1e-3);
            EXPECT_NEAR(ba, be, 1e-3);
            EXPECT_NEAR(ra, re, 1e-3);
        }
    }
}

// Over colours whose channels all lie above the toe and stay unclipped after the gain, the
// affine map is exact too (within a tenth of a level); at the toe it errs by under 2.5 levels of 8 bits.
TEST(YcbcrCorrection, ColoursAboveTheToeExactAndAtTheToeWithinTwoAndAHalfLevels) {
    double worstAbove = 0, worstToe = 0;
    for (const Rgb3& g : kGains) {
        const YcbcrCorrection c = correctionForGains(g);
        for (double r = 0.0; r <= 0.7; r += 0.05) {
            for (double gg = 0.0; gg <= 0.7; gg += 0.05) {
                for (double b = 0.0; b <= 0.7; b += 0.05) {
                    double y, cb, cr, ye, be, re, ya, ba, ra;
                    ycbcrFromEncoded({r, gg, b}, y, cb, cr);
                    exactGain(g, y, cb, cr, ye, be, re);
                    applyCorrection(c, y, cb, cr, ya, ba, ra);
                    const double err = std::max({std::fabs(ya - ye), std::fabs(ba - be), std::fabs(ra - re)});
                    const bool aboveToe = std::min({r, gg, b}) >= 0.081 &&
                                          std::min({r * std::pow(g.r, 0.45), gg * std::pow(g.g, 0.45),
                                                    b * std::pow(g.b, 0.45)}) >= 0.081;
                    (aboveToe ? worstAbove : worstToe) = std::max(aboveToe ? worstAbove : worstToe, err);
                }
            }
        }
    }
    EXPECT_LT(worstAbove, 0.1);  // the float coefficients
    EXPECT_LT(worstToe, 2.5);
    EXPECT_GT(worstToe, worstAbove);  // the toe is where the map is approximate
}

TEST(YcbcrCorrection, UnitGainsAreTheIdentity) {
    const YcbcrCorrection c = correctionForGains({1, 1, 1});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c.offset[size_t(i)], 0.0f, 1e-6f);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(c.m[size_t(i)][size_t(j)], i == j ? 1.0f : 0.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace vellara

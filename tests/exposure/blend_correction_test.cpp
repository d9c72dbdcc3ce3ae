// The fixed-point correction the CPU blend applies, against gains applied exactly in linear
// light: grey within rounding, colours within the error stated here.
#include "exposure/blend_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace vellara {
namespace {

// Exact: decode, multiply the linear light, encode.
void exactGain(const Rgb3& g, double y, double cb, double cr, double& yo, double& cbo, double& cro) {
    const Rgb3 l = linearFromYcbcr(y, cb, cr);
    ycbcrFromEncoded({encodeLinear(l.r * g.r), encodeLinear(l.g * g.g), encodeLinear(l.b * g.b)}, yo,
                     cbo, cro);
}

// One flat 2 x 2 block of a camera through the row functions: its luma row, the luma at its
// chroma sample, then its chroma.
void corrected(const BlendCorrection& c, uint8_t y, uint8_t u, uint8_t v, uint8_t out[3]) {
    uint8_t row[2] = {y, y};
    CorrectLumaRow_C(c, row, 2);
    uint8_t at;
    LumaAtChromaRow_C(row, row, 2, &at);
    uint8_t cu = u, cv = v;
    CorrectChromaRows_C(c, &cu, &cv, &at, 1);
    out[0] = row[0];
    out[1] = cu;
    out[2] = cv;
}

const Rgb3 kGains[] = {{1.25, 1.25, 1.25}, {0.8, 0.8, 0.8}, {1.2, 1.0, 0.85}, {0.9, 1.1, 1.3}};

TEST(BlendCorrection, GreyWithinRoundingAboveTheToe) {
    for (const Rgb3& g : kGains) {
        const BlendCorrection c = blendCorrectionOf(correctionForGains(g));
        for (int y = 40; y <= 160; y += 4) {
            SCOPED_TRACE(::testing::Message() << "gains " << g.r << " " << g.g << " " << g.b << ", luma " << y);
            double ye, be, re;
            exactGain(g, y, 128, 128, ye, be, re);
            uint8_t out[3];
            corrected(c, uint8_t(y), 128, 128, out);
            EXPECT_NEAR(out[0], ye, 0.5 + 1e-9);
            EXPECT_NEAR(out[1], be, 1.0);  // the luma at the chroma sample is rounded too
            EXPECT_NEAR(out[2], re, 1.0);
        }
    }
}

// Random colours that stay unclipped: the luma errs where the three gains differ (its
// chroma terms are left out), the chroma follows that luma. Measured here: luma within 3.2
// levels and chroma within 0.6 for white-balance gains up to 45% apart; rounding alone for
// equal gains.
TEST(BlendCorrection, ColoursWithinTheStatedError) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> channel(0.1, 0.75);
    for (const Rgb3& g : kGains) {
        const bool equal = g.r == g.g && g.g == g.b;
        const BlendCorrection c = blendCorrectionOf(correctionForGains(g));
        double worstY = 0, worstC = 0;
        for (int i = 0; i < 2000; ++i) {
            double y, cb, cr, ye, be, re;
            ycbcrFromEncoded({channel(rng), channel(rng), channel(rng)}, y, cb, cr);
            y = std::round(y), cb = std::round(cb), cr = std::round(cr);
            exactGain(g, y, cb, cr, ye, be, re);
            uint8_t out[3];
            corrected(c, uint8_t(y), uint8_t(cb), uint8_t(cr), out);
            worstY = std::max(worstY, std::fabs(out[0] - ye));
            worstC = std::max({worstC, std::fabs(out[1] - be), std::fabs(out[2] - re)});
        }
        SCOPED_TRACE(::testing::Message() << "gains " << g.r << " " << g.g << " " << g.b);
        EXPECT_LT(worstY, equal ? 0.51 : 3.5);  // rounding, with 12-bit coefficients
        EXPECT_LT(worstC, 1.0);
    }
}

TEST(BlendCorrection, UnitGainsChangeNothing) {
    const BlendCorrection c = blendCorrectionOf(correctionForGains({1, 1, 1}));
    for (int y = 0; y < 256; ++y) {
        uint8_t row[1] = {uint8_t(y)};
        CorrectLumaRow_C(c, row, 1);
        EXPECT_EQ(row[0], y);
    }
    for (int u = 0; u < 256; u += 5) {
        uint8_t out[3];
        corrected(c, 120, uint8_t(u), uint8_t(255 - u), out);
        EXPECT_EQ(out[1], u);
        EXPECT_EQ(out[2], 255 - u);
    }
}

TEST(BlendCorrection, Avx2TwinsGiveTheReferencesBytes) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<BlendCorrection> corrections;
    for (const Rgb3& g : kGains) corrections.push_back(blendCorrectionOf(correctionForGains(g)));
    // Factors beyond 16 bits (gains of 8 and more) take the 32-bit lanes; offsets of either
    // sign with every low part. Fields: identity, then ly l0, uu uv uy u0, vu vv vy v0.
    corrections.push_back({false, 40000, -300001, 36000, -700, 70000, -123457, 900, 33000, -40000, 98765});
    corrections.push_back({false, 4100, -4097, 4000, -31, 77, -1, 13, 4500, -90, 4095});
    for (const BlendCorrection& c : corrections) {
        SCOPED_TRACE(::testing::Message() << "luma " << c.ly << " " << c.l0 << ", U " << c.uu << " " << c.uv << " "
                                          << c.uy << " " << c.u0);
        for (int n : {1, 7, 8, 9, 31, 64, 65, 127, 1001}) {
            SCOPED_TRACE(n);
            const size_t count = static_cast<size_t>(n);
            std::vector<uint8_t> y(count), u(count), v(count), at(count);
            for (size_t i = 0; i < count; ++i) {
                y[i] = uint8_t(byte(rng));
                u[i] = uint8_t(byte(rng));
                v[i] = uint8_t(byte(rng));
                at[i] = uint8_t(byte(rng));
            }
            std::vector<uint8_t> y2 = y, u2 = u, v2 = v;
            CorrectLumaRow_C(c, y.data(), n);
            CorrectLumaRow_AVX2(c, y2.data(), n);
            EXPECT_EQ(y, y2);
            CorrectChromaRows_C(c, u.data(), v.data(), at.data(), n);
            CorrectChromaRows_AVX2(c, u2.data(), v2.data(), at.data(), n);
            EXPECT_EQ(u, u2);
            EXPECT_EQ(v, v2);
            // Luma at the chroma samples of two luma rows of n samples.
            std::vector<uint8_t> c1(count / 2 + 1), c2(count / 2 + 1);
            LumaAtChromaRow_C(y.data(), u.data(), n, c1.data());
            LumaAtChromaRow_AVX2(y.data(), u.data(), n, c2.data());
            EXPECT_EQ(c1, c2);
        }
    }
}

TEST(BlendCorrection, LumaAtChromaAveragesBlocksAndOddEdges) {
    const uint8_t r0[5] = {10, 20, 30, 40, 50}, r1[5] = {30, 40, 50, 60, 70};
    uint8_t out[3];
    LumaAtChromaRow_C(r0, r1, 5, out);
    EXPECT_EQ(out[0], 25);
    EXPECT_EQ(out[1], 45);
    EXPECT_EQ(out[2], 60);  // the last column alone
}

}  // namespace
}  // namespace vellara

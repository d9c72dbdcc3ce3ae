// The lookup texture's words without GL: packing, grid orientation, zero bands, and the
// fast paths against the plain per-texel model.
#include "rig/remap_texels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "rig/camera_record.h"

namespace vellara {
namespace {

double deg(double d) { return d * pi / 180.0; }

CameraModel undistortedSquare(double hfovDegrees) {
    CameraModel m;
    m.maxLensAngle = 2.0;
    m.maxRadiusSq = 2.0;
    m.centerU = m.centerV = 0.5;
    m.scaleU = 0.5;
    m.scaleV = -0.5;
    m.angleScale = 360.0 / (hfovDegrees * pi);
    return m;
}

uint32_t wordAt(const std::vector<uint32_t>& w, int row, int column) {
    return w[std::size_t(row) * kRemapSize + column];
}
int highHalf(uint32_t word) { return int(word >> 16); }
int lowHalf(uint32_t word) { return int(word & 0xFFFF); }

TEST(RemapTexels, WordPacking) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double u, v;
        uint32_t word;
    };
    const Case kCases[] = {
        {0.5, 0.5, 0x7FFF7FFFu},  // the centre: 32767 in both halves
        {0.0, 0.0, 0x00000000u},
        {1.0, 1.0, 0xFFFFFFFFu},
        {1.0, 0.0, 0xFFFF0000u},    // U in the high half (bytes B, A)
        {0.0, 1.0, 0x0000FFFFu},    // V in the low half (bytes R, G)
        {0.25, 0.75, 0x3FFFBFFFu},  // 16383.75 and 49151.25 truncated
        {-1e-9, 0.5, 0x00007FFFu},  // truncation toward zero
        {-0.5, 0.5, 0x80017FFFu},   // U = −32767: its low 16 bits
        {0.5, -0.5, 0xFFFF8001u},   // V = −32767 sign-extended over U
        {nan, 0.5, 0x00007FFFu},    // NaN reads as 0
        {1e300, 0.0, 0xFFFF0000u},  // saturated far outside the image
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "u " << c.u << " v " << c.v);
        EXPECT_EQ(remapTexelWord(c.u, c.v), c.word);
    }
}

using Fill = void (*)(const CameraModel&, const RemapGrid&, uint32_t*);

void fillAvx2OrSkip(const CameraModel& m, const RemapGrid& g, uint32_t* w) {
    if (!fillRemapWordsAvx2(m, g, w)) GTEST_SKIP() << "no AVX2 on this processor";
}

struct Path {
    const char* name;
    Fill fill;
};
// The AVX2 path last: where the processor lacks it, the test ends there as skipped.
const Path kPaths[] = {{"plain", fillRemapWordsPlain},
                       {"hoisted", fillRemapWordsHoisted},
                       {"dispatched", fillRemapWords},
                       {"avx2", fillAvx2OrSkip}};

TEST(RemapTexels, CentreTexelsSurroundTheAxis) {
    const CameraModel m = undistortedSquare(180);
    RemapGrid g;
    g.coverage = deg(120);
    g.minElevation = deg(-50);
    g.maxElevation = deg(50);
    double u, v;
    projectPlain(m, 0.0, 0.0, u, v);
    ASSERT_EQ(remapTexelWord(u, v), 0x7FFF7FFFu);  // α = 0, φ = 0 itself
    std::vector<uint32_t> w(kRemapTexels);
    for (const Path& p : kPaths) {
        SCOPED_TRACE(p.name);
        p.fill(m, g, w.data());
        if (::testing::Test::IsSkipped()) return;
        // Half a texel from the axis on each side: column 1023 left of it, 1024 right;
        // row 1023 below the horizon (larger v), row 1024 above it.
        const int step = int(65535 * 0.5 * m.angleScale * g.coverage / 2048) + 1;
        const uint32_t lowLeft = wordAt(w, 1023, 1023), highRight = wordAt(w, 1024, 1024);
        EXPECT_LT(highHalf(lowLeft), 0x7FFF);
        EXPECT_GT(highHalf(highRight), 0x7FFF);
        EXPECT_GT(lowHalf(lowLeft), 0x7FFF);
        EXPECT_LT(lowHalf(highRight), 0x7FFF);
        for (uint32_t word : {lowLeft, highRight}) {
            EXPECT_LE(std::abs(highHalf(word) - 0x7FFF), step);
            EXPECT_LE(std::abs(lowHalf(word) - 0x7FFF), step);
        }
        // Row 0 is the lowest elevation (bottom of the image, v near 1), column 0 the left.
        EXPECT_GT(lowHalf(wordAt(w, 0, 1024)), lowHalf(wordAt(w, 2047, 1024)));
        EXPECT_LT(highHalf(wordAt(w, 1024, 0)), highHalf(wordAt(w, 1024, 2047)));
    }
}

TEST(RemapTexels, ZeroBandsAreEntirelyZero) {
    CameraModel m = undistortedSquare(180);
    m.angleScale = 0.01;  // every direction lands near the centre, so no word is 0 by chance
    RemapGrid g;
    g.coverage = deg(360);
    g.minElevation = deg(-90);
    g.maxElevation = deg(90);
    std::vector<uint32_t> w(kRemapTexels);
    for (const Path& p : kPaths) {
        SCOPED_TRACE(p.name);
        p.fill(m, g, w.data());
        if (::testing::Test::IsSkipped()) return;
        int zeroRows = 0;
        for (int i = 0; i < kRemapSize; ++i) {
            const double phiDeg = 180.0 * (i + 0.5) / 2048 - 90.0;
            const bool band = (phiDeg > -72 && phiDeg < -63) || (phiDeg > 63 && phiDeg < 72);
            zeroRows += band;
            for (int j = 0; j < kRemapSize; j += 97) {
                ASSERT_EQ(wordAt(w, i, j) == 0, band) << "row " << i << " column " << j;
            }
        }
        EXPECT_EQ(zeroRows, 2 * 102);  // 9° of 180° over 2048 rows, twice
    }
}

TEST(RemapTexels, EqualElevationLimitsRepeatOneRow) {
    CameraModel m = undistortedSquare(150);
    m.pitch = deg(3);
    m.roll = deg(-2);
    RemapGrid g;
    g.coverage = deg(100);
    g.minElevation = g.maxElevation = deg(12);
    std::vector<uint32_t> w(kRemapTexels);
    for (const Path& p : kPaths) {
        SCOPED_TRACE(p.name);
        p.fill(m, g, w.data());
        if (::testing::Test::IsSkipped()) return;
        EXPECT_NE(wordAt(w, 0, 0), wordAt(w, 0, 2047));
        for (int i = 1; i < kRemapSize; ++i) {
            for (int j = 0; j < kRemapSize; ++j) {
                ASSERT_EQ(wordAt(w, i, j), wordAt(w, 0, j)) << "row " << i << " column " << j;
            }
        }
    }
}

TEST(RemapTexels, OpticalAxisTexelsHoldTheShift) {
    // No coverage and one elevation: every texel looks straight along the axis (ρ = 0).
    CameraModel m = undistortedSquare(180);
    m.shiftX = 0.25;  // u = 0.625, v = 0.75: 40959.375 and 49151.25
    m.shiftY = -0.5;
    m.lensA = 0.4;
    RemapGrid g;
    g.coverage = 0.0;
    g.minElevation = g.maxElevation = 0.0;
    std::vector<uint32_t> w(kRemapTexels);
    for (const Path& p : kPaths) {
        SCOPED_TRACE(p.name);
        p.fill(m, g, w.data());
        if (::testing::Test::IsSkipped()) return;
        for (std::size_t t = 0; t < kRemapTexels; t += 4099) {
            ASSERT_EQ(w[t], (40959u << 16) | 49151u) << "texel " << t;
        }
    }
}

// The fast paths against the plain model on cameras a real rig has: words identical on at
// least 99.99% of the texels, otherwise each half within 1.
TEST(RemapTexels, FastPathsMatchThePlainModel) {
    struct Case {
        const char* what;
        double pitch, roll, a, b, c, shiftX, shiftY, hfov, coverage, minE, maxE;
        bool landscape;
    };
    constexpr Case kCases[] = {
        {"square 200 degrees, whole sphere", 1.5, 0.8, 0.02, -0.06, 0.03, 0.01, -0.008, 200, 250,
         -90, 90, false},
        {"landscape 120 degrees", -3, -1.2, 0, 0.1, -0.2, -0.02, 0.01, 120, 130, -62, 61, true},
        {"strong lens, large roll", 19, 25, 0.3, -0.9, 0.1, 0.0, 0.0, 180, 190, -80, 75, false},
    };
    std::vector<uint32_t> plain(kRemapTexels), fast(kRemapTexels);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CameraModel m = undistortedSquare(c.hfov);
        m.pitch = deg(c.pitch);
        m.roll = deg(c.roll);
        m.lensA = c.a;
        m.lensB = c.b;
        m.lensC = c.c;
        m.shiftX = c.shiftX;
        m.shiftY = c.shiftY;
        if (c.landscape) {
            m.scaleU = 1080 * 0.5 / 1920;
            m.angleScale *= 1920.0 / 1080.0;
        }
        RemapGrid g;
        g.coverage = deg(c.coverage);
        g.minElevation = deg(c.minE);
        g.maxElevation = deg(c.maxE);
        fillRemapWordsPlain(m, g, plain.data());
        for (const Path& p : kPaths) {
            if (p.fill == fillRemapWordsPlain) continue;
            SCOPED_TRACE(p.name);
            if (p.fill == fillAvx2OrSkip && !fillRemapWordsAvx2(m, g, fast.data())) continue;
            p.fill(m, g, fast.data());
            std::size_t differing = 0, farOff = 0;
            for (std::size_t t = 0; t < kRemapTexels; ++t) {
                if (fast[t] == plain[t]) continue;
                ++differing;
                const int dU = int16_t(uint16_t((fast[t] >> 16) - (plain[t] >> 16)));
                const int dV = int16_t(uint16_t((fast[t] & 0xFFFF) - (plain[t] & 0xFFFF)));
                if (std::abs(dU) > 1 || std::abs(dV) > 1) ++farOff;
            }
            EXPECT_LE(differing, kRemapTexels / 10000) << differing << " words differ";
            EXPECT_EQ(farOff, 0u);
            if (p.fill == fillRemapWordsHoisted) {
                EXPECT_EQ(differing, 0u);  // same functions, same products: bit for bit
            }
        }
    }
}

}  // namespace
}  // namespace vellara

// The nadir patch's band: where its rows sit for each viewport size and vertical scale, the
// soft edge at its stated angle, and which way the picture faces.
#include "render/nadir_patch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellara {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A picture whose red grows to the right and green downwards, opaque.
NadirImage gradient(int w, int h) {
    NadirImage im;
    im.width = w;
    im.height = h;
    im.rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &im.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(255 * x / (w - 1));
            p[1] = uint8_t(255 * y / (h - 1));
            p[2] = 0;
            p[3] = 255;
        }
    return im;
}

const uint8_t* bandPixel(const NadirBand& b, int column, int row) {
    return &b.rgba[(size_t(row - b.firstRow) * size_t(b.width) + size_t(column)) * 4];
}

TEST(NadirBand, SitsAtThePoleWithItsEdgeAtTheStatedAngle) {
    struct Case {
        int width, height;
        float verticalScale;
    } const kCases[] = {
        {512, 256, 1.0f}, {512, 256, -1.0f},  // mono, views 1 or 2 alone
        {256, 256, 1.0f}, {256, 256, -1.0f},  // a side-by-side half
        {512, 128, 1.0f}, {512, 128, -1.0f},  // an over-under half
        {512, 256, 0.5f}, {512, 256, -0.5f},  // squeezed: the pole lies inside the viewport
    };
    const NadirImage im = gradient(64, 64);
    const double size = 30.0, radius = size / 2 * kPi / 180, edge = kPi / 180;
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " scale " << c.verticalScale);
        const NadirBand band = buildNadirBand(im, size, c.width, c.height, c.verticalScale);
        ASSERT_GT(band.rows, 0);
        for (int k = 0; k < c.height; ++k) {
            // Angle from the nadir of row k, from the rows' elevation as the strips place them.
            const double y = (2.0 * k + 1.0) / c.height - 1.0;
            const double d = -kPi * y / (2.0 * c.verticalScale) + kPi / 2;
            const bool inBand = k >= band.firstRow && k < band.firstRow + band.rows;
            if (d >= radius) {
                if (inBand) {
                    for (int x = 0; x < c.width; ++x) ASSERT_EQ(bandPixel(band, x, k)[3], 0) << k;
                }
                continue;
            }
            ASSERT_TRUE(inBand) << "row " << k;
            const int alpha = bandPixel(band, c.width / 3, k)[3];
            if (d <= radius - edge) EXPECT_EQ(alpha, 255) << "row " << k;
            else EXPECT_NEAR(alpha, 255 * (radius - d) / edge, 1.0) << "row " << k;
        }
        // The pole's side: the last rows for a positive scale, the first for a negative one.
        if (c.verticalScale > 0) EXPECT_GT(band.firstRow, c.height / 2);
        else EXPECT_EQ(band.firstRow, 0);
    }
}

TEST(NadirBand, ThePictureFacesForwardSeenFromAbove) {
    // At half the radius (so halfway from the picture's centre to its rim): facing longitude 0 the picture's top, behind its bottom, to the right
    // (+pi/2) its right side, to the left its left side; the pole shows its centre.
    const NadirImage im = gradient(64, 64);
    const int w = 512, h = 256;
    const NadirBand band = buildNadirBand(im, 40.0, w, h, 1.0f);
    const int row = h - 1 - int(10.0 / 180.0 * h);  // about 10 degrees from the nadir
    struct Case {
        const char* what;
        int column;
        int red, green;  // expected, roughly
    } const kCases[] = {
        {"ahead", w / 2, 128, 64},      {"behind", 0, 128, 192},
        {"right", 3 * w / 4, 192, 128}, {"left", w / 4, 64, 128},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const uint8_t* p = bandPixel(band, c.column, row);
        EXPECT_NEAR(p[0], c.red, 12);
        EXPECT_NEAR(p[1], c.green, 12);
    }
    const uint8_t* pole = bandPixel(band, w / 3, h - 1);
    EXPECT_NEAR(pole[0], 128, 6);
    EXPECT_NEAR(pole[1], 128, 6);
}

TEST(NadirBand, NoRowsWithoutAPictureOrAPoleInView) {
    const NadirImage im = gradient(8, 8);
    EXPECT_EQ(buildNadirBand(NadirImage{}, 20, 512, 256, 1.0f).rows, 0);
    EXPECT_EQ(buildNadirBand(im, 20, 512, 256, 0.0f).rows, 0);
    EXPECT_EQ(buildNadirBand(im, 20, 512, 256, NAN).rows, 0);
    EXPECT_EQ(buildNadirBand(im, 20, 512, 256, 2.0f).rows, 0);  // the pole beyond the viewport
    EXPECT_EQ(buildNadirBand(im, 0, 512, 256, 1.0f).rows, 0);
    EXPECT_EQ(nadirEdgeAlpha(0.1, 0.05), 0.0);
    EXPECT_EQ(nadirEdgeAlpha(0.0, 0.05), 1.0);
}

}  // namespace
}  // namespace vellara

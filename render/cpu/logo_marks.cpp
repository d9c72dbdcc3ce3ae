// The logo's samples: the logo image filtered as GL's linear sampler reads it (no mipmaps,
// edges clamped) at every covered sample centre, then turned into Y'CbCr and alpha.
#include "render/cpu/logo_marks.h"

#include <algorithm>
#include <cmath>

#include "render/cpu/sample_map.h"
#include "render/logo_image.h"

namespace vellara::cpu {

namespace {

// The logo's window rectangle within its viewport, as window coordinates.
void quadWindow(const LogoQuad& q, double& x0, double& x1, double& y0, double& y1) {
    // The edges are cut to the viewport's -1..1 range before they are scaled into it, and the
    // half-size is taken without its sign so that a mirrored quad still has x0 below x1. In a
    // viewport at x = 0 with width 1000, cx = 0 and sx = 0.5 give 250 and 750. A quad wholly
    // outside comes out with its far edge below its near one, which leaves no samples in range.
    const Viewport& v = q.viewport;
    const double l = std::fmax(q.cx - std::fabs(q.sx), -1.0), r = std::fmin(q.cx + std::fabs(q.sx), 1.0);
    const double b = std::fmax(q.cy - std::fabs(q.sy), -1.0), t = std::fmin(q.cy + std::fabs(q.sy), 1.0);
    x0 = v.x + (l + 1) * 0.5 * v.width;
    x1 = v.x + (r + 1) * 0.5 * v.width;
    y0 = v.y + (b + 1) * 0.5 * v.height;
    y1 = v.y + (t + 1) * 0.5 * v.height;
}

// Finds the samples whose centre (i + 0.5) * scale lies in [lo, hi). With scale 1, lo = 250.5 and
// hi = 750.5 give [250, 750): a centre on the lower edge counts and one on the upper edge does
// not, so two quads that share an edge do not both take it.
void range(double lo, double hi, double scale, int32_t count, int32_t& first, int32_t& end) {
    const double f = std::ceil(lo / scale - 0.5), e = std::ceil(hi / scale - 0.5);
    // NaN is unequal to itself; it would pass through the clamp into an undefined cast.
    if (!(f == f) || !(e == e)) { first = end = 0; return; }
    // Clamped while still a double, since casting a value beyond int32_t is undefined.
    first = static_cast<int32_t>(std::clamp(f, 0.0, double(count)));
    end = static_cast<int32_t>(std::clamp(e, 0.0, double(count)));
}

// The logo image at texture coordinates (s, t), linear, clamped to its edges; 0..1.
void sampleLogo(double s, double t, double rgba[4]) {
    const uint8_t* img = logoImage();
    // Texel centres lie at half-integers, so the shift by 0.5 makes whole values of x and y fall
    // on texels.
    double x = s * kLogoWidth - 0.5, y = t * kLogoHeight - 0.5;
    x = std::clamp(x, 0.0, double(kLogoWidth - 1));
    y = std::clamp(y, 0.0, double(kLogoHeight - 1));
    // Stopping at the last texel but one keeps x0 + 1 and y0 + 1 inside the image; at the far edge
    // the fraction becomes 1 and the last texel is taken whole.
    const int x0 = std::min(static_cast<int>(x), kLogoWidth - 2), y0 = std::min(static_cast<int>(y), kLogoHeight - 2);
    const double fx = x - x0, fy = y - y0;
    for (int c = 0; c < 4; ++c) {
        auto at = [&](int xx, int yy) { return img[(std::size_t(yy) * kLogoWidth + xx) * 4 + c] / 255.0; };
        const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
        const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
        rgba[c] = top * (1 - fy) + bottom * fy;
    }
}

uint8_t byteOf(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

void rgbToLimitedYuv(double r, double g, double b, double& y, double& u, double& v) {
    // The camera program: R = k Y' + 1.596 V', G = k Y' - 0.391 U' - 0.813 V', B = k Y' + 2.018 U',
    // with Y' = Y/255 - 16/255 and U', V' = U/255 - 128/255; solved for Y', U', V'.
    const double k = 1.164;
    const double m[3][3] = {{k, 0, 1.596}, {k, -0.391, -0.813}, {k, 2.018, 0}};
    const double rhs[3] = {r, g, b};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    // Cramer's rule: the determinant of the fixed matrix is about 6.39, so the division is defined
    // for any colour.
    const double d = det(m);
    double out[3];
    for (int c = 0; c < 3; ++c) {
        double a[3][3];
        // Column c gives way to the RGB values; the determinant of that matrix over d is unknown
        // c.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = j == c ? rhs[i] : m[i][j];
        out[c] = det(a) / d;
    }
    // Back from the offsets to byte scale: black gives Y = 16 and U = V = 128, white gives Y of
    // about 235.
    y = (out[0] + 0.062745098) * 255;
    u = (out[1] + 0.501960784) * 255;
    v = (out[2] + 0.501960784) * 255;
}

LogoPlan planLogo(int32_t layout, int32_t width, int32_t height, float verticalScale) {
    LogoPlan plan;
    const LogoGrid g = logoGrid(layout, width, height, verticalScale);
    if (!(g.sx != 0) || !(g.sy != 0)) return plan;  // no height (or width), or not a number
    // Gives 24 quads per viewport. Their order is the order of blending, so it decides which logo
    // lies on top where two overlap.
    for (int i = 1; i <= 6; ++i)
        for (int j = 0; j <= 3; ++j)
            for (int v = 0; v < g.viewportCount; ++v)
                plan.quads.push_back({g.viewports[v], logoColumnCentre(i), logoRowCentre(j), g.sx, g.sy});
    return plan;
}

std::size_t estimateLogoBytes(int32_t layout, int32_t width, int32_t height, float verticalScale) {
    const LogoPlan plan = planLogo(layout, width, height, verticalScale);
    double bytes = 0;
    for (const LogoQuad& q : plan.quads) {
        double x0, x1, y0, y1;
        quadWindow(q, x0, x1, y0, y1);
        const double area = std::fmax(x1 - x0 + 2, 0) * std::fmax(y1 - y0 + 2, 0);
        // Two bytes per sample, times 1.5 because the two chroma planes together hold half as many
        // samples as luma: a 100 x 50 quad counts as 102 x 52 x 3 = 15912 bytes, plus its spans.
        bytes += area * 2 * 1.5 + (y1 - y0 + 2) * 1.5 * sizeof(LogoSpan) * 1.5;
    }
    return static_cast<std::size_t>(bytes);
}

void buildLogoBand(const LogoPlan& plan, int32_t width, int32_t height, int32_t row0, int32_t row1,
                   LogoBand& band) {
    for (const LogoQuad& q : plan.quads) {
        double x0, x1, y0, y1;
        quadWindow(q, x0, x1, y0, y1);
        const Viewport& vp = q.viewport;
        for (int plane = 0; plane < 2; ++plane) {
            const double scale = plane == 0 ? 1.0 : 2.0;
            const int32_t samples = plane == 0 ? width : (width + 1) / 2;
            const int32_t rows = plane == 0 ? height : (height + 1) / 2;
            // The chroma range is rounded outwards, so two bands that meet at an odd luma row
            // would both build the chroma row across the seam; bands should start on even rows.
            const int32_t bandFirst = plane == 0 ? row0 : row0 / 2;
            const int32_t bandEnd = plane == 0 ? row1 : (row1 + 1) / 2;
            int32_t c0, c1, r0, r1;
            range(x0, x1, scale, samples, c0, c1);
            range(y0, y1, scale, rows, r0, r1);
            r0 = std::max(r0, bandFirst);
            r1 = std::min(r1, bandEnd);
            for (int32_t row = r0; row < r1; ++row) {
                if (c0 >= c1) break;
                // The inverse of quadWindow's mapping, but from the uncut centre and signed size:
                // a quad cut by its viewport shows part of the logo instead of a squeezed one, and
                // a negative size flips it.
                const double yn = 2 * ((row + 0.5) * scale - vp.y) / vp.height - 1;
                const double t = ((yn - q.cy) / q.sy + 1) / 2;
                LogoSpan span{row, c0, c1 - c0, 0};
                std::vector<uint8_t>& first = plane == 0 ? band.lumaValues : band.uValues;
                // An index in pairs, not bytes, taken before this row's samples are appended. For
                // chroma it is read from uValues and serves vValues too, because both grow in
                // step.
                span.first = static_cast<uint32_t>(first.size() / 2);
                for (int32_t i = c0; i < c1; ++i) {
                    const double xn = 2 * ((i + 0.5) * scale - vp.x) / vp.width - 1;
                    const double s = ((xn - q.cx) / q.sx + 1) / 2;
                    double rgba[4];
                    sampleLogo(s, t, rgba);
                    double y, u, v;
                    rgbToLimitedYuv(rgba[0], rgba[1], rgba[2], y, u, v);
                    const uint8_t a = byteOf(rgba[3] * 255);
                    if (plane == 0) {
                        band.lumaValues.push_back(byteOf(y));
                        band.lumaValues.push_back(a);
                    } else {
                        band.uValues.push_back(byteOf(u));
                        band.uValues.push_back(a);
                        band.vValues.push_back(byteOf(v));
                        band.vValues.push_back(a);
                    }
                }
                (plane == 0 ? band.luma : band.chroma).push_back(span);
            }
        }
    }
}

}  // namespace vellara::cpu

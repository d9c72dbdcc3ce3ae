// The band of the nadir patch: every pixel near the pole samples the picture bilinearly
// (with premultiplied alpha, so that transparent texels do not bleed their colour).
#include "render/nadir_patch.h"

#include <algorithm>
#include <cmath>

namespace vellara {
namespace {

// Renders the patch as a strip of output rows around the bottom pole. buildNadirBand finds the
// rows within the patch's radius, then takes each pixel from its angle to a picture point, a
// premultiplied sample and a faded, straight-alpha colour. Angles are in radians throughout, and
// distance is measured from the pole.
constexpr double kPi = 3.14159265358979323846;

double rowElevation(int32_t k, int32_t height, double verticalScale) {
    const double y = (2.0 * k + 1.0) / height - 1.0;
    return -kPi * y / (2.0 * verticalScale);
}

// Bilinear RGBA at continuous pixel point (x, y), premultiplied; clamped at the edges.
void samplePremultiplied(const NadirImage& im, double x, double y, double out[4]) {
    // Pixel centres lie at half units: x = 2.25 gives fx = 1.75, so pixels 1 and 2 weigh 0.25 and
    // 0.75.
    const double fx = std::clamp(x - 0.5, 0.0, double(im.width - 1));
    const double fy = std::clamp(y - 0.5, 0.0, double(im.height - 1));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, im.width - 1), y1 = std::min(y0 + 1, im.height - 1);
    const double ax = fx - x0, ay = fy - y0;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const double wx[2] = {1 - ax, ax}, wy[2] = {1 - ay, ay};
    for (int c = 0; c < 4; ++c) out[c] = 0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const uint8_t* p = &im.rgba[(size_t(ys[j]) * size_t(im.width) + size_t(xs[i])) * 4];
            // Colours stay on the 0 to 255 scale, while alpha is summed on 0 to 1.
            const double w = wx[i] * wy[j], a = p[3] / 255.0;
            for (int c = 0; c < 3; ++c) out[c] += w * a * p[c];
            out[3] += w * a;
        }
    }
}

uint8_t toByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

double nadirEdgeAlpha(double distance, double radius) {
    // Capping the fade at half the radius keeps the middle of a small patch opaque; there, a
    // distance of three quarters of the radius gives 0.5.
    const double edge = std::min(kNadirEdgeDegrees * kPi / 180.0, radius * 0.5);
    // Written as a negation so that a NaN distance also gives 0.
    if (!(distance < radius)) return 0.0;
    if (distance <= radius - edge) return 1.0;
    return (radius - distance) / edge;
}

void nadirImagePoint(const NadirImage& im, double radius, double distance, double longitude,
                     double& x, double& y) {
    // The rim maps to the circle inscribed in the picture, so its corners are not shown. In a 400
    // x 200 picture, longitude 0 at the rim is the point (200, 0).
    const double r = distance / radius * 0.5 * std::min(im.width, im.height);
    x = 0.5 * im.width + r * std::sin(longitude);
    y = 0.5 * im.height - r * std::cos(longitude);
}

NadirBand buildNadirBand(const NadirImage& im, double sizeDegrees, int32_t width, int32_t height,
                         float verticalScale) {
    NadirBand band;
    band.width = width;
    const double radius = 0.5 * sizeDegrees * kPi / 180.0;
    if (im.width <= 0 || im.height <= 0 || im.rgba.size() < size_t(im.width) * size_t(im.height) * 4 ||
        width <= 0 || height <= 0 || !(radius > 0.0) || !std::isfinite(verticalScale) ||
        verticalScale == 0.0f)
        return band;
    // These starting values leave last < first when no row is near enough.
    int32_t first = height, last = -1;
    for (int32_t k = 0; k < height; ++k) {
        if (rowElevation(k, height, verticalScale) + kPi / 2 < radius) {
            first = std::min(first, k);
            last = k;
        }
    }
    if (last < first) return band;
    band.firstRow = first;
    band.rows = last - first + 1;
    // Zero means transparent, which the pixels skipped below rely on.
    band.rgba.assign(size_t(band.rows) * size_t(width) * 4, 0);
    for (int32_t k = first; k <= last; ++k) {
        const double d = rowElevation(k, height, verticalScale) + kPi / 2;
        const double edge = nadirEdgeAlpha(d, radius);
        if (edge <= 0.0) continue;
        uint8_t* row = &band.rgba[size_t(k - first) * size_t(width) * 4];
        for (int32_t c = 0; c < width; ++c) {
            const double longitude = kPi * ((2.0 * c + 1.0) / width - 1.0);
            double x, y, p[4];
            nadirImagePoint(im, radius, d, longitude, x, y);
            samplePremultiplied(im, x, y, p);
            if (p[3] <= 0.0) continue;
            // Dividing by alpha undoes the premultiplication, because drawNadirOverlay's blending
            // multiplies by alpha itself. Half opaque 200 and half transparent sums to 100 at
            // alpha 0.5, and comes out as 200 again.
            for (int q = 0; q < 3; ++q) row[4 * c + q] = toByte(p[q] / p[3]);
            // The fade scales alpha alone, so the rim thins out without darkening.
            row[4 * c + 3] = toByte(255.0 * p[3] * edge);
        }
    }
    return band;
}

}  // namespace vellara

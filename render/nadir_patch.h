// The nadir patch: a picture laid over the bottom pole of every view as a disc, alpha-blended
// with a soft edge, so that the tripod under the rig is hidden. Worked out once per output
// size and vertical scale as an RGBA band over the rows near the pole; both renderers only
// blend that band. Pure arithmetic, no GL.
#pragma once

#include <cstdint>
#include <vector>

namespace vellara {

// The picture, RGBA (straight alpha), rows top first, tightly packed.
struct NadirImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The patch as set: no picture (width 0) means no patch. `generation` grows with every
// change, so that caches of bands know when to rebuild.
struct NadirSetting {
    NadirImage image;
    double sizeDegrees = 20.0;  // angular diameter of the disc
    uint64_t generation = 0;
};

// The soft edge: alpha falls linearly from 1 at kNadirEdgeDegrees inside the disc's rim to
// 0 at the rim (half the radius for discs smaller than twice that).
inline constexpr double kNadirEdgeDegrees = 1.0;

// Alpha of the disc at `distance` radians from the nadir, for a disc of `radius` radians.
double nadirEdgeAlpha(double distance, double radius);

// The band over one viewport of width x height: rows [firstRow, firstRow + rows), counted
// as the output's rows run in memory (the row where the vertical scale 1.0 puts the zenith
// is row 0), RGBA with straight alpha, `width` pixels a row. Pixel (column c, viewport row
// k) shows longitude pi((2c + 1)/width - 1) and elevation -pi y / (2 verticalScale) with
// y = (2k + 1)/height - 1, as the strips of the panorama place them. No rows when the
// pole lies outside the viewport, the vertical scale is 0 or not finite, or no picture is set.
struct NadirBand {
    int32_t width = 0;
    int32_t firstRow = 0;
    int32_t rows = 0;
    std::vector<uint8_t> rgba;
};
NadirBand buildNadirBand(const NadirImage& image, double sizeDegrees, int32_t width,
                         int32_t height, float verticalScale);

// The picture's point (pixels, continuous, (0, 0) its top-left corner) shown at `distance`
// radians from the nadir in the direction of `longitude`: the disc is the picture's inscribed
// circle, its top towards longitude 0, its right towards +pi/2, as one sees the ground
// looking down while facing longitude 0.
void nadirImagePoint(const NadirImage& image, double radius, double distance, double longitude,
                     double& x, double& y);

}  // namespace vellara

// The two matrices with which the pool draws a frame: "m" turns the quad by an angle and
// mirrors y (texture row 0 at the top), "mm" maps quad corners to texture coordinates.
#pragma once

#include <array>

namespace vellara::decode {

// Column-major 4 x 4: columns (cs, -sn, 0, 0), (-sn, -cs, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1),
// cs and sn computed in double precision and stored as floats.
std::array<float, 16> drawRotation(double angle);
// Column-major 3 x 3: (0.5, 0, 0), (0, 0.5, 0), (0.5, 0.5, 1).
std::array<float, 9> drawTexCoordMatrix();

// The quad's corners, three floats each, drawn as a triangle fan.
inline constexpr float kQuadCorners[12] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};

}  // namespace vellara::decode

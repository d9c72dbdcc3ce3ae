// The draw matrices.
#include "media/decode/draw_matrices.h"

#include <cmath>

namespace vellara::decode {

// At angle 0, corner (-1, -1) lands on (-1, 1); positive angles turn clockwise with y up.
std::array<float, 16> drawRotation(double angle) {
    const float cs = static_cast<float>(std::cos(angle));
    const float sn = static_cast<float>(std::sin(angle));
    return {cs, -sn, 0, 0, -sn, -cs, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Given a third component of 1, -1 maps to 0 and 1 to 1.
std::array<float, 9> drawTexCoordMatrix() { return {0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 1}; }

}  // namespace vellara::decode

// The text of a realistic six-camera .pto project, shared by the rig suites and the load
// benchmark (no test framework needed).
#pragma once

#include <sstream>
#include <string>

namespace vellara::testing {

// A rig built the way a real 360 rig is: six square full-frame fisheye cameras 60° apart
// (file order not yaw order), small pitches and rolls, one lens polynomial shared by
// back-reference, small per-camera shifts.
inline std::string ringOfSixPto(double hfovDegrees) {
    const double yaw[6] = {0, 60, 120, 180, -120, -60};
    const double pitch[6] = {1.5, -2, 0.5, -1, 2, -0.5};
    const double roll[6] = {0.8, -1.2, 0.3, 1.5, -0.6, 0.2};
    const double shiftX[6] = {8, -4, 2, 0, -6, 3};
    const double shiftY[6] = {-6, 5, 0, -2, 4, 1};
    std::ostringstream pto;
    pto << "# project file written by a stitching tool\n"
        << "#project_version 2\n"
        << "p f2 w8192 h4096 v360  E0 R0 n\"TIFF_m c:LZW r:CROP\"\n"
        << "m g1 i0 f0 m2 p0.00784314\n\n"
        << "# image lines\n";
    for (int i = 0; i < 6; ++i) {
        pto << "#-image cropFactor=1\n"
            << "i w1920 h1920 f3 v" << (i == 0 ? std::to_string(hfovDegrees) : "=0")
            << " Ra0 Rb0 Rc0 Rd0 Re0 Eev0 Er1 Eb1 r" << roll[i] << " p" << pitch[i] << " y"
            << yaw[i] << " TrX0 TrY0 TrZ0 Tpy0 Tpp0 j0 "
            << (i == 0 ? "a0.02 b-0.06 c0.03" : "a=0 b=0 c=0") << " d" << shiftX[i] << " e"
            << shiftY[i] << " g0 t0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0  Vm5 n\"cam" << i << ".mp4\"\n";
    }
    pto << "\n# specify variables that should be optimized\nv y1 p1 r1\nv\n\n"
        << "# control points\nc n0 N1 x1520.5 y860.25 X402.75 Y877 t0\n"
        << "c n1 N2 x1490 y910 X380.5 Y905 t0\n\n#optimize_reference_image 0\n";
    return pto.str();
}

}  // namespace vellara::testing

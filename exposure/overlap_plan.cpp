// The sample grid of each seam, kept only where both guarded camera models land.
#include "exposure/overlap_plan.h"

#include <algorithm>
#include <cmath>

namespace vellara {
namespace {

// Lays a grid of directions around the seam between each camera and its next neighbour, and
// projects each direction into both images. A direction is kept only if both projectors accept it,
// so every stored sample has a position in each camera. The exact comparison of camera lists lets
// a caller tell whether an existing plan still fits.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

double seamReach(const OverlapCamera& a, const OverlapCamera& b) {
    // The two coverages, centred on their yaws, overlap by this much around the seam.
    const double overlap = a.coverage * 0.5 + b.coverage * 0.5 - a.nextOffset;
    // Coverages of 100 degrees each with yaws 90 apart overlap by 10, giving a reach of 5 to each
    // side. The lower bound keeps a 1 degree reach even when the coverages do not meet; the
    // projectors then decide what survives.
    return std::clamp(overlap * 0.5, 1.0 * kDegree, kSeamReachDegrees * kDegree);
}

void fillPair(const OverlapCamera& a, const OverlapCamera& b, int columns, int rows,
              OverlapPair& pair) {
    const double seam = a.yaw + a.seamEnd;  // panorama azimuth
    const double reach = seamReach(a, b);
    const double low = std::max({a.minElevation, b.minElevation, -kBandLimitDegrees * kDegree});
    const double high = std::min({a.maxElevation, b.maxElevation, kBandLimitDegrees * kDegree});
    // No common elevation band: the pair stays without samples.
    if (!(high > low)) return;
    const CameraProjector pa(a.model), pb(b.model);
    for (int i = 0; i < rows; ++i) {
        // Directions sit at cell centres: 24 rows over -60 to 60 degrees are 5 degrees apart and
        // start at -57.5, so none lies on the band's edge.
        const double phi = low + (high - low) * (i + 0.5) / rows;
        const double tanPhi = std::tan(phi);
        for (int j = 0; j < columns; ++j) {
            const double azimuth = seam - reach + 2.0 * reach * (j + 0.5) / columns;
            double ua, va, ub, vb;
            if (!pa.guarded(azimuth - a.yaw, tanPhi, ua, va)) continue;
            if (!pb.guarded(azimuth - b.yaw, tanPhi, ub, vb)) continue;
            pair.samples.push_back({float(ua), float(va), float(ub), float(vb)});
        }
    }
}

// Compared exactly, without tolerance, so the slightest change of a parameter makes the models
// differ.
bool sameModel(const CameraModel& a, const CameraModel& b) {
    return a.pitch == b.pitch && a.roll == b.roll && a.maxLensAngle == b.maxLensAngle &&
           a.maxRadiusSq == b.maxRadiusSq && a.centerU == b.centerU && a.centerV == b.centerV &&
           a.scaleU == b.scaleU && a.scaleV == b.scaleV && a.shiftX == b.shiftX &&
           a.shiftY == b.shiftY && a.lensA == b.lensA && a.lensB == b.lensB && a.lensC == b.lensC &&
           a.angleScale == b.angleScale;
}

}  // namespace

bool sameCameras(const std::vector<OverlapCamera>& a, const std::vector<OverlapCamera>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const OverlapCamera &x = a[i], &y = b[i];
        if (!sameModel(x.model, y.model) || x.yaw != y.yaw || x.coverage != y.coverage ||
            x.minElevation != y.minElevation || x.maxElevation != y.maxElevation ||
            x.seamEnd != y.seamEnd || x.nextOffset != y.nextOffset || x.next != y.next)
            return false;
    }
    return true;
}

std::vector<OverlapPair> planOverlaps(const std::vector<OverlapCamera>& cameras, int columns,
                                      int rows) {
    std::vector<OverlapPair> pairs;
    const int32_t n = int32_t(cameras.size());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = cameras[size_t(i)].next;
        // Skips a camera that is its own neighbour and an index outside the list. Two cameras that
        // name each other give two pairs, one for each seam.
        if (j == i || j < 0 || j >= n) continue;
        OverlapPair pair;
        pair.a = i;
        pair.b = j;
        fillPair(cameras[size_t(i)], cameras[size_t(j)], columns, rows, pair);
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

}  // namespace vellara

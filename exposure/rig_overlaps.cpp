// Reads the fields a prepared record holds; the neighbour link becomes an index.
#include "exposure/rig_overlaps.h"

#include <cstddef>

namespace vellara {

// Copies the camera fields of a rig into a list in the same order, so that an index means the same
// camera in both. A null rig or a count below 1 gives an empty list.
std::vector<OverlapCamera> overlapCamerasOf(const CameraRecord* rig, int32_t count) {
    std::vector<OverlapCamera> out;
    if (rig == nullptr || count <= 0) return out;
    out.resize(std::size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const CameraRecord& r = rig[i];
        OverlapCamera& c = out[std::size_t(i)];
        c.model = cameraModelOf(r);
        c.yaw = r.yaw;
        c.coverage = r.coverage;
        c.minElevation = r.minElevation;
        c.maxElevation = r.maxElevation;
        c.seamEnd = r.seamEnd[0];
        c.nextOffset = r.nextOffset;
        // A record without a neighbour, or with one outside the rig, links to itself: in a rig of
        // 4, camera 2 linked to index 5 gets 2.
        const std::ptrdiff_t next = r.next != nullptr ? r.next - rig : i;
        c.next = next >= 0 && next < count ? int32_t(next) : i;
    }
    return out;
}

}  // namespace vellara

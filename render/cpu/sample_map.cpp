// The maps' own values: a camera as the builder sees it, and what the maps take in memory.
#include "render/cpu/sample_map.h"

#include <algorithm>

namespace vellara::cpu {

MapCamera mapCameraOf(const CameraRecord& c) {
    MapCamera m;
    m.model = cameraModelOf(c);
    m.yaw = c.yaw;
    m.coverage = c.coverage;
    m.minElevation = c.minElevation;
    m.maxElevation = c.maxElevation;
    for (int k = 0; k < kViewCount; ++k)
        m.views[k] = {c.fadeInStart[k], c.seamStart[k], c.soloStart[k], c.soloEnd[k], c.seamEnd[k], c.fadeOutEnd[k]};
    // Sizes beyond what a picture can have are kept in range; pictures set the real ones.
    m.width = static_cast<int32_t>(std::clamp(c.width == c.width ? c.width : 0.0, 0.0, 65535.0));
    m.height = static_cast<int32_t>(std::clamp(c.height == c.height ? c.height : 0.0, 0.0, 65535.0));
    return m;
}

std::size_t PlaneBand::bytes() const {
    return rowRuns.capacity() * sizeof(uint32_t) + runs.capacity() * sizeof(Run) +
           taps.capacity() * sizeof(uint32_t) + fractions.capacity() * sizeof(uint16_t) +
           weights.capacity() * sizeof(uint16_t) + many.capacity() * sizeof(ManyEntry) +
           runSteps.capacity() * sizeof(RunSteps) + steps.capacity() * sizeof(int16_t) +
           runWindows.capacity() * sizeof(uint32_t) + windows.capacity() * sizeof(TapWindow);
}

std::size_t LogoBand::bytes() const {
    return (luma.capacity() + chroma.capacity()) * sizeof(LogoSpan) + lumaValues.capacity() +
           uValues.capacity() + vValues.capacity();
}

std::size_t SampleMaps::bytes() const {
    std::size_t n = bands.capacity() * sizeof(MapBand);
    for (const MapBand& b : bands) n += b.luma.bytes() + b.chroma.bytes() + b.logo.bytes();
    return n;
}
}  // namespace vellara::cpu

// Placement: a pure choice of layouts and limits from the planes, then one pass over the bands
// when that choice differs from the maps'.
#include "render/cpu/map_placement.h"

#include <algorithm>
#include <new>

#include "render/cpu/tap_encodings.h"

namespace vellara::cpu {
namespace {

// Camera i's limits of its luma plane and, where U and V take the same offsets, of both
// chroma planes (-1 where they do not: chroma then reads its taps), with the planes reading
// the taps as placed in `p`.
void addLimits(const std::vector<SourcePlane>& planes, std::size_t n, std::size_t i, MapPlacement& p) {
    SourcePlane y = planes[i], u = planes[n + i], v = planes[2 * n + i];
    y.layout = p.luma[i];
    u.layout = v.layout = p.chroma[i];
    const bool together = sameOffsets(u, v);
    p.lumaStepLimits[i] = wideTapLimit(y);
    p.chromaStepLimits[i] = together ? std::min(wideTapLimit(u), wideTapLimit(v)) : -1;
    p.lumaWindowLimits[i] = windowTapLimit(y);
    p.chromaWindowLimits[i] = together ? std::min(windowTapLimit(u), windowTapLimit(v)) : -1;
}

void dropWindows(MapBand& band) {
    for (PlaneBand* p : {&band.luma, &band.chroma}) {
        std::vector<uint32_t>().swap(p->runWindows);
        std::vector<TapWindow>().swap(p->windows);
    }
}

void dropSteps(MapBand& band) {
    for (PlaneBand* p : {&band.luma, &band.chroma}) {
        std::vector<RunSteps>().swap(p->runSteps);
        std::vector<int16_t>().swap(p->steps);
    }
}

void encodeBand(MapBand& band, const MapPlacement& to, MapFilter filter) {
    try {
        // The windows first: a seam that has them takes no steps.
        if (to.windows && filter == MapFilter::Bilinear) {  // bicubic reads taps
            buildRunWindows(band.luma, to.luma, to.lumaWindowLimits);
            buildRunWindows(band.chroma, to.chroma, to.chromaWindowLimits);
        } else {
            dropWindows(band);
        }
        buildSeamSteps(band.luma, to.lumaStepLimits);
        buildSeamSteps(band.chroma, to.chromaStepLimits);
    } catch (const std::bad_alloc&) {  // the band's runs keep reading their taps
        dropWindows(band);
        dropSteps(band);
    }
}

}  // namespace

MapPlacement placementFor(const std::vector<SourcePlane>& planes, int32_t cameraCount, bool windows) {
    // The U plane's layout when V's stride differs (V then reads the taps the slower way).
    const std::size_t n = static_cast<std::size_t>(cameraCount);
    MapPlacement p;
    for (auto* v : {&p.lumaStepLimits, &p.chromaStepLimits, &p.lumaWindowLimits, &p.chromaWindowLimits}) v->resize(n);
    p.luma.resize(n);
    p.chroma.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SourcePlane& y = planes[i];
        const SourcePlane& u = planes[n + i];
        const TapLayout own{y.stride, 1}, ownChroma{u.stride, u.step};
        p.luma[i] = tapsFit(own, y.width, y.height) ? own : kPackedTaps;
        p.chroma[i] = tapsFit(ownChroma, u.width, u.height) ? ownChroma : kPackedTaps;
        addLimits(planes, n, i, p);
    }
    p.windows = windows;
    return p;
}

void usePlacement(const MapPlacement& placement, std::vector<SourcePlane>& planes) {
    const std::size_t n = placement.luma.size();
    for (std::size_t i = 0; i < n; ++i) {
        planes[i].layout = placement.luma[i];
        planes[n + i].layout = planes[2 * n + i].layout = placement.chroma[i];
    }
}

std::unique_ptr<SampleMaps> placeMaps(std::unique_ptr<SampleMaps> maps, const MapPlacement& to,
                                      const ParallelFor& parallel) {
    const MapPlacement& from = maps->placement;
    const bool moved = to.luma != from.luma || to.chroma != from.chroma;
    const int bands = static_cast<int>(maps->bands.size());
    if (moved) {
        parallel(bands, [&](int b) {
            MapBand& band = maps->bands[static_cast<std::size_t>(b)];
            relayoutTaps(band.luma, from.luma, to.luma);
            relayoutTaps(band.chroma, from.chroma, to.chroma);
        });
    }
    if (moved || to != from) {
        // Steps and windows are offsets into the planes: made again whenever the taps move or a
        // plane's bounds change.
        parallel(bands, [&](int b) { encodeBand(maps->bands[static_cast<std::size_t>(b)], to, maps->filter); });
    }
    maps->placement = to;
    return maps;
}

}  // namespace vellara::cpu

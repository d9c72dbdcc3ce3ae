// Placing the maps for a frame's planes: the placement their layouts and bounds call for, and
// maps placed so, made from maps placed for other planes (or as built).
#pragma once

#include <memory>
#include <vector>

#include "render/cpu/map_builder.h"
#include "render/cpu/sample_map.h"

namespace vellara::cpu {

// The placement for a frame of `cameraCount` cameras whose planes are `planes` (luma of
// camera i at i, U at n + i, V at 2n + i): each camera's taps in its pictures' own layout
// where every sample has a tap of its own there (the U plane's for chroma), else packed; the
// limits of those planes; windows when asked for and the filter reads them (bilinear).
MapPlacement placementFor(const std::vector<SourcePlane>& planes, int32_t cameraCount, bool windows);

// The planes as the placement reads them: each plane's layout set to its camera's taps'.
void usePlacement(const MapPlacement& placement, std::vector<SourcePlane>& planes);

// The maps placed for `to`: the taps moved from the layouts they are in, the seams' steps and
// the runs' windows made again for the new limits (a band that runs out of memory for them
// keeps reading its taps). Nothing is copied: the maps given are the maps returned.
std::unique_ptr<SampleMaps> placeMaps(std::unique_ptr<SampleMaps> maps, const MapPlacement& to,
                                      const ParallelFor& parallel);

}  // namespace vellara::cpu

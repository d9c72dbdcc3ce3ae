// The map builder: a request's maps, its bands built in parallel, with the strips of the GL
// pass placed, covered and packed into runs; and what they may take before they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "render/cpu/sample_map.h"

namespace vellara::cpu {

// Runs `job(i)` for every i in [0, count), possibly on several threads at once.
using ParallelFor = std::function<void(int count, const std::function<void(int)>& job)>;

// Bytes the maps of `request` may need at most, worked out from the strips' areas before
// anything is allocated.
std::size_t estimateMapBytes(const MapRequest& request);

// Builds the maps; throws std::bad_alloc when memory runs out.
void buildSampleMaps(const MapRequest& request, const ParallelFor& parallel, SampleMaps& maps);

// Points every run of the band's last row whose weights equal those of the run at the same
// place in the row above (same kind and length) at that run's weights, and drops its own: a
// strip's blend ramp depends on the column alone, so a band keeps and a frame streams each
// ramp about once rather than once a row. The row's other weights move up to close the gaps;
// nothing changes when the band has one row.
void shareWeightsWithRowAbove(PlaneBand& band);

// The source position of an image point (u, v in 0..1, v from the top) in a plane of the
// given size, clamped so that the filter's taps stay inside; exposed for tests.
void samplePosition(double u, double v, int32_t planeWidth, int32_t planeHeight,
                    MapFilter filter, uint32_t& tap, uint16_t& fraction);

}  // namespace vellara::cpu

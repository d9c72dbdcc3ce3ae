// The row functions one band draws with, bound once per band from the processor's table for
// the maps' filter, and the one walk over a row's runs that every row drawer shares.
#pragma once

#include <cstdint>

#include "render/cpu/row_kernels.h"
#include "render/cpu/sample_map.h"

namespace vellara::cpu {

// The filter's gather, and the roads only bilinear takes (seams in one pass, steps, windows),
// null under bicubic, which reads every tap through its gather; null too where the table has
// none (the C references read no steps and no windows).
struct BandKernels {
    GatherRowFn gather = nullptr;
    GatherPairRunFn pair = nullptr;
    GatherSeamRowFn seam = nullptr;
    GatherRowUVFn gatherUV = nullptr;
    GatherSeamRowUVFn seamUV = nullptr;
    GatherSeamStepsFn seamSteps = nullptr;
    GatherSeamStepsUVFn seamStepsUV = nullptr;
    GatherStepsFn steps = nullptr;
    GatherStepsUVFn stepsUV = nullptr;
    GatherWindowsFn windows = nullptr;
    GatherWindowsUVFn windowsUV = nullptr;
    BlendOneRowFn blendOne = nullptr;
    BlendPairRowFn blendPair = nullptr;
    BlendSeamRowFn blendSeam = nullptr;
};

inline BandKernels bindBandKernels(const RowKernels& k, MapFilter filter) {
    BandKernels b;
    b.blendOne = k.blendOne.fn;
    b.blendPair = k.blendPair.fn;
    b.blendSeam = k.blendSeam.fn;
    if (filter == MapFilter::Bicubic) {
        b.gather = k.bicubic.fn;
        return b;
    }
    b.gather = k.bilinear.fn;
    b.pair = k.bilinearPair.fn;
    b.seam = k.bilinearSeam.fn;
    b.gatherUV = k.bilinearUV.fn;
    b.seamUV = k.bilinearSeamUV.fn;
    b.seamSteps = k.bilinearSeamSteps.fn;
    b.seamStepsUV = k.bilinearSeamStepsUV.fn;
    b.steps = k.bilinearSteps.fn;
    b.stepsUV = k.bilinearStepsUV.fn;
    b.windows = k.bilinearWindows.fn;
    b.windowsUV = k.bilinearWindowsUV.fn;
    return b;
}

// A run of a plane band with what its kind reads.
struct RunAt {
    const PlaneBand& band;
    uint32_t index;
    const Run& run;
    int count() const { return run.count; }
    const uint32_t* taps() const { return band.taps.data() + run.first; }
    const uint16_t* fractions() const { return band.fractions.data() + run.first; }
    const uint16_t* weights() const { return band.weights.data() + run.weights; }
    // Many: the j-th contribution of its one sample.
    const ManyEntry& entry(int j) const { return band.many[run.first + static_cast<uint32_t>(j)]; }
    const TapWindow* windows() const { return runWindowsOf(band, index); }
    const RunSteps* steps() const { return runStepsOf(band, index); }
    SeamSteps seamSteps(const RunSteps& s) const { return {{s.origin[0], s.origin[1]}, band.steps.data() + s.at}; }
};

// Hands every run of plane row `row` to the drawer's member for its kind, in order.
template <class Drawer>
inline void drawRowRuns(const PlaneBand& band, int row, Drawer& draw) {
    const uint32_t end = band.rowRuns[static_cast<std::size_t>(row) + 1];
    for (uint32_t r = band.rowRuns[static_cast<std::size_t>(row)]; r < end; ++r) {
        const RunAt run{band, r, band.runs[r]};
        switch (run.run.kind) {
        case RunKind::Black: draw.black(run); break;
        case RunKind::Copy: draw.copy(run); break;
        case RunKind::Weighted: draw.weighted(run); break;
        case RunKind::Pair: draw.pair(run); break;
        case RunKind::Seam: draw.seam(run); break;
        case RunKind::Many: draw.many(run); break;
        }
    }
}

}  // namespace vellara::cpu

// The plain row drawers: one drawer per plane kind over the shared walk of a row's runs.
#include "render/cpu/plain_rows.h"

#include <algorithm>
#include <cstring>

namespace vellara::cpu {
namespace {

// Draws runs of one plane: the luma plane, or a chroma plane on its own (`fast` false: no
// steps and no windows, which chroma has only for U and V together).
class PlaneDrawer {
public:
    // A drawer serves one row, keeping references to the kernels and the scratch, which must
    // outlive it. With `fast` false the two members stay null, so the tests in copy and seam drop
    // through to the roads on taps. `base` is the plane's value for no picture, and blends work on
    // distances from it.
    PlaneDrawer(const BandKernels& k, const SourcePlane* planes, int base, bool fast, uint8_t* dst, RowScratch& s)
        : k_(k), planes_(planes), base_(base), dst_(dst), s_(s),
          windows_(fast ? k.windows : nullptr), seamSteps_(fast ? k.seamSteps : nullptr) {}

    void black(const RunAt& r) { std::memset(dst_ + r.run.x, base_, static_cast<std::size_t>(r.count())); }
    void copy(const RunAt& r) {
        // The run is asked for windows only when the kernel that reads them is there; otherwise
        // the taps serve and give the same bytes.
        const TapWindow* w = windows_ != nullptr ? r.windows() : nullptr;
        if (w != nullptr) windows_(planes_[r.run.camera], w, r.fractions(), dst_ + r.run.x, r.count());
        else k_.gather(planes_[r.run.camera], r.taps(), r.fractions(), dst_ + r.run.x, r.count());
    }
    // The samples go through scratch because the blend needs them whole: a weight below one pulls
    // each towards the base. In luma, sample 116 at weight 8192 (one half) gives 16 + 50 = 66.
    void weighted(const RunAt& r) {
        const int n = r.count();
        k_.gather(planes_[r.run.camera], r.taps(), r.fractions(), s_.first.data(), n);
        k_.blendOne(s_.first.data(), r.weights(), base_, dst_ + r.run.x, n);
    }
    // Two cameras with separate weights, which need not sum to one, so the base takes part. The
    // second camera's taps, fractions and weights follow the first's, n entries on.
    void pair(const RunAt& r) {
        const int n = r.count();
        const Run& run = r.run;
        if (k_.pair != nullptr) {
            k_.pair(planes_[run.camera], planes_[run.camera2], r.taps(), r.fractions(), r.weights(), base_,
                    dst_ + run.x, n);
            return;
        }
        gatherBoth(r);
        k_.blendPair(s_.first.data(), s_.second.data(), r.weights(), r.weights() + n, base_, dst_ + run.x, n);
    }
    // The roads are tried in order: windows, steps, taps in one pass, then two gathers and a
    // blend. The first that both kernel and run allow draws the run and returns.
    void seam(const RunAt& r) {
        const int n = r.count();
        const Run& run = r.run;
        uint8_t* out = dst_ + run.x;
        if (const TapWindow* w = windows_ != nullptr ? r.windows() : nullptr) {
            windows_(planes_[run.camera], w, r.fractions(), s_.first.data(), n);
            // Windows are counted in eights but fractions singly, so the second camera's lists
            // start at different distances: for n = 20 its windows start 3 on and its fractions 20
            // on.
            windows_(planes_[run.camera2], w + windowCount(n), r.fractions() + n, s_.second.data(), n);
            k_.blendSeam(s_.first.data(), s_.second.data(), r.weights(), out, n);
            return;
        }
        if (const RunSteps* st = seamSteps_ != nullptr ? r.steps() : nullptr) {
            seamSteps_(planes_[run.camera], planes_[run.camera2], r.seamSteps(*st), r.fractions(), r.weights(), out, n);
            return;
        }
        if (k_.seam != nullptr) {
            k_.seam(planes_[run.camera], planes_[run.camera2], r.taps(), r.fractions(), r.weights(), out, n);
            return;
        }
        gatherBoth(r);
        k_.blendSeam(s_.first.data(), s_.second.data(), r.weights(), out, n);
    }
    // Draws a single sample from several cameras. Here run.camera holds the number of entries, not
    // a camera index; each entry names its own camera, tap, fraction and weight.
    void many(const RunAt& r) {
        int sum = 0;
        for (int j = 0; j < r.run.camera; ++j) {
            const ManyEntry& e = r.entry(j);
            uint8_t s;
            k_.gather(planes_[e.camera], &e.tap, &e.fraction, &s, 1);
            sum += (s - base_) * e.weight;
        }
        // The sum is rounded and clamped once, after all entries. With base 16, samples 100 and 60
        // at weights 8192 and 4096 add 42 and 11, giving 69.
        dst_[r.run.x] = static_cast<uint8_t>(std::clamp(base_ + ((sum + 8192) >> 14), 0, 255));
    }

private:
    // Fills both scratch rows for the blend that follows in pair or seam; the second camera's
    // lists lie n entries after the first's.
    void gatherBoth(const RunAt& r) {
        const int n = r.count();
        k_.gather(planes_[r.run.camera], r.taps(), r.fractions(), s_.first.data(), n);
        k_.gather(planes_[r.run.camera2], r.taps() + n, r.fractions() + n, s_.second.data(), n);
    }

    const BandKernels& k_;
    const SourcePlane* planes_;
    int base_;
    uint8_t* dst_;
    RowScratch& s_;
    GatherWindowsFn windows_;
    GatherSeamStepsFn seamSteps_;
};

// Both chroma planes: U and V at the same offsets where the runs have windows or steps.
class ChromaDrawer {
public:
    // Both plane drawers share one scratch, so U must be finished before V starts on every road
    // that goes plane by plane.
    ChromaDrawer(const BandKernels& k, ChromaPlanes planes, uint8_t* dstU, uint8_t* dstV, RowScratch& s)
        : k_(k), p_(planes), dstU_(dstU), dstV_(dstV), s_(s), u_(k, planes.u, 128, false, dstU, s),
          v_(k, planes.v, 128, false, dstV, s) {}

    void black(const RunAt& r) {
        u_.black(r);
        v_.black(r);
    }
    void copy(const RunAt& r) {
        if (const TapWindow* w = windowsOf(r)) {
            k_.windowsUV(p_.u[r.run.camera], p_.v[r.run.camera], w, r.fractions(), dstU_ + r.run.x, dstV_ + r.run.x,
                         r.count());
            return;
        }
        u_.copy(r);
        v_.copy(r);
    }
    void weighted(const RunAt& r) {
        u_.weighted(r);
        v_.weighted(r);
    }
    void pair(const RunAt& r) {
        u_.pair(r);
        v_.pair(r);
    }
    void many(const RunAt& r) {
        u_.many(r);
        v_.many(r);
    }
    // Windows come first, then steps, then taps. The windows road fills all four scratch rows, as
    // each pass yields U and V of one camera while a blend needs both cameras of one plane.
    void seam(const RunAt& r) {
        const Run& run = r.run;
        const int n = r.count();
        if (const TapWindow* w = windowsOf(r)) {
            k_.windowsUV(p_.u[run.camera], p_.v[run.camera], w, r.fractions(), s_.first.data(), s_.firstV.data(), n);
            k_.windowsUV(p_.u[run.camera2], p_.v[run.camera2], w + windowCount(n), r.fractions() + n,
                         s_.second.data(), s_.secondV.data(), n);
            k_.blendSeam(s_.first.data(), s_.second.data(), r.weights(), dstU_ + run.x, n);
            k_.blendSeam(s_.firstV.data(), s_.secondV.data(), r.weights(), dstV_ + run.x, n);
            return;
        }
        // This test precedes the one for steps, so steps are taken only by a table that also has
        // seamUV.
        if (k_.seamUV == nullptr) {
            u_.seam(r);
            v_.seam(r);
            return;
        }
        // The planes are regrouped by camera, U at index 0 and V at 1, the order the two-plane
        // seam kernels read.
        const SourcePlane first[2] = {p_.u[run.camera], p_.v[run.camera]};
        const SourcePlane second[2] = {p_.u[run.camera2], p_.v[run.camera2]};
        if (const RunSteps* st = k_.seamStepsUV != nullptr ? r.steps() : nullptr)
            k_.seamStepsUV(first, second, r.seamSteps(*st), r.fractions(), r.weights(), dstU_ + run.x, dstV_ + run.x, n);
        else
            k_.seamUV(first, second, r.taps(), r.fractions(), r.weights(), dstU_ + run.x, dstV_ + run.x, n);
    }

private:
    // Null when either the kernel or the run's windows are missing, so callers need one test only.
    const TapWindow* windowsOf(const RunAt& r) const { return k_.windowsUV != nullptr ? r.windows() : nullptr; }

    const BandKernels& k_;
    ChromaPlanes p_;
    uint8_t* dstU_;
    uint8_t* dstV_;
    RowScratch& s_;
    PlaneDrawer u_, v_;
};

}  // namespace

// 16 is the luma base, the limited-range black. The drawers never grow the scratch: it must
// already be fitted to the longest run.
void drawLumaRow(const BandKernels& k, const PlaneBand& band, int row, const SourcePlane* planes, uint8_t* dst,
                 RowScratch& scratch) {
    PlaneDrawer draw(k, planes, 16, true, dst, scratch);
    drawRowRuns(band, row, draw);
}

void drawChromaRow(const BandKernels& k, const PlaneBand& band, int row, ChromaPlanes planes, uint8_t* dstU,
                   uint8_t* dstV, RowScratch& scratch) {
    ChromaDrawer draw(k, planes, dstU, dstV, scratch);
    drawRowRuns(band, row, draw);
}

}  // namespace vellara::cpu

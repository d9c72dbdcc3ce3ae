// The corrected twins of the renderer's row drawers: the same runs, the same kernels, with the
// camera's correction applied to what each gather gave before the blend reads it.
#include "render/cpu/gain_rows.h"

#include <algorithm>
#include <cstring>

namespace vellara::cpu {
namespace {

// Rows of one worker: two cameras' samples for each plane, and the luma at the chroma row.
struct GainScratch {
    std::vector<uint8_t> a, b, a2, b2, luma;
    // Only grows. The five rows are always resized together, so the size of one speaks for all.
    void fit(size_t n) {
        if (a.size() >= n) return;
        for (auto* v : {&a, &b, &a2, &b2, &luma}) v->resize(n);
    }
};

// One scratch per thread, so workers need no lock. A later call with a larger n may move the rows,
// so pointers into them must not be held across it.
GainScratch& scratch(size_t n) {
    thread_local GainScratch s;
    s.fit(n);
    return s;
}

// A camera without an entry gets the identity correction, so an index past the list is never read.
const BlendCorrection& of(const FrameCorrections& c, int camera) {
    static const BlendCorrection identity;
    return size_t(camera) < c.cameras.size() ? c.cameras[size_t(camera)] : identity;
}

// Draws the runs of one luma row. Each camera's samples are corrected before blending, because
// after it the cameras' shares can no longer be told apart. Runs that blend go through the
// thread's scratch; the others are written straight to the row.
class CorrectedLumaDrawer {
public:
    CorrectedLumaDrawer(const BandKernels& k, const FrameCorrections& c, const SourcePlane* planes, uint8_t* dst)
        : k_(k), c_(c), fix_(correctionKernels()), planes_(planes), dst_(dst) {}

    // 16 is black in video-range luma, the same level the blends below are given.
    void black(const RunAt& r) { std::memset(dst_ + r.run.x, 16, size_t(r.count())); }
    // With one camera at full weight there is nothing to blend, so the samples are gathered into
    // the output and corrected in place.
    void copy(const RunAt& r) {
        const int n = r.count();
        uint8_t* out = dst_ + r.run.x;
        // Windows need both a kernel that reads them and a run that has them. Under bicubic the
        // kernel is null, and the plain gather reads the taps.
        const TapWindow* w = k_.windows != nullptr ? r.windows() : nullptr;
        if (w != nullptr) k_.windows(planes_[r.run.camera], w, r.fractions(), out, n);
        else k_.gather(planes_[r.run.camera], r.taps(), r.fractions(), out, n);
        fix_.luma(of(c_, r.run.camera), out, n);
    }
    void weighted(const RunAt& r) {
        const int n = r.count();
        GainScratch& s = scratch(size_t(n));
        k_.gather(planes_[r.run.camera], r.taps(), r.fractions(), s.a.data(), n);
        fix_.luma(of(c_, r.run.camera), s.a.data(), n);
        k_.blendOne(s.a.data(), r.weights(), 16, dst_ + r.run.x, n);
    }
    // The second camera's taps, fractions and weights follow the first's: in a run of 8, entries 0
    // to 7 belong to the first and 8 to 15 to the second.
    void pair(const RunAt& r) {
        const int n = r.count();
        GainScratch& s = scratch(size_t(n));
        gatherBoth(r, s);
        fix_.luma(of(c_, r.run.camera), s.a.data(), n);
        fix_.luma(of(c_, r.run.camera2), s.b.data(), n);
        k_.blendPair(s.a.data(), s.b.data(), r.weights(), r.weights() + n, 16, dst_ + r.run.x, n);
    }
    // Takes the first road available: windows, then steps, then plain taps. All three leave the
    // first camera's samples in a and the second's in b, so correction and blend are the same
    // after them. Unlike a pair, a seam passes one list of weights for both cameras.
    void seam(const RunAt& r) {
        const int n = r.count();
        const Run& run = r.run;
        GainScratch& s = scratch(size_t(n));
        const TapWindow* w = k_.windows != nullptr ? r.windows() : nullptr;
        if (w != nullptr) {
            k_.windows(planes_[run.camera], w, r.fractions(), s.a.data(), n);
            k_.windows(planes_[run.camera2], w + windowCount(n), r.fractions() + n, s.b.data(), n);
        } else if (const RunSteps* st = k_.steps != nullptr ? r.steps() : nullptr) {
            // Each camera has an origin of its own, and the second's n steps lie behind the
            // first's n.
            const int16_t* d = r.band.steps.data() + st->at;
            k_.steps(planes_[run.camera], st->origin[0], d, r.fractions(), s.a.data(), n);
            k_.steps(planes_[run.camera2], st->origin[1], d + n, r.fractions() + n, s.b.data(), n);
        } else {
            gatherBoth(r, s);
        }
        fix_.luma(of(c_, run.camera), s.a.data(), n);
        fix_.luma(of(c_, run.camera2), s.b.data(), n);
        k_.blendSeam(s.a.data(), s.b.data(), r.weights(), dst_ + run.x, n);
    }
    // Draws a single sample from several cameras. In this kind of run the camera field holds the
    // number of contributions, and the cameras themselves are in the entries.
    void many(const RunAt& r) {
        int sum = 0;
        for (int j = 0; j < r.run.camera; ++j) {
            const ManyEntry& e = r.entry(j);
            uint8_t v;
            k_.gather(planes_[e.camera], &e.tap, &e.fraction, &v, 1);
            CorrectLumaRow_C(of(c_, e.camera), &v, 1);
            // Weights are in units of 1/16384 and act on the distance from black, so weights that
            // sum to less fade towards 16 and not towards 0.
            sum += (v - 16) * e.weight;
        }
        // Adding 8192 rounds to nearest. Values 116 and 216 at weight 8192 each sum to 2457600,
        // which gives 150 after the shift and 166 as the sample.
        dst_[r.run.x] = uint8_t(std::clamp(16 + ((sum + 8192) >> 14), 0, 255));
    }

private:
    void gatherBoth(const RunAt& r, GainScratch& s) {
        const int n = r.count();
        k_.gather(planes_[r.run.camera], r.taps(), r.fractions(), s.a.data(), n);
        k_.gather(planes_[r.run.camera2], r.taps() + n, r.fractions() + n, s.b.data(), n);
    }

    const BandKernels& k_;
    const FrameCorrections& c_;
    const CorrectionKernels& fix_;
    const SourcePlane* planes_;
    uint8_t* dst_;
};

// Draws the runs of a chroma row, U and V together, since the correction takes both along with the
// luma at the same place. The luma row is indexed by the chroma position, so run.x serves all
// three rows. In the scratch, a and b hold the cameras' U, a2 and b2 their V.
class CorrectedChromaDrawer {
public:
    CorrectedChromaDrawer(const BandKernels& k, const FrameCorrections& c, ChromaPlanes planes, const uint8_t* luma,
                          GainScratch& s, uint8_t* dstU, uint8_t* dstV)
        : k_(k), c_(c), fix_(correctionKernels()), p_(planes), luma_(luma), s_(s), dstU_(dstU), dstV_(dstV) {}

    // 128 is chroma without colour, and the level given to the blends.
    void black(const RunAt& r) {
        std::memset(dstU_ + r.run.x, 128, size_t(r.count()));
        std::memset(dstV_ + r.run.x, 128, size_t(r.count()));
    }
    void copy(const RunAt& r) {
        const int n = r.count();
        const int camera = r.run.camera;
        uint8_t* outU = dstU_ + r.run.x;
        uint8_t* outV = dstV_ + r.run.x;
        const TapWindow* w = k_.windowsUV != nullptr ? r.windows() : nullptr;
        if (w != nullptr) k_.windowsUV(p_.u[camera], p_.v[camera], w, r.fractions(), outU, outV, n);
        else both(camera, r.taps(), r.fractions(), outU, outV, n);
        fix_.chroma(of(c_, camera), outU, outV, luma_ + r.run.x, n);
    }
    void weighted(const RunAt& r) {
        const int n = r.count();
        both(r.run.camera, r.taps(), r.fractions(), s_.a.data(), s_.a2.data(), n);
        fix_.chroma(of(c_, r.run.camera), s_.a.data(), s_.a2.data(), luma_ + r.run.x, n);
        k_.blendOne(s_.a.data(), r.weights(), 128, dstU_ + r.run.x, n);
        k_.blendOne(s_.a2.data(), r.weights(), 128, dstV_ + r.run.x, n);
    }
    void pair(const RunAt& r) {
        const int n = r.count();
        const uint16_t* weights = r.weights();
        bothCameras(r);
        correctBoth(r);
        k_.blendPair(s_.a.data(), s_.b.data(), weights, weights + n, 128, dstU_ + r.run.x, n);
        k_.blendPair(s_.a2.data(), s_.b2.data(), weights, weights + n, 128, dstV_ + r.run.x, n);
    }
    void seam(const RunAt& r) {
        const int n = r.count();
        const Run& run = r.run;
        const TapWindow* w = k_.windowsUV != nullptr ? r.windows() : nullptr;
        if (w != nullptr) {
            k_.windowsUV(p_.u[run.camera], p_.v[run.camera], w, r.fractions(), s_.a.data(), s_.a2.data(), n);
            // The second camera's windows start after the windowCount(n) of the first, while its
            // fractions start after n, as there is one fraction a sample.
            k_.windowsUV(p_.u[run.camera2], p_.v[run.camera2], w + windowCount(n), r.fractions() + n, s_.b.data(),
                         s_.b2.data(), n);
        } else if (const RunSteps* st = k_.stepsUV != nullptr ? r.steps() : nullptr) {
            const int16_t* d = r.band.steps.data() + st->at;
            k_.stepsUV(p_.u[run.camera], p_.v[run.camera], st->origin[0], d, r.fractions(), s_.a.data(), s_.a2.data(),
                       n);
            k_.stepsUV(p_.u[run.camera2], p_.v[run.camera2], st->origin[1], d + n, r.fractions() + n, s_.b.data(),
                       s_.b2.data(), n);
        } else {
            bothCameras(r);
        }
        correctBoth(r);
        k_.blendSeam(s_.a.data(), s_.b.data(), r.weights(), dstU_ + run.x, n);
        k_.blendSeam(s_.a2.data(), s_.b2.data(), r.weights(), dstV_ + run.x, n);
    }
    void many(const RunAt& r) {
        int sumU = 0, sumV = 0;
        for (int j = 0; j < r.run.camera; ++j) {
            const ManyEntry& e = r.entry(j);
            uint8_t cu, cv;
            k_.gather(p_.u[e.camera], &e.tap, &e.fraction, &cu, 1);
            k_.gather(p_.v[e.camera], &e.tap, &e.fraction, &cv, 1);
            // Both samples must be gathered before this call, which corrects them as a pair. Every
            // contribution is corrected against the same luma sample.
            CorrectChromaRows_C(of(c_, e.camera), &cu, &cv, luma_ + r.run.x, 1);
            sumU += (cu - 128) * e.weight;
            sumV += (cv - 128) * e.weight;
        }
        // The sum can be negative, and the shift then rounds down: a lone camera with U 100 at
        // weight 16384 gives -458752, which becomes -28 and so 100 again.
        dstU_[r.run.x] = uint8_t(std::clamp(128 + ((sumU + 8192) >> 14), 0, 255));
        dstV_[r.run.x] = uint8_t(std::clamp(128 + ((sumV + 8192) >> 14), 0, 255));
    }

private:
    // A camera's U and V at the same taps.
    void both(int camera, const uint32_t* taps, const uint16_t* fractions, uint8_t* du, uint8_t* dv, int n) {
        // The joint kernel is null under bicubic; U and V are then gathered one after the other
        // with the same taps and fractions.
        if (k_.gatherUV != nullptr) {
            k_.gatherUV(p_.u[camera], p_.v[camera], taps, fractions, du, dv, n);
            return;
        }
        k_.gather(p_.u[camera], taps, fractions, du, n);
        k_.gather(p_.v[camera], taps, fractions, dv, n);
    }
    void bothCameras(const RunAt& r) {
        const int n = r.count();
        both(r.run.camera, r.taps(), r.fractions(), s_.a.data(), s_.a2.data(), n);
        both(r.run.camera2, r.taps() + n, r.fractions() + n, s_.b.data(), s_.b2.data(), n);
    }
    void correctBoth(const RunAt& r) {
        const int n = r.count();
        fix_.chroma(of(c_, r.run.camera), s_.a.data(), s_.a2.data(), luma_ + r.run.x, n);
        fix_.chroma(of(c_, r.run.camera2), s_.b.data(), s_.b2.data(), luma_ + r.run.x, n);
    }

    const BandKernels& k_;
    const FrameCorrections& c_;
    const CorrectionKernels& fix_;
    ChromaPlanes p_;
    const uint8_t* luma_;
    // The same scratch that holds the row behind luma_. The drawer writes only a, b, a2 and b2,
    // and never refits it, so that row stays valid.
    GainScratch& s_;
    uint8_t* dstU_;
    uint8_t* dstV_;
};

}  // namespace

// Without gains the list stays empty and inactive, and the renderer uses its uncorrected drawers.
// The same happens when every correction turns out to be the identity; one that is not is enough
// to send all cameras through the corrected drawers.
FrameCorrections frameCorrections(const CameraGains& gains, int32_t cameraCount) {
    FrameCorrections f;
    if (!gains.any()) return f;
    for (int32_t i = 0; i < cameraCount; ++i) {
        f.cameras.push_back(blendCorrectionOf(gains.correction(i)));
        f.active = f.active || !f.cameras.back().identity;
    }
    return f;
}

// The drawer holds references to the kernels and corrections, so it is made for one row and
// dropped with it.
void drawCorrectedLumaRow(const BandKernels& k, const FrameCorrections& c, const PlaneBand& band, int row,
                          const SourcePlane* planes, uint8_t* dst) {
    CorrectedLumaDrawer draw(k, c, planes, dst);
    drawRowRuns(band, row, draw);
}

// Reduces the two luma rows to one value per chroma sample once, before any run is drawn. Those
// rows must already be corrected and blended, since the correction works from the luma as it will
// be seen.
void drawCorrectedChromaRow(const BandKernels& k, const FrameCorrections& c, const PlaneBand& band, int row,
                            ChromaPlanes planes, const LumaRows& luma, uint8_t* dstU, uint8_t* dstV) {
    const int chromaWidth = (luma.width + 1) / 2;
    // Sized for the whole chroma row, so every run fits: a luma width of 5 gives 3. At least one
    // sample is asked for, so the rows are never empty.
    GainScratch& s = scratch(size_t(std::max(chromaWidth, 1)));
    correctionKernels().lumaAtChroma(luma.row0, luma.row1, luma.width, s.luma.data());
    CorrectedChromaDrawer draw(k, c, planes, s.luma.data(), s, dstU, dstV);
    drawRowRuns(band, row, draw);
}

}  // namespace vellara::cpu

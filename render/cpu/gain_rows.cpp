// The corrected twins of the renderer's row drawer: the same runs, the same kernels, with the
// camera's correction applied to what each gather gave before the blend reads it.
#include "render/cpu/gain_rows.h"

#include <algorithm>
#include <cstring>

namespace vellara::cpu {
namespace {

// Rows of one worker: two cameras' samples for each plane, and the luma at the chroma row.
struct GainScratch {
    std::vector<uint8_t> a, b, a2, b2, luma;
    void fit(size_t n) {
        if (a.size() >= n) return;
        for (auto* v : {&a, &b, &a2, &b2, &luma}) v->resize(n);
    }
};

GainScratch& scratch(size_t n) {
    thread_local GainScratch s;
    s.fit(n);
    return s;
}

const BlendCorrection& of(const FrameCorrections& c, int camera) {
    static const BlendCorrection identity;
    return size_t(camera) < c.cameras.size() ? c.cameras[size_t(camera)] : identity;
}

}  // namespace

FrameCorrections frameCorrections(const CameraGains& gains, int32_t cameraCount) {
    FrameCorrections f;
    if (!gains.any()) return f;
    for (int32_t i = 0; i < cameraCount; ++i) {
        f.cameras.push_back(blendCorrectionOf(gains.correction(i)));
        f.active = f.active || !f.cameras.back().identity;
    }
    return f;
}

void drawCorrectedLumaRow(const PlaneBand& band, int row, const SourcePlane* planes, GatherRowFn gather,
                          GatherStepsFn steps, GatherWindowsFn windows, const RowKernels& k, const FrameCorrections& c,
                          uint8_t* dst) {
    const CorrectionKernels& fix = correctionKernels();
    const uint32_t end = band.rowRuns[size_t(row) + 1];
    for (uint32_t r = band.rowRuns[size_t(row)]; r < end; ++r) {
        const Run& run = band.runs[r];
        uint8_t* out = dst + run.x;
        const int n = run.count;
        const uint32_t* taps = band.taps.data() + run.first;
        const uint16_t* fractions = band.fractions.data() + run.first;
        const uint16_t* weights = band.weights.data() + run.weights;
        GainScratch& s = scratch(size_t(n));
        const TapWindow* w = windows != nullptr ? runWindowsOf(band, r) : nullptr;
        switch (run.kind) {
        case RunKind::Black: std::memset(out, 16, size_t(n)); break;
        case RunKind::Copy:
            if (w != nullptr) windows(planes[run.camera], w, fractions, out, n);
            else gather(planes[run.camera], taps, fractions, out, n);
            fix.luma(of(c, run.camera), out, n);
            break;
        case RunKind::Weighted:
            gather(planes[run.camera], taps, fractions, s.a.data(), n);
            fix.luma(of(c, run.camera), s.a.data(), n);
            k.blendOne(s.a.data(), weights, 16, out, n);
            break;
        case RunKind::Pair:
            gather(planes[run.camera], taps, fractions, s.a.data(), n);
            gather(planes[run.camera2], taps + n, fractions + n, s.b.data(), n);
            fix.luma(of(c, run.camera), s.a.data(), n);
            fix.luma(of(c, run.camera2), s.b.data(), n);
            k.blendPair(s.a.data(), s.b.data(), weights, weights + n, 16, out, n);
            break;
        case RunKind::Seam:
            if (w != nullptr) {
                windows(planes[run.camera], w, fractions, s.a.data(), n);
                windows(planes[run.camera2], w + windowCount(n), fractions + n, s.b.data(), n);
            } else if (const RunSteps* st = steps != nullptr ? runStepsOf(band, r) : nullptr) {
                const int16_t* d = band.steps.data() + st->at;
                steps(planes[run.camera], st->origin[0], d, fractions, s.a.data(), n);
                steps(planes[run.camera2], st->origin[1], d + n, fractions + n, s.b.data(), n);
            } else {
                gather(planes[run.camera], taps, fractions, s.a.data(), n);
                gather(planes[run.camera2], taps + n, fractions + n, s.b.data(), n);
            }
            fix.luma(of(c, run.camera), s.a.data(), n);
            fix.luma(of(c, run.camera2), s.b.data(), n);
            k.blendSeam(s.a.data(), s.b.data(), weights, out, n);
            break;
        case RunKind::Many: {
            int sum = 0;
            for (int j = 0; j < run.camera; ++j) {
                const ManyEntry& e = band.many[run.first + uint32_t(j)];
                uint8_t v;
                gather(planes[e.camera], &e.tap, &e.fraction, &v, 1);
                CorrectLumaRow_C(of(c, e.camera), &v, 1);
                sum += (v - 16) * e.weight;
            }
            out[0] = uint8_t(std::clamp(16 + ((sum + 8192) >> 14), 0, 255));
            break;
        }
        }
    }
}

void drawCorrectedChromaRow(const PlaneBand& band, int row, const SourcePlane* u, const SourcePlane* v,
                            GatherRowFn gather, GatherRowUVFn gatherUV, GatherStepsUVFn stepsUV,
                            GatherWindowsUVFn windowsUV, const RowKernels& k,
                            const FrameCorrections& c,
                            const uint8_t* lumaRow0, const uint8_t* lumaRow1, int lumaWidth,
                            uint8_t* dstU, uint8_t* dstV) {
    const CorrectionKernels& fix = correctionKernels();
    const int chromaWidth = (lumaWidth + 1) / 2;
    GainScratch& s = scratch(size_t(std::max(chromaWidth, 1)));
    fix.lumaAtChroma(lumaRow0, lumaRow1, lumaWidth, s.luma.data());
    // A camera's U and V at the same taps.
    auto both = [&](int camera, const uint32_t* taps, const uint16_t* fractions, uint8_t* du, uint8_t* dv, int n) {
        if (gatherUV != nullptr) {
            gatherUV(u[camera], v[camera], taps, fractions, du, dv, n);
            return;
        }
        gather(u[camera], taps, fractions, du, n);
        gather(v[camera], taps, fractions, dv, n);
    };
    const uint32_t end = band.rowRuns[size_t(row) + 1];
    for (uint32_t r = band.rowRuns[size_t(row)]; r < end; ++r) {
        const Run& run = band.runs[r];
        uint8_t* outU = dstU + run.x;
        uint8_t* outV = dstV + run.x;
        const uint8_t* luma = s.luma.data() + run.x;
        const int n = run.count;
        const uint32_t* taps = band.taps.data() + run.first;
        const uint16_t* fractions = band.fractions.data() + run.first;
        const uint16_t* weights = band.weights.data() + run.weights;
        const TapWindow* w = windowsUV != nullptr ? runWindowsOf(band, r) : nullptr;
        switch (run.kind) {
        case RunKind::Black:
            std::memset(outU, 128, size_t(n));
            std::memset(outV, 128, size_t(n));
            break;
        case RunKind::Copy:
            if (w != nullptr) windowsUV(u[run.camera], v[run.camera], w, fractions, outU, outV, n);
            else both(run.camera, taps, fractions, outU, outV, n);
            fix.chroma(of(c, run.camera), outU, outV, luma, n);
            break;
        case RunKind::Weighted:
            both(run.camera, taps, fractions, s.a.data(), s.a2.data(), n);
            fix.chroma(of(c, run.camera), s.a.data(), s.a2.data(), luma, n);
            k.blendOne(s.a.data(), weights, 128, outU, n);
            k.blendOne(s.a2.data(), weights, 128, outV, n);
            break;
        case RunKind::Pair:
            both(run.camera, taps, fractions, s.a.data(), s.a2.data(), n);
            both(run.camera2, taps + n, fractions + n, s.b.data(), s.b2.data(), n);
            fix.chroma(of(c, run.camera), s.a.data(), s.a2.data(), luma, n);
            fix.chroma(of(c, run.camera2), s.b.data(), s.b2.data(), luma, n);
            k.blendPair(s.a.data(), s.b.data(), weights, weights + n, 128, outU, n);
            k.blendPair(s.a2.data(), s.b2.data(), weights, weights + n, 128, outV, n);
            break;
        case RunKind::Seam:
            if (w != nullptr) {
                windowsUV(u[run.camera], v[run.camera], w, fractions, s.a.data(), s.a2.data(), n);
                windowsUV(u[run.camera2], v[run.camera2], w + windowCount(n), fractions + n, s.b.data(), s.b2.data(),
                          n);
            } else if (const RunSteps* st = stepsUV != nullptr ? runStepsOf(band, r) : nullptr) {
                const int16_t* d = band.steps.data() + st->at;
                stepsUV(u[run.camera], v[run.camera], st->origin[0], d, fractions, s.a.data(), s.a2.data(), n);
                stepsUV(u[run.camera2], v[run.camera2], st->origin[1], d + n, fractions + n, s.b.data(), s.b2.data(), n);
            } else {
                both(run.camera, taps, fractions, s.a.data(), s.a2.data(), n);
                both(run.camera2, taps + n, fractions + n, s.b.data(), s.b2.data(), n);
            }
            fix.chroma(of(c, run.camera), s.a.data(), s.a2.data(), luma, n);
            fix.chroma(of(c, run.camera2), s.b.data(), s.b2.data(), luma, n);
            k.blendSeam(s.a.data(), s.b.data(), weights, outU, n);
            k.blendSeam(s.a2.data(), s.b2.data(), weights, outV, n);
            break;
        case RunKind::Many: {
            int sumU = 0, sumV = 0;
            for (int j = 0; j < run.camera; ++j) {
                const ManyEntry& e = band.many[run.first + uint32_t(j)];
                uint8_t cu, cv;
                gather(u[e.camera], &e.tap, &e.fraction, &cu, 1);
                gather(v[e.camera], &e.tap, &e.fraction, &cv, 1);
                CorrectChromaRows_C(of(c, e.camera), &cu, &cv, luma, 1);
                sumU += (cu - 128) * e.weight;
                sumV += (cv - 128) * e.weight;
            }
            outU[0] = uint8_t(std::clamp(128 + ((sumU + 8192) >> 14), 0, 255));
            outV[0] = uint8_t(std::clamp(128 + ((sumV + 8192) >> 14), 0, 255));
            break;
        }
        }
    }
}

}  // namespace vellara::cpu

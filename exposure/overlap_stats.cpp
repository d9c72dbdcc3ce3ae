// Nearest-pixel reads of the overlap samples, turned into linear light.
#include "exposure/overlap_stats.h"

#include <algorithm>
#include <cmath>

#include "exposure/linear_light.h"

namespace vellara {
namespace {

// Planes 0 and 1 are needed by both formats; only I420 keeps Cr in a third plane, so NV12 passes
// with planes[2] null.
bool readable(const PictureView& p) {
    if (p.width <= 0 || p.height <= 0 || p.planes[0] == nullptr || p.planes[1] == nullptr)
        return false;
    if (p.format == PictureFormat::I420) return p.planes[2] != nullptr;
    return p.format == PictureFormat::Nv12;
}

// Scales, then truncates: for size 640, t = 0.5 gives 320, and t = 1.0 gives 640, which the clamp
// brings back to 639.
int pixelIndex(float t, int size) {
    const int i = int(t * float(size));
    return std::clamp(i, 0, size - 1);
}

// decodeToLinear through a table of 1024 steps, interpolated: within 1e-6 of the function,
// and without a power per channel per sample.
double tableLinear(double e) {
    // Built once, on the first call. The 1025th entry gives the last of the 1024 steps an upper
    // neighbour.
    static const std::vector<double> table = [] {
        std::vector<double> t(1025);
        for (size_t i = 0; i < t.size(); ++i) t[i] = decodeToLinear(double(i) / 1024.0);
        return t;
    }();
    const double x = std::clamp(e, 0.0, 1.0) * 1024.0;
    // At e = 1, x is 1024; holding i at 1023 makes f = 1, so the result is table[1024] and i + 1
    // stays inside the table.
    const size_t i = std::min(size_t(x), size_t(1023));
    const double f = x - double(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

double lumaOf(const double l[3]) { return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2]; }

// The largest channel settles both tests: if it is below the black limit all three are, and if any
// channel clips, it does.
bool usable(const Rgb3& e) {
    const double high = std::max({e.r, e.g, e.b});
    return high >= kBlackLimit && high <= kClipLimit;
}

}  // namespace

bool sampleAt(const PictureView& p, float u, float v, double& y, double& cb, double& cr) {
    if (!readable(p)) return false;
    const int x = pixelIndex(u, p.width), row = pixelIndex(v, p.height);
    y = p.planes[0][std::ptrdiff_t(row) * p.strides[0] + x];
    // Chroma has half the resolution both ways, so pixel (5, 3) reads chroma (2, 1); in NV12 that
    // is bytes 4 (Cb) and 5 (Cr) of chroma row 1.
    const std::ptrdiff_t cx = x >> 1, cy = row >> 1;
    if (p.format == PictureFormat::Nv12) {
        const uint8_t* uv = p.planes[1] + cy * p.strides[1] + 2 * cx;
        cb = uv[0];
        cr = uv[1];
    } else {
        cb = p.planes[1][cy * p.strides[1] + cx];
        cr = p.planes[2][cy * p.strides[2] + cx];
    }
    return true;
}

bool sidesAgree(const PairStats& s) {
    // The positive sums of squares also keep the division below away from zero.
    if (s.count < kLeastSamples || !(s.lumaA2 > 0.0) || !(s.lumaB2 > 0.0)) return false;
    // What is left of b once the best single gain times a is taken away, relative to b.
    const double cos2 = s.lumaAB * s.lumaAB / (s.lumaA2 * s.lumaB2);
    // The residual is the sine of the angle between the two luma vectors, so 0.2 demands cos2 of
    // at least 0.96. Rounding can lift cos2 just above 1, and max keeps the root from becoming
    // NaN.
    return std::sqrt(std::max(0.0, 1.0 - cos2)) <= kMostResidual;
}

std::vector<PairStats> emptyStats(const std::vector<OverlapPair>& pairs) {
    std::vector<PairStats> stats(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        stats[i].a = pairs[i].a;
        stats[i].b = pairs[i].b;
    }
    return stats;
}

void addOverlapStats(const std::vector<OverlapPair>& pairs, const PictureView* pictures,
                     int32_t pictureCount, std::vector<PairStats>& stats) {
    if (pictures == nullptr) return;
    for (size_t k = 0; k < pairs.size() && k < stats.size(); ++k) {
        const OverlapPair& pair = pairs[k];
        if (pair.a >= pictureCount || pair.b >= pictureCount) continue;
        const PictureView& pa = pictures[pair.a];
        const PictureView& pb = pictures[pair.b];
        // Checked once per pair, which is why the results of sampleAt below can be ignored: with
        // readable pictures it always fills its outputs.
        if (!readable(pa) || !readable(pb)) continue;
        PairStats& s = stats[k];
        for (const OverlapSample& q : pair.samples) {
            double ya, ba, ra, yb, bb, rb;
            sampleAt(pa, q.ua, q.va, ya, ba, ra);
            sampleAt(pb, q.ub, q.vb, yb, bb, rb);
            const Rgb3 ea = encodedFromYcbcr(ya, ba, ra), eb = encodedFromYcbcr(yb, bb, rb);
            // Both sides are dropped together, so sumA and sumB cover the same directions and
            // share one count.
            if (!usable(ea) || !usable(eb)) continue;
            const double la[3] = {tableLinear(ea.r), tableLinear(ea.g), tableLinear(ea.b)};
            const double lb[3] = {tableLinear(eb.r), tableLinear(eb.g), tableLinear(eb.b)};
            for (int c = 0; c < 3; ++c) {
                s.sumA[size_t(c)] += la[c];
                s.sumB[size_t(c)] += lb[c];
            }
            const double la1 = lumaOf(la), lb1 = lumaOf(lb);
            s.lumaA += la1;
            s.lumaB += lb1;
            s.lumaA2 += la1 * la1;
            s.lumaB2 += lb1 * lb1;
            s.lumaAB += la1 * lb1;
            ++s.count;
        }
    }
}

}  // namespace vellara

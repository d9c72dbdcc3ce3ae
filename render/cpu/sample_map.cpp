// The map builder: the strips of eng_render's pass, placed by the shared strip math, turned
// into per-sample contributions row by row, then packed into runs.
#include "render/cpu/sample_map.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>

#include "render/cpu/logo_marks.h"
#include "rig/remap_texels.h"

namespace vellara::cpu {

namespace {

// One drawing of one strip: a quad of the GL pass at one of its longitudes.
struct Drawing {
    int camera;
    Viewport viewport;
    double left, right, bottom, top;  // normalised device coordinates covered
    float t, hw;                      // the quad's x maps to longitude t + hw x
    float m5, m13;                    // its y maps to m5 y + m13 (times pi)
    float mm0, mm6;                   // u = mm0 x + mm6
    bool blend;
    float a0, b0;                     // weight clamp(a0 u + b0, 0, 1) of a blend strip
};

StripCamera stripCamera(const MapCamera& c) {
    return {c.yaw, c.coverage, c.minElevation, c.maxElevation};
}

void addStrip(std::vector<Drawing>& out, const MapCamera& c, int camera, const Viewport& vp,
              double cen, double hw, float verticalScale, bool blend, float a0, float b0) {
    const StripPlacement p = placeStrip(stripCamera(c), cen, hw, verticalScale, pi);
    const float w = p.m[15];
    for (int d = 0; d < p.drawCount; ++d) {
        Drawing g;
        g.camera = camera;
        g.viewport = vp;
        g.t = p.longitudes[d];
        g.hw = p.m[0];
        const double x0 = (static_cast<double>(g.t) - g.hw) / w, x1 = (static_cast<double>(g.t) + g.hw) / w;
        g.left = std::fmin(x0, x1);
        g.right = std::fmax(x0, x1);
        g.m5 = p.m[5];
        g.m13 = p.m[13];
        const double y0 = (static_cast<double>(g.m13) - g.m5) / w, y1 = (static_cast<double>(g.m13) + g.m5) / w;
        g.bottom = std::fmin(y0, y1);
        g.top = std::fmax(y0, y1);
        g.mm0 = p.mm[0];
        g.mm6 = p.mm[6];
        g.blend = blend;
        g.a0 = a0;
        g.b0 = b0;
        // A quad without area, or of values that are not numbers, covers no sample.
        if (!(g.right > g.left) || !(g.top > g.bottom)) continue;
        out.push_back(g);
    }
}

void addRun(std::vector<Drawing>& out, const MapCamera& c, int camera, const Viewport& vp,
            double anchor, double length, int sign, float verticalScale) {
    const RunRamps ramps = runRamps(c.coverage, anchor, length, sign);
    for (int i = 0; i < kStripsPerRun; ++i) {
        const StripSpan span = runStrip(anchor, length, i);
        // The single-weight programs weight every strip of a run by its widest ramp.
        addStrip(out, c, camera, vp, span.cen, span.hw, verticalScale, true, ramps.a[0], ramps.b[0]);
    }
}

// Every quad the GL pass draws for the request, in its order: views, cameras, pieces.
std::vector<Drawing> drawingsOf(const MapRequest& r) {
    std::vector<Drawing> out;
    const LayoutViews views = layoutViews(r.layout, r.width, r.height, r.verticalScale);
    const float vs = r.verticalScale;
    for (int camera = 0; camera < static_cast<int>(r.cameras.size()); ++camera) {
        const MapCamera& c = r.cameras[static_cast<std::size_t>(camera)];
        for (int i = 0; i < views.count; ++i) {
            const Viewport& vp = views.views[i].viewport;
            const ViewAngles& a = c.views[views.views[i].view];
            addRun(out, c, camera, vp, a.seamStart, a.fadeInStart - a.seamStart, -1, vs);
            addRun(out, c, camera, vp, a.seamStart, a.soloStart - a.seamStart, +1, vs);
            if (c.views[0].soloStart != c.views[0].soloEnd)
                addStrip(out, c, camera, vp, (a.soloStart + a.soloEnd) / 2,
                         (a.soloEnd - a.soloStart) / 2, vs, false, 0, 0);
            addRun(out, c, camera, vp, a.seamEnd, a.soloEnd - a.seamEnd, +1, vs);
            addRun(out, c, camera, vp, a.seamEnd, a.fadeOutEnd - a.seamEnd, -1, vs);
        }
    }
    return out;
}

// A window coordinate on the rasteriser's grid of 1/256 pixel, as GL snaps a vertex: edges
// that two strips share land on one value, whatever their last bits.
double snapped(double window) { return std::nearbyint(window * 256.0) / 256.0; }

// Samples [first, end) of a plane whose sample i has its centre at window coordinate
// (i + 0.5) * scale, that a quad edge pair covers: centres on the low edge count, on the high
// edge not (x); `highIncluded` turns that round (y, whose upper edge is the top edge).
void sampleRange(double lo, double hi, double scale, int32_t count, int32_t& first, int32_t& end,
                 bool highIncluded = false) {
    const double f = highIncluded ? std::floor(lo / scale - 0.5) + 1 : std::ceil(lo / scale - 0.5);
    const double e = highIncluded ? std::floor(hi / scale - 0.5) + 1 : std::ceil(hi / scale - 0.5);
    if (!(f == f) || !(e == e)) { first = end = 0; return; }
    first = static_cast<int32_t>(std::clamp(f, 0.0, static_cast<double>(count)));
    end = static_cast<int32_t>(std::clamp(e, 0.0, static_cast<double>(count)));
}

// The window rectangle of a drawing, snapped: the quad clipped to its viewport.
void drawingWindow(const Drawing& g, double& x0, double& x1, double& y0, double& y1) {
    const Viewport& v = g.viewport;
    x0 = snapped(v.x + (std::fmax(g.left, -1.0) + 1) * 0.5 * v.width);
    x1 = snapped(v.x + (std::fmin(g.right, 1.0) + 1) * 0.5 * v.width);
    y0 = snapped(v.y + (std::fmax(g.bottom, -1.0) + 1) * 0.5 * v.height);
    y1 = snapped(v.y + (std::fmin(g.top, 1.0) + 1) * 0.5 * v.height);
}

struct Contribution {
    uint32_t tap;
    uint16_t fraction;
    uint16_t weight;
    uint8_t camera;
};

struct PlaneGeometry {
    double scale;          // window pixels per sample: 1 luma, 2 chroma
    int32_t samples, rows;
    bool chroma;
};

// What builds the rows of one plane kind: the drawings, the cameras' projectors and the
// plane sizes of their frames.
class RowBuilder {
public:
    RowBuilder(const MapRequest& r, const std::vector<Drawing>& drawings, const PlaneGeometry& plane)
        : r_(r), drawings_(drawings), plane_(plane) {
        for (const MapCamera& c : r.cameras) projectors_.emplace_back(c.model);
        for (const FrameSize& f : r.frames) {
            sizes_.push_back(plane.chroma ? FrameSize{(f.width + 1) / 2, (f.height + 1) / 2} : f);
        }
    }

    // Appends row `row` (plane row) to `band`.
    void build(int32_t row, PlaneBand& band) {
        std::size_t capacity = 4;
        for (;;) {
            if (collect(row, capacity)) break;
            capacity *= 2;  // some sample has more contributions than room: again, wider
        }
        pack(band);
    }

private:
    bool collect(int32_t row, std::size_t capacity) {
        capacity_ = capacity;
        counts_.assign(static_cast<std::size_t>(plane_.samples), 0);
        slots_.resize(static_cast<std::size_t>(plane_.samples) * capacity);
        const double Y = (row + 0.5) * plane_.scale;
        for (const Drawing& g : drawings_) {
            const Viewport& v = g.viewport;
            double x0, x1, y0, y1;
            drawingWindow(g, x0, x1, y0, y1);
            int32_t rowFirst, rowEnd;
            sampleRange(y0, y1, plane_.scale, plane_.rows, rowFirst, rowEnd, true);
            if (row < rowFirst || row >= rowEnd) continue;
            const double yn = 2 * (Y - v.y) / v.height - 1;
            int32_t first, end;
            sampleRange(x0, x1, plane_.scale, plane_.samples, first, end);
            if (first >= end) continue;

            const MapCamera& c = r_.cameras[static_cast<std::size_t>(g.camera)];
            const float pif = static_cast<float>(pi);
            const double qy = (yn * pif - g.m13) / g.m5;
            const double vt = std::clamp(0.5 * qy + 0.5, 0.0, 1.0);
            const double elevation = c.minElevation + vt * (c.maxElevation - c.minElevation);
            bool zero = false;
            if (r_.marks.zeroBands) {
                RemapGrid grid{c.coverage, c.minElevation, c.maxElevation};
                const int lookupRow = std::clamp(static_cast<int>(std::floor(vt * kRemapSize)), 0, kRemapSize - 1);
                zero = inRemapZeroBand(remapRowElevation(grid, lookupRow));
            }
            const double tanPhi = std::tan(elevation);
            const FrameSize size = sizes_[static_cast<std::size_t>(g.camera)];
            const Columns& columns = columnsOf(static_cast<std::size_t>(&g - drawings_.data()), first, end);
            const bool plain = !zero && !c.project;
            if (plain) {  // the whole row at once
                us_.resize(columns.weight.size());
                vs_.resize(columns.weight.size());
                projectors_[static_cast<std::size_t>(g.camera)].plainRow(
                    columns.sinAlpha.data(), columns.cosAlpha.data(), tanPhi, end - first, us_.data(), vs_.data());
            }
            for (int32_t i = first; i < end; ++i) {
                const std::size_t j = static_cast<std::size_t>(i - first);
                if (!(columns.weight[j] > 0)) continue;  // adds nothing
                double iu = 0, iv = 0;  // the lookup word 0: the frame's corner
                if (plain) {
                    iu = us_[j];
                    iv = vs_[j];
                } else if (!zero) {
                    c.project(columns.alpha[j], elevation, iu, iv);
                }
                Contribution k;
                samplePosition(iu, iv, size.width, size.height, r_.filter, k.tap, k.fraction);
                k.weight = static_cast<uint16_t>(std::min<long>(columns.weight[j], 0xFFFF));
                k.camera = static_cast<uint8_t>(g.camera);
                if (!add(static_cast<std::size_t>(i), k)) return false;
            }
        }
        return true;
    }

    // What a drawing's sample columns give in every row: their weights, and the longitude's
    // angle from the camera with its sine and cosine (sine 0 and cosine 1 where the weight is 0).
    struct Columns {
        std::vector<long> weight;
        std::vector<double> alpha, sinAlpha, cosAlpha;
    };
    // The columns [first, end) of drawing d, worked out at its first row of the band (the
    // range is the same for every row).
    const Columns& columnsOf(std::size_t d, int32_t first, int32_t end) {
        if (columns_.size() < drawings_.size()) columns_.resize(drawings_.size());
        Columns& out = columns_[d];
        if (!out.weight.empty()) return out;
        const Drawing& g = drawings_[d];
        const Viewport& v = g.viewport;
        const MapCamera& c = r_.cameras[static_cast<std::size_t>(g.camera)];
        const float pif = static_cast<float>(pi);
        const std::size_t count = static_cast<std::size_t>(end - first);
        out.weight.reserve(count);
        out.alpha.assign(count, 0.0);
        out.sinAlpha.assign(count, 0.0);
        out.cosAlpha.assign(count, 1.0);
        for (int32_t i = first; i < end; ++i) {
            const std::size_t j = static_cast<std::size_t>(i - first);
            const double X = (i + 0.5) * plane_.scale;
            const double xn = 2 * (X - v.x) / v.width - 1;
            const double qx = (xn * pif - g.t) / g.hw;
            const double u = g.mm0 * qx + g.mm6;
            const double w = g.blend ? std::clamp(g.a0 * u + g.b0, 0.0, 1.0) : 1.0;
            out.weight.push_back(std::lround(w * kUnitWeight));
            if (out.weight.back() > 0) {
                out.alpha[j] = (std::clamp(u, 0.0, 1.0) - 0.5) * c.coverage;
                out.sinAlpha[j] = std::sin(out.alpha[j]);
                out.cosAlpha[j] = std::cos(out.alpha[j]);
            }
        }
        return out;
    }

    bool add(std::size_t i, const Contribution& k) {
        uint8_t& n = counts_[i];
        Contribution* list = &slots_[i * capacity_];
        for (uint8_t j = 0; j < n; ++j) {
            // One camera read twice at one place (strips that overlap) is one read, weighted twice.
            if (list[j].camera == k.camera && list[j].tap == k.tap && list[j].fraction == k.fraction) {
                list[j].weight = static_cast<uint16_t>(std::min<uint32_t>(uint32_t(list[j].weight) + k.weight, 0xFFFF));
                return true;
            }
        }
        if (n == capacity_ || n == 255) return n == 255;  // 255: a sample of that many keeps what it has
        list[n++] = k;
        return true;
    }

    RunKind kindOf(std::size_t i) const {
        const uint8_t n = counts_[i];
        if (n == 0) return RunKind::Black;
        if (n == 1) return slots_[i * capacity_].weight == kUnitWeight ? RunKind::Copy : RunKind::Weighted;
        if (n > 2) return RunKind::Many;
        const Contribution* k = &slots_[i * capacity_];
        return uint32_t(k[0].weight) + k[1].weight == kUnitWeight ? RunKind::Seam : RunKind::Pair;
    }

    void pack(PlaneBand& band) {
        const int32_t n = plane_.samples;
        int32_t i = 0;
        while (i < n) {
            const RunKind kind = kindOf(static_cast<std::size_t>(i));
            const Contribution* k0 = &slots_[static_cast<std::size_t>(i) * capacity_];
            Run run;
            run.x = static_cast<uint16_t>(i);
            run.kind = kind;
            int32_t end = i + 1;
            if (kind != RunKind::Many) {
                // Pairs list their cameras in index order (strips come in camera order).
                while (end < n && kindOf(static_cast<std::size_t>(end)) == kind &&
                       (kind == RunKind::Black ||
                        (slots_[static_cast<std::size_t>(end) * capacity_].camera == k0->camera &&
                         ((kind != RunKind::Pair && kind != RunKind::Seam) ||
                          slots_[static_cast<std::size_t>(end) * capacity_ + 1].camera == k0[1].camera))) &&
                       end - i < 0xFFFF)
                    ++end;
            }
            run.count = static_cast<uint16_t>(end - i);
            const bool two = kind == RunKind::Pair || kind == RunKind::Seam;
            const int lists = two ? 2 : 1;
            if (kind == RunKind::Many) {
                run.camera = counts_[static_cast<std::size_t>(i)];
                run.first = static_cast<uint32_t>(band.many.size());
                for (uint8_t j = 0; j < run.camera; ++j)
                    band.many.push_back({k0[j].tap, k0[j].fraction, k0[j].weight, k0[j].camera});
            } else if (kind != RunKind::Black) {
                run.camera = k0->camera;
                run.camera2 = two ? k0[1].camera : 0;
                run.first = static_cast<uint32_t>(band.taps.size());
                run.weights = static_cast<uint32_t>(band.weights.size());
                for (int l = 0; l < lists; ++l) {
                    for (int32_t s = i; s < end; ++s) {
                        const Contribution& k = slots_[static_cast<std::size_t>(s) * capacity_ + l];
                        band.taps.push_back(k.tap);
                        band.fractions.push_back(k.fraction);
                        if (kind != RunKind::Copy && (kind != RunKind::Seam || l == 0)) band.weights.push_back(k.weight);
                    }
                }
            }
            band.runs.push_back(run);
            i = end;
        }
        band.rowRuns.push_back(static_cast<uint32_t>(band.runs.size()));
        shareWeightsWithRowAbove(band);
    }

    const MapRequest& r_;
    const std::vector<Drawing>& drawings_;
    PlaneGeometry plane_;
    std::vector<CameraProjector> projectors_;
    std::vector<FrameSize> sizes_;
    std::size_t capacity_ = 4;
    std::vector<uint8_t> counts_;
    std::vector<Contribution> slots_;
    std::vector<Columns> columns_;  // per drawing, once it has been drawn in the band
    std::vector<double> us_, vs_;    // a drawing row's image positions
};

PlaneGeometry lumaGeometry(const MapRequest& r) { return {1.0, r.width, r.height, false}; }
PlaneGeometry chromaGeometry(const MapRequest& r) {
    return {2.0, (r.width + 1) / 2, (r.height + 1) / 2, true};
}

}  // namespace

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

namespace {

std::size_t weightCount(const Run& run) {
    switch (run.kind) {
    case RunKind::Weighted:
    case RunKind::Seam: return run.count;
    case RunKind::Pair: return 2 * std::size_t(run.count);
    default: return 0;
    }
}

}  // namespace

void shareWeightsWithRowAbove(PlaneBand& band) {
    const std::size_t rows = band.rowRuns.size();
    if (rows < 3) return;  // the band's first row has none above
    uint32_t above = band.rowRuns[rows - 3];
    const uint32_t aboveEnd = band.rowRuns[rows - 2], end = band.rowRuns[rows - 1];
    std::size_t kept = std::size_t(-1);  // where the row's own weights go, from its first run's
    for (uint32_t r = aboveEnd; r < end; ++r) {
        Run& run = band.runs[r];
        const std::size_t n = weightCount(run);
        if (n == 0) continue;
        if (kept == std::size_t(-1)) kept = run.weights;
        while (above < aboveEnd && band.runs[above].x < run.x) ++above;
        const Run* a = above < aboveEnd ? &band.runs[above] : nullptr;
        const auto own = band.weights.begin() + run.weights;
        if (a != nullptr && a->x == run.x && a->kind == run.kind && a->count == run.count &&
            std::equal(own, own + std::ptrdiff_t(n), band.weights.begin() + a->weights)) {
            run.weights = a->weights;
            continue;
        }
        std::copy(own, own + std::ptrdiff_t(n), band.weights.begin() + std::ptrdiff_t(kept));
        run.weights = static_cast<uint32_t>(kept);
        kept += n;
    }
    if (kept != std::size_t(-1)) band.weights.resize(kept);
}

void relayoutTaps(PlaneBand& band, const std::vector<TapLayout>& from, const std::vector<TapLayout>& to) {
    auto move = [&](uint32_t& tap, std::size_t camera) {
        if (from[camera] == to[camera]) return;
        uint32_t x, y;
        tapPosition(tap, from[camera], x, y);
        tap = placeTap(x, y, to[camera]);
    };
    for (const Run& run : band.runs) {
        switch (run.kind) {
        case RunKind::Black: break;
        case RunKind::Many:
            for (uint32_t j = 0; j < run.camera; ++j) {
                ManyEntry& e = band.many[run.first + j];
                move(e.tap, e.camera);
            }
            break;
        default: {
            const bool two = run.kind == RunKind::Pair || run.kind == RunKind::Seam;
            uint32_t* taps = band.taps.data() + run.first;
            for (uint32_t i = 0; i < run.count; ++i) move(taps[i], run.camera);
            if (two)
                for (uint32_t i = 0; i < run.count; ++i) move(taps[run.count + i], run.camera2);
        }
        }
    }
}

void samplePosition(double u, double v, int32_t planeWidth, int32_t planeHeight, MapFilter filter,
                    uint32_t& tap, uint16_t& fraction) {
    // Bilinear reads taps x and x + 1; bicubic x - 1 to x + 2.
    const int reachBefore = filter == MapFilter::Bicubic ? 1 : 0;
    const int reachAfter = filter == MapFilter::Bicubic ? 2 : 1;
    auto axis = [&](double t, int32_t size, uint32_t& whole, uint32_t& part) {
        double p = t * size - 0.5;
        const double lo = reachBefore, hi = size - 1 - reachAfter;  // the last whole tap position
        if (!(p >= lo)) p = lo;  // also a NaN
        if (p > hi + 1 - 1.0 / kFractionOne) p = hi + 1 - 1.0 / kFractionOne;
        // p is now at least 0: truncation is floor, and the fraction rounds half up exactly
        // as lround does (x - f is exact), without a library call per sample.
        double w = static_cast<double>(static_cast<int64_t>(p));
        const double x = (p - w) * kFractionOne;
        long f = static_cast<long>(x);
        if (x - static_cast<double>(f) >= 0.5) ++f;
        if (f == kFractionOne) { w += 1; f = 0; }
        if (w > hi) { w = hi; f = kFractionOne - 1; }
        whole = static_cast<uint32_t>(w);
        part = static_cast<uint32_t>(f);
    };
    uint32_t x, y, fx, fy;
    axis(u, planeWidth, x, fx);
    axis(v, planeHeight, y, fy);
    tap = packTap(x, y);
    fraction = static_cast<uint16_t>(fx | fy << 8);
}

bool tapSteps(const uint32_t* taps, int n, long long limit, int16_t* steps) {
    long long before = n > 0 ? taps[0] : 0;
    for (int i = 0; i < n; ++i) {
        const long long tap = taps[i], step = tap - before;
        if (tap > limit || step < INT16_MIN || step > INT16_MAX) return false;
        steps[i] = static_cast<int16_t>(step);
        before = tap;
    }
    return true;
}

void buildSeamSteps(PlaneBand& band, const std::vector<long long>& limits) {
    band.runSteps.assign(band.runs.size(), RunSteps());
    band.steps.clear();
    // Runs that have windows read those, and need no steps.
    auto wanted = [&](std::size_t r) {
        return band.runs[r].kind == RunKind::Seam && band.runs[r].count > 0 &&
               runWindowsOf(band, static_cast<uint32_t>(r)) == nullptr;
    };
    std::size_t total = 0;
    for (std::size_t r = 0; r < band.runs.size(); ++r)
        if (wanted(r)) total += 2 * std::size_t(band.runs[r].count);
    band.steps.reserve(total);  // no slack: only what the runs that fit use is kept below
    auto limitOf = [&](uint8_t camera) { return camera < limits.size() ? limits[camera] : -1; };
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        const Run& run = band.runs[r];
        if (!wanted(r)) continue;
        const std::size_t at = band.steps.size();
        band.steps.resize(at + 2 * std::size_t(run.count));
        const uint32_t* taps = band.taps.data() + run.first;
        if (!tapSteps(taps, run.count, limitOf(run.camera), band.steps.data() + at) ||
            !tapSteps(taps + run.count, run.count, limitOf(run.camera2), band.steps.data() + at + run.count)) {
            band.steps.resize(at);
            continue;
        }
        band.runSteps[r] = {static_cast<uint32_t>(at), {taps[0], taps[run.count]}};
    }
    if (band.steps.empty()) {
        std::vector<RunSteps>().swap(band.runSteps);
        std::vector<int16_t>().swap(band.steps);
    } else {
        band.steps.shrink_to_fit();
    }
}

bool tapWindows(const uint32_t* taps, int n, const TapLayout& l, long long limit, TapWindow* windows) {
    if (limit < 0 || l.stride <= 0 || l.step < 1 || l.step > 2) return false;
    const long long stride = l.stride, step = l.step, widest = kWindowBytes - 1 - step;
    for (int i = 0; i < n; i += 8) {
        const int m = std::min(8, n - i);
        long long x[8], y[8];
        long long x0 = LLONG_MAX, x1 = -1, y0 = LLONG_MAX, y1 = -1;
        for (int k = 0; k < m; ++k) {
            uint32_t px, py;
            tapPosition(taps[i + k], l, px, py);
            x[k] = px * step;
            y[k] = py;
            x0 = std::min(x0, x[k]);
            x1 = std::max(x1, x[k]);
            y0 = std::min(y0, y[k]);
            y1 = std::max(y1, y[k]);
        }
        const long long deepest = kWindowRows - 2;  // the last row holds only bottom taps
        if (y1 - y0 > deepest || x1 - x0 > widest) return false;
        // Near the plane's end the window may start higher or further left and still hold
        // every tap.
        auto place = [&](long long r, long long b) {
            const long long base = r * stride + b;
            if (r < 0 || base > limit) return false;
            TapWindow& w = windows[i / 8];
            w = TapWindow();
            w.base = static_cast<uint32_t>(base);
            for (int k = 0; k < m; ++k) w.code[k] = windowCode(int(x[k] - b), int(y[k] - r));
            return true;
        };
        const long long left = std::max(0LL, x1 - widest);
        if (!place(y0, x0) && !place(y0, left) && !place(y1 - deepest, x0) && !place(y1 - deepest, left))
            return false;
    }
    return true;
}

void buildRunWindows(PlaneBand& band, const std::vector<TapLayout>& layouts, const std::vector<long long>& limits) {
    band.runWindows.assign(band.runs.size(), kNoWindows);
    band.windows.clear();
    auto cameras = [](const Run& run) { return run.kind == RunKind::Seam ? 2 : run.kind == RunKind::Copy ? 1 : 0; };
    std::size_t total = 0;
    for (const Run& run : band.runs) total += std::size_t(cameras(run)) * std::size_t(windowCount(run.count));
    band.windows.reserve(total);  // no slack, as for the steps
    auto fits = [&](uint8_t camera, const uint32_t* taps, int n, TapWindow* out) {
        return camera < limits.size() && camera < layouts.size() &&
               tapWindows(taps, n, layouts[camera], limits[camera], out);
    };
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        const Run& run = band.runs[r];
        const int c = cameras(run), g = windowCount(run.count);
        if (c == 0 || run.count == 0) continue;
        const std::size_t at = band.windows.size();
        band.windows.resize(at + std::size_t(c) * std::size_t(g));
        const uint32_t* taps = band.taps.data() + run.first;
        const bool made = fits(run.camera, taps, run.count, band.windows.data() + at) &&
                          (c == 1 || fits(run.camera2, taps + run.count, run.count, band.windows.data() + at + g));
        if (!made) {
            band.windows.resize(at);
            continue;
        }
        band.runWindows[r] = static_cast<uint32_t>(at);
    }
    if (band.windows.empty()) {
        std::vector<uint32_t>().swap(band.runWindows);
        std::vector<TapWindow>().swap(band.windows);
    } else {
        band.windows.shrink_to_fit();
    }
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

std::size_t estimateMapBytes(const MapRequest& r) {
    const std::vector<Drawing> drawings = drawingsOf(r);
    double bytes = 0;
    for (const PlaneGeometry& plane : {lumaGeometry(r), chromaGeometry(r)}) {
        // Every covered sample: a position, a fraction and (at most) a weight; per row a
        // few runs for every strip that crosses it, and the vectors' growth.
        for (const Drawing& g : drawings) {
            double x0, x1, y0, y1;
            drawingWindow(g, x0, x1, y0, y1);
            int32_t c0, c1, r0, r1;
            sampleRange(x0, x1, plane.scale, plane.samples, c0, c1);
            sampleRange(y0, y1, plane.scale, plane.rows, r0, r1, true);
            const double area = double(std::max(c1 - c0, 0)) * std::max(r1 - r0, 0);
            bytes += area * (sizeof(uint32_t) + 2 * sizeof(uint16_t)) * 1.5 +
                     double(std::max(r1 - r0, 0)) * 2 * sizeof(Run);
        }
        bytes += double(plane.rows) * (sizeof(Run) + sizeof(uint32_t));
        // Working rows of the builder, one per band in flight (at most every band).
        bytes += double(plane.samples) * 5 * sizeof(Contribution) * 2;
    }
    if (r.marks.logo) bytes += estimateLogoBytes(r.layout, r.width, r.height, r.verticalScale);
    return bytes > 1e18 ? static_cast<std::size_t>(1e18) : static_cast<std::size_t>(bytes);
}

void buildSampleMaps(const MapRequest& r, const ParallelFor& parallel, SampleMaps& maps) {
    maps = SampleMaps();
    maps.width = r.width;
    maps.height = r.height;
    maps.filter = r.filter;
    maps.cameraCount = static_cast<int32_t>(r.cameras.size());
    maps.frames = r.frames;
    maps.lumaLayouts.assign(r.cameras.size(), kPackedTaps);
    maps.chromaLayouts.assign(r.cameras.size(), kPackedTaps);
    const int32_t bandCount = (r.height + kBandRows - 1) / kBandRows;
    maps.bands.resize(static_cast<std::size_t>(bandCount));
    const std::vector<Drawing> drawings = drawingsOf(r);
    const LogoPlan logo = r.marks.logo ? planLogo(r.layout, r.width, r.height, r.verticalScale) : LogoPlan();

    std::atomic<bool> outOfMemory{false};
    parallel(bandCount, [&](int b) {
        try {
            MapBand& band = maps.bands[static_cast<std::size_t>(b)];
            band.row0 = b * kBandRows;
            band.row1 = std::min(band.row0 + kBandRows, r.height);
            RowBuilder luma(r, drawings, lumaGeometry(r));
            band.luma.rowRuns.push_back(0);
            for (int32_t y = band.row0; y < band.row1; ++y) luma.build(y, band.luma);
            RowBuilder chroma(r, drawings, chromaGeometry(r));
            band.chroma.rowRuns.push_back(0);
            for (int32_t y = band.row0 / 2; y < (band.row1 + 1) / 2; ++y) chroma.build(y, band.chroma);
            buildLogoBand(logo, r.width, r.height, band.row0, band.row1, band.logo);
            for (PlaneBand* p : {&band.luma, &band.chroma}) {  // the frame reads every byte: no slack
                p->rowRuns.shrink_to_fit();
                p->runs.shrink_to_fit();
                p->taps.shrink_to_fit();
                p->fractions.shrink_to_fit();
                p->weights.shrink_to_fit();
                p->many.shrink_to_fit();
            }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    });
    if (outOfMemory) {
        maps = SampleMaps();
        throw std::bad_alloc();
    }
}

}  // namespace vellara::cpu

// The map builder: the strips of eng_render's pass, placed by the shared strip math, turned
// into per-sample contributions row by row, then packed into runs.
#include "render/cpu/map_builder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "render/cpu/logo_marks.h"
#include "render/cpu/strip_raster.h"
#include "rig/remap_texels.h"

namespace vellara::cpu {

namespace {

// One read of one camera for one output sample. The fraction holds the x part in its low byte and
// the y part in its high byte, as samplePosition packs them; the weight counts in kUnitWeight
// steps.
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
    // The request and the drawings are held by reference, so both must outlive the builder.
    // Projectors and sizes are indexed by camera, in the order of r.cameras and r.frames.
    RowBuilder(const MapRequest& r, const std::vector<Drawing>& drawings, const PlaneGeometry& plane)
        : r_(r), drawings_(drawings), plane_(plane) {
        for (const MapCamera& c : r.cameras) projectors_.emplace_back(c.model);
        for (const FrameSize& f : r.frames) {
            // Chroma planes round up: a frame 5 wide has 3 chroma samples a row.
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
    // Gathers every drawing's reads for one row into slots_, and returns false when a sample needs
    // more than `capacity` of them.
    bool collect(int32_t row, std::size_t capacity) {
        capacity_ = capacity;
        // Only the counts are cleared: slots_ keeps old entries, and those at or past a sample's
        // count must not be read.
        counts_.assign(static_cast<std::size_t>(plane_.samples), 0);
        slots_.resize(static_cast<std::size_t>(plane_.samples) * capacity);
        // The centre of the row in window pixels: chroma row 3 lies at 3.5 * 2 = 7, the border
        // between luma rows 6 and 7.
        const double Y = (row + 0.5) * plane_.scale;
        for (const Drawing& g : drawings_) {
            const Viewport& v = g.viewport;
            double x0, x1, y0, y1;
            drawingWindow(g, x0, x1, y0, y1);
            int32_t rowFirst, rowEnd;
            sampleRange(y0, y1, plane_.scale, plane_.rows, rowFirst, rowEnd, true);
            if (row < rowFirst || row >= rowEnd) continue;
            // Runs from -1 at one edge of the viewport to 1 at the other, as normalised device
            // coordinates do.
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
                // The clamp matters at vt = 1, where the floor gives kRemapSize, one past the last
                // lookup row.
                const int lookupRow = std::clamp(static_cast<int>(std::floor(vt * kRemapSize)), 0, kRemapSize - 1);
                zero = inRemapZeroBand(remapRowElevation(grid, lookupRow));
            }
            // The elevation is the same across the row, so one tangent serves all of its columns.
            const double tanPhi = std::tan(elevation);
            const FrameSize size = sizes_[static_cast<std::size_t>(g.camera)];
            // The index comes from the address of g, so g has to stay a reference into drawings_;
            // a copy would give a meaningless index.
            const Columns& columns = columnsOf(static_cast<std::size_t>(&g - drawings_.data()), first, end);
            // A camera with its own project function is asked sample by sample below, and a zero
            // row needs no projection at all.
            const bool plain = !zero && !c.project;
            if (plain) {  // the whole row at once
                us_.resize(columns.weight.size());
                vs_.resize(columns.weight.size());
                projectors_[static_cast<std::size_t>(g.camera)].plainRow(
                    columns.sinAlpha.data(), columns.cosAlpha.data(), tanPhi, end - first, us_.data(), vs_.data());
            }
            for (int32_t i = first; i < end; ++i) {
                const std::size_t j = static_cast<std::size_t>(i - first);
                // Checked before the position is used: a column of weight 0 has only placeholder
                // angles, and an entry for it would turn a Copy run into a Pair or Seam.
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
                // The row is given up half filled; build starts it again with more room.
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
        // Sized once for all drawings, so references handed out earlier stay valid while other
        // drawings are worked out.
        if (columns_.size() < drawings_.size()) columns_.resize(drawings_.size());
        Columns& out = columns_[d];
        // Empty means not yet worked out, which holds because collect skips drawings with no
        // columns before it calls this. Later calls ignore `first` and `end`, so a range that
        // changed between rows would get the wrong columns.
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
            // The ramp is linear in u and cut to 0..1; a drawing without blending counts in full.
            const double w = g.blend ? std::clamp(g.a0 * u + g.b0, 0.0, 1.0) : 1.0;
            out.weight.push_back(std::lround(w * kUnitWeight));
            if (out.weight.back() > 0) {
                // Maps u from 0..1 to half the coverage on either side of the camera's axis: u =
                // 0.75 with a coverage of 2 radians gives 0.5.
                out.alpha[j] = (std::clamp(u, 0.0, 1.0) - 0.5) * c.coverage;
                out.sinAlpha[j] = std::sin(out.alpha[j]);
                out.cosAlpha[j] = std::cos(out.alpha[j]);
            }
        }
        return out;
    }

    // Puts one read into sample i's list, and returns false only when the list is full and a
    // larger capacity could hold it.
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
        // The true at 255 ends the retries: the count is a byte and could not go higher, so the
        // read is dropped.
        if (n == capacity_ || n == 255) return n == 255;  // 255: a sample of that many keeps what it has
        list[n++] = k;
        return true;
    }

    // Picks the cheapest form that still describes the sample. Two weights that sum to exactly
    // kUnitWeight make a Seam, whose second weight follows from the first; any other sum is a Pair
    // and needs both.
    RunKind kindOf(std::size_t i) const {
        const uint8_t n = counts_[i];
        if (n == 0) return RunKind::Black;
        if (n == 1) return slots_[i * capacity_].weight == kUnitWeight ? RunKind::Copy : RunKind::Weighted;
        if (n > 2) return RunKind::Many;
        const Contribution* k = &slots_[i * capacity_];
        return uint32_t(k[0].weight) + k[1].weight == kUnitWeight ? RunKind::Seam : RunKind::Pair;
    }

    // Cuts the row into runs from left to right that cover every sample, Black ones included. A
    // run goes on while kind and cameras stay the same; a Many sample always stands alone.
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
            // Fits 16 bits because the loop above stops at 0xFFFF samples; a longer stretch goes
            // on in a new run.
            run.count = static_cast<uint16_t>(end - i);
            const bool two = kind == RunKind::Pair || kind == RunKind::Seam;
            const int lists = two ? 2 : 1;
            if (kind == RunKind::Many) {
                // For a Many run `camera` holds the number of reads, not a camera index, and
                // `first` points into band.many instead of band.taps.
                run.camera = counts_[static_cast<std::size_t>(i)];
                run.first = static_cast<uint32_t>(band.many.size());
                for (uint8_t j = 0; j < run.camera; ++j)
                    band.many.push_back({k0[j].tap, k0[j].fraction, k0[j].weight, k0[j].camera});
            } else if (kind != RunKind::Black) {
                run.camera = k0->camera;
                run.camera2 = two ? k0[1].camera : 0;
                run.first = static_cast<uint32_t>(band.taps.size());
                run.weights = static_cast<uint32_t>(band.weights.size());
                // The lists lie one after the other, not interleaved: a seam of 3 samples stores
                // a0 a1 a2 b0 b1 b2 in taps and fractions, but only the three weights of a.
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
        // Closes the row. With the 0 that buildSampleMaps puts in first, row r of the band has the
        // runs from rowRuns[r] up to rowRuns[r + 1].
        band.rowRuns.push_back(static_cast<uint32_t>(band.runs.size()));
        // Has to follow the push above, because it finds the last two rows through the final three
        // entries of rowRuns.
        shareWeightsWithRowAbove(band);
    }

    const MapRequest& r_;
    const std::vector<Drawing>& drawings_;
    PlaneGeometry plane_;
    std::vector<CameraProjector> projectors_;
    std::vector<FrameSize> sizes_;
    std::size_t capacity_ = 4;
    std::vector<uint8_t> counts_;
    // Sample i's list starts at i * capacity_.
    std::vector<Contribution> slots_;
    std::vector<Columns> columns_;  // per drawing, once it has been drawn in the band
    std::vector<double> us_, vs_;    // a drawing row's image positions
};

PlaneGeometry lumaGeometry(const MapRequest& r) { return {1.0, r.width, r.height, false}; }
PlaneGeometry chromaGeometry(const MapRequest& r) {
    return {2.0, (r.width + 1) / 2, (r.height + 1) / 2, true};
}

// Must agree with what pack stores per kind: one weight a sample for Weighted and Seam, two for
// Pair, none for the rest.
std::size_t weightCount(const Run& run) {
    switch (run.kind) {
    case RunKind::Weighted:
    case RunKind::Seam: return run.count;
    case RunKind::Pair: return 2 * std::size_t(run.count);
    default: return 0;
    }
}

}  // namespace

// Relies on the last row's weights being the tail of band.weights, so it has to run after each row
// and before the next is added.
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
        // Set even if this first run is shared, since its weights are the start of the space to be
        // reused.
        if (kept == std::size_t(-1)) kept = run.weights;
        while (above < aboveEnd && band.runs[above].x < run.x) ++above;
        const Run* a = above < aboveEnd ? &band.runs[above] : nullptr;
        const auto own = band.weights.begin() + run.weights;
        if (a != nullptr && a->x == run.x && a->kind == run.kind && a->count == run.count &&
            std::equal(own, own + std::ptrdiff_t(n), band.weights.begin() + a->weights)) {
            // The run above may itself point further up, so a ramp that stays the same is stored
            // once however many rows use it.
            run.weights = a->weights;
            continue;
        }
        // `kept` never passes the run's own place, so weights still to be read are not
        // overwritten. With runs at 100 (10 weights, shared) and 110 (5 weights), the second moves
        // to 100 and the array ends at 105.
        std::copy(own, own + std::ptrdiff_t(n), band.weights.begin() + std::ptrdiff_t(kept));
        run.weights = static_cast<uint32_t>(kept);
        kept += n;
    }
    if (kept != std::size_t(-1)) band.weights.resize(kept);
}

void samplePosition(double u, double v, int32_t planeWidth, int32_t planeHeight, MapFilter filter,
                    uint32_t& tap, uint16_t& fraction) {
    // Bilinear reads taps x and x + 1; bicubic x - 1 to x + 2.
    const int reachBefore = filter == MapFilter::Bicubic ? 1 : 0;
    const int reachAfter = filter == MapFilter::Bicubic ? 2 : 1;
    auto axis = [&](double t, int32_t size, uint32_t& whole, uint32_t& part) {
        // Sample centres lie at half positions: t = 0.5 in a plane of 8 gives p = 3.5, halfway
        // between taps 3 and 4.
        double p = t * size - 0.5;
        // For a size of 8, bilinear allows 0 to 6 and bicubic 1 to 5, so that the last tap read is
        // 7 in both.
        const double lo = reachBefore, hi = size - 1 - reachAfter;  // the last whole tap position
        if (!(p >= lo)) p = lo;  // also a NaN
        if (p > hi + 1 - 1.0 / kFractionOne) p = hi + 1 - 1.0 / kFractionOne;
        // p is now at least 0: truncation is floor, and the fraction rounds half up exactly
        // as lround does (x - f is exact), without a library call per sample.
        double w = static_cast<double>(static_cast<int64_t>(p));
        const double x = (p - w) * kFractionOne;
        long f = static_cast<long>(x);
        if (x - static_cast<double>(f) >= 0.5) ++f;
        // Rounding can reach a full step, which becomes the next whole position with fraction 0.
        if (f == kFractionOne) { w += 1; f = 0; }
        // That carry may pass the last position; it then falls back to it with the largest
        // fraction.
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
            // Ranges that come out reversed count as empty, and doubles keep large areas from
            // overflowing.
            const double area = double(std::max(c1 - c0, 0)) * std::max(r1 - r0, 0);
            // Each covered sample takes 4 + 2 * 2 = 8 bytes, or 12 with the allowance for growth.
            bytes += area * (sizeof(uint32_t) + 2 * sizeof(uint16_t)) * 1.5 +
                     double(std::max(r1 - r0, 0)) * 2 * sizeof(Run);
        }
        bytes += double(plane.rows) * (sizeof(Run) + sizeof(uint32_t));
        // Working rows of the builder, one per band in flight (at most every band).
        bytes += double(plane.samples) * 5 * sizeof(Contribution) * 2;
    }
    if (r.marks.logo) bytes += estimateLogoBytes(r.layout, r.width, r.height, r.verticalScale);
    // Capped first, because converting a double too large for the integer type is undefined.
    return bytes > 1e18 ? static_cast<std::size_t>(1e18) : static_cast<std::size_t>(bytes);
}

void buildSampleMaps(const MapRequest& r, const ParallelFor& parallel, SampleMaps& maps) {
    maps = SampleMaps();
    maps.width = r.width;
    maps.height = r.height;
    maps.filter = r.filter;
    maps.cameraCount = static_cast<int32_t>(r.cameras.size());
    maps.frames = r.frames;
    // Samples are built with packed taps; placeMaps later reads this record to know which layout
    // it is moving them from.
    maps.placement.luma.assign(r.cameras.size(), kPackedTaps);
    maps.placement.chroma.assign(r.cameras.size(), kPackedTaps);
    const int32_t bandCount = (r.height + kBandRows - 1) / kBandRows;
    maps.bands.resize(static_cast<std::size_t>(bandCount));
    const std::vector<Drawing> drawings = drawingsOf(r);
    const LogoPlan logo = r.marks.logo ? planLogo(r.layout, r.width, r.height, r.verticalScale) : LogoPlan();

    std::atomic<bool> outOfMemory{false};
    parallel(bandCount, [&](int b) {
        // Caught inside the job, so that running out of memory never throws through `parallel`;
        // the flag is atomic because several bands may set it at once.
        try {
            MapBand& band = maps.bands[static_cast<std::size_t>(b)];
            band.row0 = b * kBandRows;
            band.row1 = std::min(band.row0 + kBandRows, r.height);
            // Each band has its own builders, as their working rows and cached columns are changed
            // without locks.
            RowBuilder luma(r, drawings, lumaGeometry(r));
            band.luma.rowRuns.push_back(0);
            for (int32_t y = band.row0; y < band.row1; ++y) luma.build(y, band.luma);
            RowBuilder chroma(r, drawings, chromaGeometry(r));
            band.chroma.rowRuns.push_back(0);
            // Rounds up for an odd last row: luma rows 0 to 6 give chroma rows 0 to 3.
            // Neighbouring bands build separate chroma rows only if kBandRows is even.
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
    // Looked at once all bands are done; the caller gets empty maps with the exception, never
    // half-built ones.
    if (outOfMemory) {
        maps = SampleMaps();
        throw std::bad_alloc();
    }
}
}  // namespace vellara::cpu

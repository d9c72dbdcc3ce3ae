// The CPU renderer's row functions: every SIMD twin against its C reference on random rows
// (odd lengths, NV12 steps, large strides), reads that stay inside a plane that ends at a
// guard page, the filters on ramps they must reproduce, fixed-point positions at the edges.
#include "render/cpu/row_kernels.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "render/cpu/map_builder.h"
#include "render/cpu/sample_map.h"
#include "render/cpu/tap_encodings.h"

namespace vellara::cpu {
namespace {

// A plane whose last byte sits just before an inaccessible page: a read past it faults.
class GuardedPlane {
public:
    GuardedPlane(int width, int height, std::ptrdiff_t stride, int step) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
        bytes_ = static_cast<std::size_t>(stride) * (height - 1) + static_cast<std::size_t>(width) * step;
        mapped_ = (bytes_ + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + mapped_ - page, page, PROT_NONE);
        data_ = base_ + (mapped_ - page - bytes_);
        plane_ = {data_, stride, step, width, height};
    }
    ~GuardedPlane() { munmap(base_, mapped_); }
    uint8_t* data() { return data_; }
    std::size_t bytes() const { return bytes_; }
    const SourcePlane& plane() const { return plane_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0, mapped_ = 0;
    SourcePlane plane_;
};

struct Positions {
    std::vector<uint32_t> taps;
    std::vector<uint16_t> fractions;
};

// n positions of image points anywhere, edges included, as the map builder makes them.
Positions randomPositions(std::mt19937& rng, int n, int width, int height, MapFilter filter) {
    std::uniform_real_distribution<double> any(-0.05, 1.05);
    Positions p;
    for (int i = 0; i < n; ++i) {
        uint32_t tap;
        uint16_t fraction;
        samplePosition(any(rng), i % 7 == 0 ? 1.0 : any(rng), width, height, filter, tap, fraction);
        p.taps.push_back(tap);
        p.fractions.push_back(fraction);
    }
    return p;
}

// The plane with its taps in its own layout (offsets into it), as the renderer hands it to the
// twins; the references read the packed positions from the plane as it comes.
SourcePlane own(SourcePlane plane) {
    plane.layout = {plane.stride, plane.step};
    return plane;
}
// A plane of w x h samples at `data` whose taps are in its own layout (for the bounds).
SourcePlane ownPlane(const uint8_t* data, std::ptrdiff_t stride, int step, int w, int h) {
    return own(SourcePlane{data, stride, step, w, h});
}
// A plane and the bound a kernel may read up to in it.
struct Bound {
    const char* name;
    SourcePlane plane;
    long long limit;
};
// Positions with their taps put into `layout`.
Positions placed(Positions p, const TapLayout& layout) {
    for (uint32_t& t : p.taps) t = placeTap(tapX(t), tapY(t), layout);
    return p;
}
Positions placed(const Positions& p, const SourcePlane& plane) { return placed(p, own(plane).layout); }
// A two-camera run's entries: the first camera's, then the second's.
Positions joined(Positions a, const Positions& b) {
    a.taps.insert(a.taps.end(), b.taps.begin(), b.taps.end());
    a.fractions.insert(a.fractions.end(), b.fractions.begin(), b.fractions.end());
    return a;
}

TEST(CpuRowKernels, BilinearTwinGivesTheReferenceBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(11);
    struct Case {
        int width, height;
        std::ptrdiff_t pad;
        int step;
    };
    // Planar and NV12 (both bytes of a pair), tight, odd and huge strides, small planes.
    const Case cases[] = {{37, 29, 0, 1}, {64, 48, 3, 1}, {8, 8, 0, 1}, {333, 17, 70001, 1},
                          {37, 29, 0, 2}, {50, 31, 5, 2}, {4, 4, 0, 2}};
    for (const Case& c : cases) {
        for (int channel = 0; channel < c.step; ++channel) {
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " pad " << c.pad << " step "
                                              << c.step << " channel " << channel);
            const std::ptrdiff_t stride = std::ptrdiff_t(c.width) * c.step + c.pad;
            GuardedPlane g(c.width, c.height, stride, c.step);
            for (std::size_t i = 0; i < g.bytes(); ++i) g.data()[i] = static_cast<uint8_t>(rng());
            SourcePlane plane = g.plane();
            if (channel == 1) {  // the V of NV12: one byte on, one sample fewer bytes to the end
                plane.data += 1;
            }
            for (int n : {1, 7, 8, 9, 31, 67, 200}) {
                const Positions p = randomPositions(rng, n, c.width, c.height, MapFilter::Bilinear);
                const Positions q = placed(p, plane);
                std::vector<uint8_t> want(n), got(n), direct(n);
                GatherBilinearRow_C(plane, p.taps.data(), p.fractions.data(), want.data(), n);
                GatherBilinearRow_AVX2(own(plane), q.taps.data(), q.fractions.data(), got.data(), n);
                EXPECT_EQ(got, want) << n;
                GatherBilinearRow_C(own(plane), q.taps.data(), q.fractions.data(), direct.data(), n);
                EXPECT_EQ(direct, want) << n;
                // Taps the twin cannot read as offsets (packed ones) go its slower way.
                GatherBilinearRow_AVX2(plane, p.taps.data(), p.fractions.data(), got.data(), n);
                EXPECT_EQ(got, want) << n;
            }
        }
    }
}

// Both chroma planes of a camera in one pass give each plane's own bytes: planar with equal
// strides (one offset for both), planar with unequal ones (plane by plane), and NV12's pair.
TEST(CpuRowKernels, ChromaPlanesTogetherGiveEachPlanesBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(31);
    enum class Form { EqualStrides, UnequalStrides, Nv12 };
    const Form forms[] = {Form::EqualStrides, Form::UnequalStrides, Form::Nv12};
    for (Form form : forms) {
        SCOPED_TRACE(static_cast<int>(form));
        // Two cameras of different sizes, each with a U and a V plane ending at a guard page.
        struct Camera {
            std::vector<std::unique_ptr<GuardedPlane>> owned;
            SourcePlane u, v;
        };
        Camera cams[2];
        const int sizes[2][2] = {{41, 27}, {30, 35}};
        for (int c = 0; c < 2; ++c) {
            const int w = sizes[c][0], h = sizes[c][1];
            Camera& cam = cams[c];
            if (form == Form::Nv12) {
                cam.owned.push_back(std::make_unique<GuardedPlane>(w, h, 2 * w + 3, 2));
                cam.u = cam.owned[0]->plane();
                cam.v = cam.u;
                cam.v.data += 1;
            } else {
                const std::ptrdiff_t padV = form == Form::EqualStrides ? 5 : 12;
                cam.owned.push_back(std::make_unique<GuardedPlane>(w, h, w + 5, 1));
                cam.owned.push_back(std::make_unique<GuardedPlane>(w, h, w + padV, 1));
                cam.u = cam.owned[0]->plane();
                cam.v = cam.owned[1]->plane();
            }
            for (auto& g : cam.owned)
                for (std::size_t i = 0; i < g->bytes(); ++i) g->data()[i] = static_cast<uint8_t>(rng());
        }
        for (int n : {1, 7, 8, 13, 57, 200}) {
            SCOPED_TRACE(n);
            const Positions pa = randomPositions(rng, n, sizes[0][0], sizes[0][1], MapFilter::Bilinear);
            const Positions pb = randomPositions(rng, n, sizes[1][0], sizes[1][1], MapFilter::Bilinear);
            std::vector<uint8_t> wantU(n), wantV(n), gotU(n), gotV(n);
            GatherBilinearRow_C(cams[0].u, pa.taps.data(), pa.fractions.data(), wantU.data(), n);
            GatherBilinearRow_C(cams[0].v, pa.taps.data(), pa.fractions.data(), wantV.data(), n);
            // Both planes read the taps in the U plane's layout, as the renderer moves them:
            // offsets into V too where its rows are as long, positions otherwise.
            SourcePlane u[2], v[2];
            for (int c = 0; c < 2; ++c) {
                u[c] = own(cams[c].u);
                v[c] = cams[c].v;
                v[c].layout = u[c].layout;
            }
            const Positions qa = placed(pa, u[0]), qb = placed(pb, u[1]);
            GatherBilinearRowUV_AVX2(u[0], v[0], qa.taps.data(), qa.fractions.data(), gotU.data(), gotV.data(), n);
            EXPECT_EQ(gotU, wantU);
            EXPECT_EQ(gotV, wantV);

            const Positions both = joined(pa, pb);  // a seam run: the first camera's n entries, then the second's
            const Positions placedBoth = joined(qa, qb);
            std::vector<uint16_t> weights(n);
            for (int i = 0; i < n; ++i)
                weights[i] = static_cast<uint16_t>(i % 5 == 0 ? kUnitWeight : rng() % (kUnitWeight + 1));
            const SourcePlane first[2] = {cams[0].u, cams[0].v}, second[2] = {cams[1].u, cams[1].v};
            GatherSeamRowUV_C(first, second, both.taps.data(), both.fractions.data(), weights.data(), wantU.data(),
                              wantV.data(), n);
            GatherSeamRow_C(first[0], second[0], both.taps.data(), both.fractions.data(), weights.data(),
                            gotU.data(), n);
            EXPECT_EQ(gotU, wantU);  // the reference is the one-plane seam, twice
            const SourcePlane firstOwn[2] = {u[0], v[0]}, secondOwn[2] = {u[1], v[1]};
            GatherSeamRowUV_AVX2(firstOwn, secondOwn, placedBoth.taps.data(), placedBoth.fractions.data(),
                                 weights.data(), gotU.data(), gotV.data(), n);
            EXPECT_EQ(gotU, wantU);
            EXPECT_EQ(gotV, wantV);
        }
    }
}

// A seam in one pass equals gathering both cameras and blending, on planes of either form.
TEST(CpuRowKernels, SeamTwinGivesTheReferenceBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(23);
    GuardedPlane a(45, 33, 45, 1), b(30, 26, 67, 2);
    for (std::size_t i = 0; i < a.bytes(); ++i) a.data()[i] = static_cast<uint8_t>(rng());
    for (std::size_t i = 0; i < b.bytes(); ++i) b.data()[i] = static_cast<uint8_t>(rng());
    SourcePlane second = b.plane();
    second.data += 1;  // the V bytes of an NV12 plane
    for (int n : {1, 8, 13, 16, 57}) {
        SCOPED_TRACE(n);
        const Positions pa = randomPositions(rng, n, 45, 33, MapFilter::Bilinear);
        const Positions pb = randomPositions(rng, n, 30, 26, MapFilter::Bilinear);
        const Positions both = joined(pa, pb);  // a Pair run: the first camera's n entries, then the second's
        const Positions q = joined(placed(pa, a.plane()), placed(pb, second));
        const SourcePlane ownA = own(a.plane()), ownB = own(second);
        std::vector<uint16_t> weights(2 * n);
        for (auto& w : weights) w = static_cast<uint16_t>(rng() % (2 * kUnitWeight));
        std::vector<uint8_t> s0(n), s1(n), want(n), got(n);
        GatherBilinearRow_C(a.plane(), pa.taps.data(), pa.fractions.data(), s0.data(), n);
        GatherBilinearRow_C(second, pb.taps.data(), pb.fractions.data(), s1.data(), n);
        BlendPairRow_C(s0.data(), s1.data(), weights.data(), weights.data() + n, 16, want.data(), n);
        GatherPairRow_AVX2(ownA, ownB, q.taps.data(), q.fractions.data(), weights.data(), 16, got.data(), n);
        EXPECT_EQ(got, want);
        GatherPairRow_C(a.plane(), second, both.taps.data(), both.fractions.data(), weights.data(), 16, got.data(), n, n);
        EXPECT_EQ(got, want);
        GatherPairRow_C(ownA, ownB, q.taps.data(), q.fractions.data(), weights.data(), 16, got.data(), n, n);
        EXPECT_EQ(got, want);

        // A seam whose weights sum to one keeps only the first camera's: the same bytes as the
        // pair with the complements, whole weights and zero among them.
        std::vector<uint16_t> pairWeights(2 * n);
        for (int i = 0; i < n; ++i) {
            const uint32_t w = i % 7 == 0 ? kUnitWeight : i % 7 == 1 ? 0 : rng() % (kUnitWeight + 1);
            pairWeights[i] = static_cast<uint16_t>(w);
            pairWeights[n + i] = static_cast<uint16_t>(kUnitWeight - w);
        }
        for (int base : {16, 128}) {
            SCOPED_TRACE(base);
            BlendPairRow_C(s0.data(), s1.data(), pairWeights.data(), pairWeights.data() + n, base, want.data(), n);
            GatherSeamRow_AVX2(ownA, ownB, q.taps.data(), q.fractions.data(), pairWeights.data(), got.data(), n);
            EXPECT_EQ(got, want);
            GatherSeamRow_AVX2(a.plane(), second, both.taps.data(), both.fractions.data(), pairWeights.data(), got.data(), n);
            EXPECT_EQ(got, want);
            GatherSeamRow_C(a.plane(), second, both.taps.data(), both.fractions.data(), pairWeights.data(), got.data(), n);
            EXPECT_EQ(got, want);
            BlendSeamRow_AVX2(s0.data(), s1.data(), pairWeights.data(), got.data(), n);
            EXPECT_EQ(got, want);
        }
    }
}

// Positions along a smooth path, as neighbouring output samples read neighbouring source
// samples (what a kernel that loads a window of source rows once relies on): the AVX2 twins
// give the reference bytes, also where the path crosses rows or ends at the plane's corner.
TEST(CpuRowKernels, NeighbouringPositionsGiveTheReferenceBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(31);
    constexpr int kW = 70, kH = 40;
    GuardedPlane a(kW, kH, kW, 1), b(kW, kH, kW + 9, 1);
    for (std::size_t i = 0; i < a.bytes(); ++i) a.data()[i] = static_cast<uint8_t>(rng());
    for (std::size_t i = 0; i < b.bytes(); ++i) b.data()[i] = static_cast<uint8_t>(rng());
    struct Path {
        double u, v, du, dv;  // start and step per sample, in the image's 0..1
    };
    const Path paths[] = {
        {0.1, 0.5, 0.8 / kW, 0},          // along a row
        {0.2, 0.3, 1.7 / kW, 0.13 / kH},  // across rows now and then
        {0.9, 0.6, -1.1 / kW, 0.4 / kH},  // backwards
        {0.05, 0.1, 0.2 / kW, 1.0 / kH},  // steeply down: windows do not fit
        {0.7, 0.99, 0.9 / kW, 0},         // the last row, towards the far corner
        {0.3, 0.97, 2.5 / kW, 0.02 / kH}, // too far apart for a window
    };
    auto walk = [](const Path& path, int n) {
        Positions p;
        for (int i = 0; i < n; ++i) {
            uint32_t tap;
            uint16_t fraction;
            samplePosition(path.u + i * path.du, path.v + i * path.dv, kW, kH, MapFilter::Bilinear, tap, fraction);
            p.taps.push_back(tap);
            p.fractions.push_back(fraction);
        }
        return p;
    };
    for (const Path& path : paths) {
        for (int n : {8, 21, 64}) {
            SCOPED_TRACE(::testing::Message() << path.u << ", " << path.v << " n " << n);
            const Positions pa = walk(path, n), pb = walk({path.v, path.u, path.du, path.dv}, n);
            std::vector<uint8_t> s0(n), s1(n), want(n), got(n);
            GatherBilinearRow_C(a.plane(), pa.taps.data(), pa.fractions.data(), s0.data(), n);
            const Positions qa = placed(pa, a.plane());
            GatherBilinearRow_AVX2(own(a.plane()), qa.taps.data(), qa.fractions.data(), got.data(), n);
            EXPECT_EQ(got, s0);
            GatherBilinearRow_C(b.plane(), pb.taps.data(), pb.fractions.data(), s1.data(), n);
            const Positions both = joined(qa, placed(pb, b.plane()));
            std::vector<uint16_t> weights(2 * n);
            for (int i = 0; i < n; ++i) {
                weights[i] = static_cast<uint16_t>(rng() % (kUnitWeight + 1));
                weights[n + i] = static_cast<uint16_t>(kUnitWeight - weights[i]);
            }
            BlendPairRow_C(s0.data(), s1.data(), weights.data(), weights.data() + n, 16, want.data(), n);
            GatherPairRow_AVX2(own(a.plane()), own(b.plane()), both.taps.data(), both.fractions.data(), weights.data(),
                               16, got.data(), n);
            EXPECT_EQ(got, want);
            GatherSeamRow_AVX2(own(a.plane()), own(b.plane()), both.taps.data(), both.fractions.data(), weights.data(),
                               got.data(), n);
            EXPECT_EQ(got, want);
        }
    }
}

// Each camera's steps of a seam run, as the renderer makes them (asserting that they fit).
struct RunOfSteps {
    std::vector<int16_t> steps;
    SeamSteps seam{};
};
RunOfSteps stepsOf(const Positions& placedBoth, int n, long long limit0, long long limit1) {
    RunOfSteps r;
    r.steps.resize(2 * std::size_t(n));
    EXPECT_TRUE(tapSteps(placedBoth.taps.data(), n, limit0, r.steps.data()));
    EXPECT_TRUE(tapSteps(placedBoth.taps.data() + n, n, limit1, r.steps.data() + n));
    r.seam = {{placedBoth.taps[0], placedBoth.taps[std::size_t(n)]}, r.steps.data()};
    return r;
}

// n positions anywhere the wide loads may read (the last rows and columns kept out), the
// first and every 9th at the very last such tap, whose loads end at the plane's last byte.
Positions positionsForSteps(std::mt19937& rng, int n, const SourcePlane& plane) {
    const long long limit = wideTapLimit(own(plane));
    const uint32_t lastRow = static_cast<uint32_t>(plane.height - 2);
    const uint32_t lastX = static_cast<uint32_t>((limit - (long long)lastRow * plane.stride) / plane.step);
    std::uniform_real_distribution<double> u(0.0, 0.8), v(0.0, 0.9);
    Positions p;
    for (int i = 0; i < n; ++i) {
        uint32_t tap;
        uint16_t fraction;
        samplePosition(u(rng), v(rng), plane.width, plane.height, MapFilter::Bilinear, tap, fraction);
        if (i % 9 == 0) tap = packTap(lastX, lastRow);
        p.taps.push_back(tap);
        p.fractions.push_back(fraction);
    }
    return p;
}

// The seams on steps give the bytes of the seams on taps, on planes that end at a guard page
// (so a load past the last tap the steps were checked against faults), planar and both bytes
// of NV12, for runs of every length up to 200 (sixteen, eight and a tail of fewer).
TEST(CpuRowKernels, SeamTwinsOnStepsGiveTheReferenceBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(47);
    struct Case {
        int width, height;
        std::ptrdiff_t pad;
        int step, channel;
    };
    const Case cases[] = {{45, 33, 0, 1, 0}, {61, 40, 13, 1, 0}, {30, 26, 7, 2, 0}, {30, 26, 7, 2, 1}, {33, 20, 0, 2, 1}};
    const int lengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 23, 31, 33, 57, 99, 128, 177, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " pad " << c.pad << " step " << c.step
                                          << " channel " << c.channel);
        const std::ptrdiff_t stride = std::ptrdiff_t(c.width) * c.step + c.pad;
        GuardedPlane a(c.width, c.height, stride, c.step), b(c.width + 3, c.height - 2, stride + 6, c.step);
        for (GuardedPlane* g : {&a, &b})
            for (std::size_t i = 0; i < g->bytes(); ++i) g->data()[i] = static_cast<uint8_t>(rng());
        SourcePlane first = a.plane(), second = b.plane();
        first.data += c.channel;
        second.data += c.channel;
        for (int n : lengths) {
            SCOPED_TRACE(n);
            const Positions pa = positionsForSteps(rng, n, first), pb = positionsForSteps(rng, n, second);
            const Positions both = joined(pa, pb), q = joined(placed(pa, first), placed(pb, second));
            const RunOfSteps r = stepsOf(q, n, wideTapLimit(own(first)), wideTapLimit(own(second)));
            std::vector<uint16_t> weights(n);
            for (int i = 0; i < n; ++i)
                weights[i] = static_cast<uint16_t>(i % 7 == 0 ? kUnitWeight : i % 7 == 1 ? 0 : rng() % (kUnitWeight + 1));
            std::vector<uint8_t> want(n), got(n, 0), plain(n, 0);
            GatherSeamRow_C(first, second, both.taps.data(), both.fractions.data(), weights.data(), want.data(), n);
            GatherSeamSteps_AVX2(own(first), own(second), r.seam, q.fractions.data(), weights.data(), got.data(), n);
            EXPECT_EQ(got, want);
            GatherSeamSteps_C(own(first), own(second), r.seam, q.fractions.data(), weights.data(), plain.data(), n);
            EXPECT_EQ(plain, want);
            // Nothing written past the run.
            std::vector<uint8_t> fenced(n + 8, 0xA5);
            GatherSeamSteps_AVX2(own(first), own(second), r.seam, q.fractions.data(), weights.data(), fenced.data(), n);
            EXPECT_EQ(std::vector<uint8_t>(fenced.begin() + n, fenced.end()), std::vector<uint8_t>(8, 0xA5));
            // Each camera alone on its steps (the rows with gains): its gather's bytes, and
            // nothing past the run either.
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(c);
                const SourcePlane& plane = c == 0 ? first : second;
                const Positions& pc = c == 0 ? pa : pb;
                std::vector<uint8_t> one(n), oneC(n), oneFenced(n + 8, 0xA5);
                GatherBilinearRow_C(plane, pc.taps.data(), pc.fractions.data(), one.data(), n);
                const int16_t* steps = r.steps.data() + std::ptrdiff_t(c) * n;
                const uint16_t* fractions = q.fractions.data() + std::ptrdiff_t(c) * n;
                GatherSteps_AVX2(own(plane), r.seam.origin[c], steps, fractions, oneFenced.data(), n);
                EXPECT_EQ(std::vector<uint8_t>(oneFenced.begin(), oneFenced.begin() + n), one);
                EXPECT_EQ(std::vector<uint8_t>(oneFenced.begin() + n, oneFenced.end()), std::vector<uint8_t>(8, 0xA5));
                GatherSteps_C(own(plane), r.seam.origin[c], steps, fractions, oneC.data(), n);
                EXPECT_EQ(oneC, one);
            }
        }
    }
}

// A camera's chroma planes as the renderer meets them, ending at guard pages, filled with noise:
// I420 with equal strides, I420 with unequal ones, or NV12 (V one byte after U).
enum class ChromaForm { EqualStrides, UnequalStrides, Nv12 };
struct ChromaPlanes {
    std::vector<std::unique_ptr<GuardedPlane>> owned;
    SourcePlane u, v;
    ChromaPlanes(ChromaForm form, int w, int h, std::mt19937& rng) {
        if (form == ChromaForm::Nv12) {
            owned.push_back(std::make_unique<GuardedPlane>(w, h, 2 * w + 3, 2));
            u = owned.back()->plane();
            v = u;
            v.data += 1;
        } else {
            owned.push_back(std::make_unique<GuardedPlane>(w, h, w + 5, 1));
            u = owned.back()->plane();
            owned.push_back(
                std::make_unique<GuardedPlane>(w, h, form == ChromaForm::EqualStrides ? w + 5 : w + 12, 1));
            v = owned.back()->plane();
        }
        for (auto& g : owned)
            for (std::size_t i = 0; i < g->bytes(); ++i) g->data()[i] = static_cast<uint8_t>(rng());
    }
};
constexpr ChromaForm kChromaForms[] = {ChromaForm::EqualStrides, ChromaForm::UnequalStrides, ChromaForm::Nv12};

// Both chroma planes on steps give each plane's seam bytes: I420 with equal strides and NV12,
// both ending at guard pages; planes that take different offsets go plane by plane.
TEST(CpuRowKernels, ChromaSeamsOnStepsGiveEachPlanesBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(53);
    for (ChromaForm form : kChromaForms) {
        SCOPED_TRACE(static_cast<int>(form));
        const ChromaPlanes a(form, 41, 27, rng), b(form, 30, 35, rng);
        const SourcePlane u[2] = {a.u, b.u}, v[2] = {a.v, b.v};
        for (int n : {1, 5, 8, 11, 16, 43, 200}) {
            SCOPED_TRACE(n);
            // The V planes' own bounds (NV12: one byte on) bind the last tap.
            const Positions pa = positionsForSteps(rng, n, v[0]), pb = positionsForSteps(rng, n, v[1]);
            const Positions both = joined(pa, pb);
            // Both planes read the taps in the U plane's layout, as the renderer moves them.
            SourcePlane first[2] = {own(u[0]), own(v[0])}, second[2] = {own(u[1]), own(v[1])};
            first[1].layout = first[0].layout;
            second[1].layout = second[0].layout;
            const Positions q = joined(placed(pa, first[0]), placed(pb, second[0]));
            const RunOfSteps r = stepsOf(q, n, std::min(wideTapLimit(first[0]), wideTapLimit(own(v[0]))),
                                         std::min(wideTapLimit(second[0]), wideTapLimit(own(v[1]))));
            std::vector<uint16_t> weights(n);
            for (auto& w : weights) w = static_cast<uint16_t>(rng() % (kUnitWeight + 1));
            std::vector<uint8_t> wantU(n), wantV(n), gotU(n), gotV(n);
            const SourcePlane plainFirst[2] = {u[0], v[0]}, plainSecond[2] = {u[1], v[1]};
            GatherSeamRowUV_C(plainFirst, plainSecond, both.taps.data(), both.fractions.data(), weights.data(),
                              wantU.data(), wantV.data(), n);
            GatherSeamStepsUV_AVX2(first, second, r.seam, q.fractions.data(), weights.data(), gotU.data(), gotV.data(), n);
            EXPECT_EQ(gotU, wantU);
            EXPECT_EQ(gotV, wantV);
            // The first camera's U and V alone on its steps (the rows with gains).
            GatherBilinearRow_C(u[0], pa.taps.data(), pa.fractions.data(), wantU.data(), n);
            GatherBilinearRow_C(v[0], pa.taps.data(), pa.fractions.data(), wantV.data(), n);
            GatherStepsUV_AVX2(first[0], first[1], r.seam.origin[0], r.steps.data(), q.fractions.data(), gotU.data(),
                               gotV.data(), n);
            EXPECT_EQ(gotU, wantU);
            EXPECT_EQ(gotV, wantV);
        }
    }
}

// A camera's taps become steps only where every step fits 16 bits and every tap lies within
// the wide loads' bound; the bound itself, for the planes the renderer reads.
TEST(CpuRowKernels, TapsBecomeStepsWhereTheyFit) {
    struct Case {
        const char* name;
        std::vector<uint32_t> taps;
        long long limit;
        bool fits;
        std::vector<int16_t> steps;
    };
    const Case cases[] = {
        {"small moves along and across rows", {1000, 1002, 1001, 2921, 2920}, 1 << 20, true, {0, 2, -1, 1920, -1}},
        {"a single tap", {77}, 77, true, {0}},
        {"a step of +32767", {5, 32772}, 1 << 20, true, {0, 32767}},
        {"a step of -32768", {40000, 7232}, 1 << 20, true, {0, -32768}},
        {"a step of +32768", {5, 32773}, 1 << 20, false, {}},
        {"a step of -32769", {40000, 7231}, 1 << 20, false, {}},
        {"the last tap at the bound", {500, 600}, 600, true, {0, 100}},
        {"the last tap past the bound", {500, 601}, 600, false, {}},
        {"the first tap past the bound", {601, 500}, 600, false, {}},
        {"a plane that takes no wide loads", {0, 1}, -1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.taps.size());
        std::vector<int16_t> steps(n, 99);
        EXPECT_EQ(tapSteps(c.taps.data(), n, c.limit, steps.data()), c.fits);
        if (c.fits) {
            EXPECT_EQ(steps, c.steps);
        }
    }

    static const uint8_t byte = 0;
    const Bound bounds[] = {
        // The loads of the last tap read 4 bytes on the last row: they end at its last sample.
        {"planar", ownPlane(&byte, 48, 1, 45, 33), 31 * 48 + 45 - 4},
        {"NV12 (the V byte one on)", ownPlane(&byte, 64, 2, 30, 26), 24 * 64 + 60 - 4 - 1},
        {"two rows", ownPlane(&byte, 8, 1, 8, 2), 4},
        {"one row", ownPlane(&byte, 8, 1, 8, 1), -1},
        {"packed taps", SourcePlane{&byte, 48, 1, 45, 33}, -1},
        {"rows bottom up", ownPlane(&byte, -48, 1, 45, 33), -1},
        {"2 GiB of rows", ownPlane(&byte, 65536, 1, 65535, 32768), -1},
        {"three samples a step", ownPlane(&byte, 99, 3, 33, 10), -1},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(wideTapLimit(b.plane), b.limit);
    }
}

// A band's Seam runs get steps where both cameras' taps fit, and lose them when remade with
// other bounds; other runs never get any.
TEST(CpuRowKernels, BandsKeepStepsForTheSeamsThatFit) {
    PlaneBand band;
    auto add = [&](RunKind kind, uint8_t c0, uint8_t c1, std::vector<uint32_t> taps) {
        cpu::Run run;
        run.kind = kind;
        run.camera = c0;
        run.camera2 = c1;
        run.count = static_cast<uint16_t>(kind == RunKind::Seam ? taps.size() / 2 : taps.size());
        run.first = static_cast<uint32_t>(band.taps.size());
        band.taps.insert(band.taps.end(), taps.begin(), taps.end());
        band.fractions.resize(band.taps.size());
        band.runs.push_back(run);
    };
    add(RunKind::Seam, 0, 1, {100, 101, 103, 5000, 4998, 4996});    // fits
    add(RunKind::Copy, 0, 0, {10, 11, 12});                           // not a seam
    add(RunKind::Seam, 1, 2, {10, 11, 20, 21});                       // camera 2 takes no wide loads
    add(RunKind::Seam, 0, 1, {0, 40000, 7, 8});                       // a step too long
    add(RunKind::Seam, 1, 0, {9000, 8999, 300, 301});                 // fits
    const std::vector<long long> limits = {1 << 20, 1 << 20, -1};
    buildSeamSteps(band, limits);
    ASSERT_EQ(band.runSteps.size(), band.runs.size());
    const bool made[] = {true, false, false, false, true};
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(band.runSteps[r].at != kNoSteps, made[r]);
    }
    const RunSteps& a = band.runSteps[0];
    EXPECT_EQ(a.origin[0], 100u);
    EXPECT_EQ(a.origin[1], 5000u);
    EXPECT_EQ(std::vector<int16_t>(band.steps.begin() + a.at, band.steps.begin() + a.at + 6),
              (std::vector<int16_t>{0, 1, 2, 0, -2, -2}));
    const RunSteps& e = band.runSteps[4];
    EXPECT_EQ(e.origin[0], 9000u);
    EXPECT_EQ(e.origin[1], 300u);
    EXPECT_EQ(std::vector<int16_t>(band.steps.begin() + e.at, band.steps.begin() + e.at + 4),
              (std::vector<int16_t>{0, -1, 0, 1}));
    EXPECT_EQ(band.steps.size(), 10u);  // only the runs that fit keep their steps

    // Camera 0's planes now end before its taps: none of its seams keep steps.
    buildSeamSteps(band, {50, 1 << 20, 1 << 20});
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(!band.runSteps.empty() && band.runSteps[r].at != kNoSteps, r == 2);
    }
    buildSeamSteps(band, {-1, -1, -1});
    EXPECT_TRUE(band.runSteps.empty());
    EXPECT_TRUE(band.steps.empty());
}

// n positions along a path through the plane as a camera's are read (one sample on or none
// across, a row up or down now and then), every group of eight within a window; the path
// starts at a random place, or (`corner`) ends at the plane's last bilinear tap, so that the
// last window's rows end at the plane's last byte.
Positions windowedPath(std::mt19937& rng, int n, const SourcePlane& plane, bool corner) {
    const int lastX = plane.width - 2, lastY = plane.height - 2;
    std::vector<int> xs(n), ys(n);
    int x = static_cast<int>(rng() % static_cast<unsigned>(lastX + 1));
    int y = static_cast<int>(rng() % static_cast<unsigned>(lastY + 1));
    // A group's rows move one way, at most twice (three rows), and it moves across at most six
    // samples (13 bytes of NV12).
    int direction = 1, moves = 0, across = 0;
    for (int i = 0; i < n; ++i) {
        if (i % 8 != 0) {
            if (across < 6 && rng() % 4 != 0) {
                x = std::clamp(x + 1, 0, lastX);
                ++across;
            }
            if (moves < 2 && rng() % 4 == 0) {
                y = std::clamp(y + direction, 0, lastY);
                ++moves;
            }
        } else {
            if (i > 0) y = std::clamp(y + static_cast<int>(rng() % 3) - 1, 0, lastY);
            direction = rng() % 2 ? 1 : -1;
            moves = across = 0;
        }
        xs[i] = x;
        ys[i] = y;
    }
    if (corner) {
        // The same path moved so that its last sample is the corner (clamped into the plane).
        const int sx = lastX - xs[n - 1], sy = lastY - ys[n - 1];
        for (int i = 0; i < n; ++i) {
            xs[i] = std::clamp(xs[i] + sx, 0, lastX);
            ys[i] = std::clamp(ys[i] + sy, 0, lastY);
        }
    }
    Positions p;
    for (int i = 0; i < n; ++i) {
        p.taps.push_back(packTap(static_cast<uint32_t>(xs[i]), static_cast<uint32_t>(ys[i])));
        p.fractions.push_back(static_cast<uint16_t>(rng() & 0xFFFF));
    }
    return p;
}

// A camera's windows as the renderer makes them (asserting that they are made).
std::vector<TapWindow> windowsOf(const Positions& placedTaps, const SourcePlane& plane, long long limit) {
    const int n = static_cast<int>(placedTaps.taps.size());
    std::vector<TapWindow> w(static_cast<std::size_t>(windowCount(n)));
    EXPECT_TRUE(tapWindows(placedTaps.taps.data(), n, own(plane).layout, limit, w.data()));
    return w;
}

// The gathers on windows give the bytes of the gathers on taps, on planes that end at a guard
// page (a window's rows end at the plane's last byte where the path ends in the corner),
// planar and both bytes of NV12, for runs of every length up to 200; nothing is written past
// the run.
TEST(CpuRowKernels, GathersOnWindowsGiveTheReferenceBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(59);
    struct Case {
        int width, height;
        std::ptrdiff_t pad;
        int step, channel;
    };
    const Case cases[] = {{45, 33, 0, 1, 0}, {61, 40, 13, 1, 0}, {16, 9, 0, 1, 0}, {30, 26, 7, 2, 0},
                          {30, 26, 7, 2, 1}, {33, 20, 0, 2, 1}};
    const int lengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 57, 128, 177, 200};
    bool spans[3] = {};  // windows whose samples start in one, two and three rows: each is drawn its own way
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " pad " << c.pad << " step " << c.step
                                          << " channel " << c.channel);
        const std::ptrdiff_t stride = std::ptrdiff_t(c.width) * c.step + c.pad;
        GuardedPlane g(c.width, c.height, stride, c.step);
        for (std::size_t i = 0; i < g.bytes(); ++i) g.data()[i] = static_cast<uint8_t>(rng());
        SourcePlane plane = g.plane();
        plane.data += c.channel;
        const long long limit = windowTapLimit(own(plane));
        ASSERT_GE(limit, 0);
        for (int n : lengths) {
            for (bool corner : {false, true}) {
                SCOPED_TRACE(::testing::Message() << n << (corner ? " to the corner" : ""));
                const Positions p = windowedPath(rng, n, plane, corner);
                const std::vector<TapWindow> w = windowsOf(placed(p, plane), plane, limit);
                for (const TapWindow& x : w) spans[windowRow(*std::max_element(x.code, x.code + 8))] = true;
                if (corner && c.channel == 0) {  // the plane's last possible window
                    EXPECT_EQ(w.back().base, static_cast<uint32_t>(limit));
                }
                std::vector<uint8_t> want(n), plain(n), fenced(n + 8, 0xA5);
                GatherBilinearRow_C(plane, p.taps.data(), p.fractions.data(), want.data(), n);
                GatherWindows_AVX2(own(plane), w.data(), p.fractions.data(), fenced.data(), n);
                EXPECT_EQ(std::vector<uint8_t>(fenced.begin(), fenced.begin() + n), want);
                EXPECT_EQ(std::vector<uint8_t>(fenced.begin() + n, fenced.end()), std::vector<uint8_t>(8, 0xA5));
                GatherWindows_C(own(plane), w.data(), p.fractions.data(), plain.data(), n);
                EXPECT_EQ(plain, want);
            }
        }
    }
    EXPECT_TRUE(spans[0] && spans[1] && spans[2]);
}

// Both chroma planes on windows give each plane's bytes: I420 with equal strides and NV12,
// ending at guard pages; planes that take different offsets go plane by plane.
TEST(CpuRowKernels, ChromaGathersOnWindowsGiveEachPlanesBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(61);
    for (ChromaForm form : kChromaForms) {
        SCOPED_TRACE(static_cast<int>(form));
        const ChromaPlanes planes(form, 41, 27, rng);
        const SourcePlane& u = planes.u;
        const SourcePlane& v = planes.v;
        // Both planes read the taps in the U plane's layout, as the renderer moves them; the V
        // planes' own bounds (NV12: one byte on) bind the last window.
        SourcePlane ou = own(u), ov = own(v);
        ov.layout = ou.layout;
        const long long limit = std::min(windowTapLimit(ou), windowTapLimit(own(v)));
        for (int n : {1, 5, 8, 11, 16, 43, 200}) {
            for (bool corner : {false, true}) {
                SCOPED_TRACE(::testing::Message() << n << (corner ? " to the corner" : ""));
                const Positions p = windowedPath(rng, n, v, corner);
                const Positions q = placed(p, ou);
                std::vector<TapWindow> windows(static_cast<std::size_t>(windowCount(n)));
                ASSERT_TRUE(tapWindows(q.taps.data(), n, ou.layout, limit, windows.data()));
                std::vector<uint8_t> wantU(n), wantV(n), gotU(n), gotV(n);
                GatherBilinearRow_C(u, p.taps.data(), p.fractions.data(), wantU.data(), n);
                GatherBilinearRow_C(v, p.taps.data(), p.fractions.data(), wantV.data(), n);
                GatherWindowsUV_AVX2(ou, ov, windows.data(), q.fractions.data(), gotU.data(), gotV.data(), n);
                EXPECT_EQ(gotU, wantU);
                EXPECT_EQ(gotV, wantV);
            }
        }
    }
}

// Eight taps become a window only when they lie in at most three neighbouring rows and within
// a window's width; near the plane's end the window starts higher or further left; every
// window names the taps it was made from. The bound itself, for the planes the renderer reads.
TEST(CpuRowKernels, TapsBecomeWindowsWhereTheyFit) {
    const TapLayout planar{100, 1}, nv12{100, 2};
    auto at = [](const TapLayout& l, std::vector<std::pair<uint32_t, uint32_t>> xy) {
        std::vector<uint32_t> taps;
        for (auto [x, y] : xy) taps.push_back(placeTap(x, y, l));
        return taps;
    };
    struct Case {
        const char* name;
        TapLayout layout;
        std::vector<uint32_t> taps;
        long long limit;
        bool fits;
        uint32_t firstBase;  // where it fits
    };
    const long long roomy = 1 << 20;
    const Case cases[] = {
        {"one row", planar, at(planar, {{10, 5}, {11, 5}, {12, 5}, {13, 5}}), roomy, true, 510},
        {"three rows", planar, at(planar, {{10, 5}, {11, 6}, {12, 7}, {12, 6}, {13, 5}}), roomy, true, 510},
        {"four rows", planar, at(planar, {{10, 5}, {11, 6}, {12, 7}, {12, 8}}), roomy, false, 0},
        {"14 bytes wide", planar, at(planar, {{20, 3}, {34, 3}}), roomy, true, 320},
        {"15 bytes wide", planar, at(planar, {{20, 3}, {35, 3}}), roomy, false, 0},
        {"NV12, 13 bytes wide", nv12, at(nv12, {{10, 3}, {16, 4}}), roomy, true, 320},
        {"NV12, 14 bytes wide", nv12, at(nv12, {{10, 3}, {17, 3}}), roomy, false, 0},
        {"a run of 12 in two windows", planar,
         at(planar, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {40, 9}, {41, 9}, {42, 9}, {43, 8}}),
         roomy, true, 0},
        {"the second window too wide", planar, at(planar, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0},
                                                            {7, 0}, {40, 9}, {60, 9}}),
         roomy, false, 0},
        // A plane of 90 x 10 whose windows may start up to 674 (windowTapLimit): taps on its
        // last bilinear row take a window two rows up, and at its end one further left too.
        {"the last row", planar, at(planar, {{10, 8}, {11, 8}}), 674, true, 610},
        {"the last row's end", planar, at(planar, {{86, 8}, {88, 8}}), 674, true, 674},
        {"nowhere to start", planar, at(planar, {{86, 8}, {88, 8}}), 673, false, 0},
        {"a plane that takes no windows", planar, at(planar, {{1, 1}}), -1, false, 0},
        {"rows bottom up", TapLayout{-100, 1}, {0u, 1u}, roomy, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.taps.size());
        std::vector<TapWindow> w(static_cast<std::size_t>(windowCount(n)));
        ASSERT_EQ(tapWindows(c.taps.data(), n, c.layout, c.limit, w.data()), c.fits);
        if (!c.fits) continue;
        EXPECT_EQ(w[0].base, c.firstBase);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(windowTap(w[std::size_t(i / 8)], i % 8, c.layout.stride), c.taps[std::size_t(i)]) << i;
            EXPECT_LE(static_cast<long long>(w[std::size_t(i / 8)].base), c.limit);
        }
    }

    static const uint8_t byte = 0;
    const Bound bounds[] = {
        // The window's last row ends at the last row's last sample.
        {"planar", ownPlane(&byte, 48, 1, 45, 33), 29 * 48 + 45 - 16},
        {"NV12 (the V byte one on)", ownPlane(&byte, 64, 2, 30, 26), 22 * 64 + 60 - 16 - 1},
        {"four rows", ownPlane(&byte, 16, 1, 16, 4), 0},
        {"three rows", ownPlane(&byte, 16, 1, 16, 3), -1},
        {"rows narrower than a window", ownPlane(&byte, 48, 1, 15, 33), -1},
        {"packed taps", SourcePlane{&byte, 48, 1, 45, 33}, -1},
        {"rows bottom up", ownPlane(&byte, -48, 1, 45, 33), -1},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(windowTapLimit(b.plane), b.limit);
    }
}

// A band's Copy and Seam runs get windows where every camera's taps fit (and then no steps),
// and lose them when remade with other bounds; other runs never get any.
TEST(CpuRowKernels, BandsKeepWindowsForTheRunsThatFit) {
    const TapLayout l{100, 1};
    PlaneBand band;
    auto add = [&](RunKind kind, uint8_t c0, uint8_t c1, std::vector<std::pair<uint32_t, uint32_t>> xy) {
        cpu::Run run;
        run.kind = kind;
        run.camera = c0;
        run.camera2 = c1;
        run.count = static_cast<uint16_t>(kind == RunKind::Seam || kind == RunKind::Pair ? xy.size() / 2 : xy.size());
        run.first = static_cast<uint32_t>(band.taps.size());
        for (auto [x, y] : xy) band.taps.push_back(placeTap(x, y, l));
        band.fractions.resize(band.taps.size());
        band.runs.push_back(run);
    };
    add(RunKind::Seam, 0, 1, {{5, 5}, {6, 5}, {7, 6}, {50, 9}, {49, 9}, {48, 9}});  // fits
    add(RunKind::Copy, 1, 1, {{3, 1}, {4, 1}, {5, 1}});                            // fits
    add(RunKind::Weighted, 0, 0, {{3, 1}, {4, 1}});                                // weighted: none
    add(RunKind::Pair, 0, 1, {{3, 1}, {4, 1}, {3, 1}, {4, 1}});                    // pair: none
    add(RunKind::Seam, 1, 2, {{10, 1}, {11, 1}, {20, 2}, {21, 2}});                // camera 2 takes none
    add(RunKind::Seam, 0, 1, {{0, 0}, {30, 0}, {7, 8}, {8, 8}});                   // too wide
    add(RunKind::Copy, 0, 0, {{60, 20}, {61, 21}, {62, 22}});                      // fits
    const std::vector<TapLayout> layouts(3, l);
    buildRunWindows(band, layouts, {1 << 20, 1 << 20, -1});
    ASSERT_EQ(band.runWindows.size(), band.runs.size());
    const bool made[] = {true, true, false, false, false, false, true};
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        SCOPED_TRACE(r);
        const TapWindow* w = runWindowsOf(band, static_cast<uint32_t>(r));
        ASSERT_EQ(w != nullptr, made[r]);
        if (w == nullptr) continue;
        const cpu::Run& run = band.runs[r];
        const int cameras = run.kind == RunKind::Seam ? 2 : 1;
        for (int c = 0; c < cameras; ++c)
            for (int i = 0; i < run.count; ++i)
                EXPECT_EQ(windowTap(w[c * windowCount(run.count) + i / 8], i % 8, l.stride),
                          band.taps[run.first + std::size_t(c * run.count + i)]);
    }
    EXPECT_EQ(band.windows.size(), 4u);  // only the runs that fit keep their windows
    // Steps then go only to the seams without windows.
    buildSeamSteps(band, {1 << 20, 1 << 20, 1 << 20});
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(runStepsOf(band, static_cast<uint32_t>(r)) != nullptr, r == 4 || r == 5);
    }

    // Camera 1's planes now end before its taps: its runs keep none.
    buildRunWindows(band, layouts, {1 << 20, 50, 1 << 20});
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(runWindowsOf(band, static_cast<uint32_t>(r)) != nullptr, r == 6);
    }
    buildRunWindows(band, layouts, {-1, -1, -1});
    EXPECT_TRUE(band.runWindows.empty());
    EXPECT_TRUE(band.windows.empty());
}

// A row's runs read the weights of the run above them when theirs are the same, and only
// then: the same kind, place and length, every weight equal (a pair's second camera's too).
TEST(CpuRowKernels, RowsReadTheWeightsAboveThemWhenTheyAreTheSame) {
    using W = std::vector<uint16_t>;
    struct Row {
        RunKind kind;
        uint16_t x;
        W weights;  // a Pair's two cameras' one after the other
    };
    const std::vector<Row> above = {{RunKind::Seam, 0, {100, 200, 300}},
                                    {RunKind::Copy, 3, {}},
                                    {RunKind::Pair, 5, {1, 2, 3, 4}},
                                    {RunKind::Weighted, 7, {9, 9}},
                                    {RunKind::Seam, 9, {5, 6}}};
    struct Case {
        const char* name;
        std::vector<Row> row;
        std::vector<bool> shared;  // per run with weights
    };
    const std::vector<Case> cases = {
        {"the same", above, {true, true, true, true}},
        {"last weight differs", {{RunKind::Seam, 0, {100, 200, 301}}, above[1], above[2], above[3], above[4]},
         {false, true, true, true}},
        {"second camera differs", {above[0], above[1], {RunKind::Pair, 5, {1, 2, 3, 5}}, above[3], above[4]},
         {true, false, true, true}},
        {"shorter", {{RunKind::Seam, 0, {100, 200}}, {RunKind::Copy, 2, {}}, above[2], above[3], above[4]},
         {false, true, true, true}},
        {"another kind", {{RunKind::Weighted, 0, {100, 200, 300}}, above[1], above[2], above[3], above[4]},
         {false, true, true, true}},
        {"moved", {{RunKind::Black, 0, {}}, {RunKind::Seam, 1, {100, 200, 300}}, {RunKind::Pair, 4, {1, 2, 3, 4}},
                   {RunKind::Weighted, 6, {9, 9}}, {RunKind::Seam, 9, {5, 6}}},
         {false, false, false, true}},
        {"fewer runs", {{RunKind::Seam, 0, {100, 200, 300}}, {RunKind::Black, 3, {0, 0, 0, 0, 0, 0, 0, 0}}},
         {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneBand band;
        band.rowRuns.push_back(0);
        auto push = [&](const std::vector<Row>& rows) {
            for (const Row& r : rows) {
                cpu::Run run;
                run.kind = r.kind;
                run.x = r.x;
                const bool pair = r.kind == RunKind::Pair;
                run.count = static_cast<uint16_t>(r.kind == RunKind::Copy || r.kind == RunKind::Black
                                                      ? 2 : (pair ? r.weights.size() / 2 : r.weights.size()));
                run.weights = static_cast<uint32_t>(band.weights.size());
                if (r.kind != RunKind::Black) band.weights.insert(band.weights.end(), r.weights.begin(), r.weights.end());
                band.runs.push_back(run);
            }
            band.rowRuns.push_back(static_cast<uint32_t>(band.runs.size()));
            shareWeightsWithRowAbove(band);
        };
        push(above);
        const W first = band.weights;
        ASSERT_EQ(first.size(), 11u);  // the band's first row keeps its own
        push(c.row);
        std::size_t own = 0, k = 0;
        for (std::size_t r = 0; r < c.row.size(); ++r) {
            const cpu::Run& run = band.runs[above.size() + r];
            if (run.kind == RunKind::Black || run.kind == RunKind::Copy) continue;
            SCOPED_TRACE(r);
            ASSERT_LT(k, c.shared.size());
            const W& want = c.row[r].weights;
            EXPECT_EQ(W(band.weights.begin() + run.weights, band.weights.begin() + run.weights + long(want.size())), want);
            EXPECT_EQ(run.weights < first.size(), bool(c.shared[k]));
            if (!c.shared[k]) own += want.size();
            ++k;
        }
        EXPECT_EQ(k, c.shared.size());
        EXPECT_EQ(band.weights.size(), first.size() + own);  // the shared ones take no room
        EXPECT_EQ(W(band.weights.begin(), band.weights.begin() + long(first.size())), first);
    }
}

// The plane's far corner: positions on the last rows and columns read nothing past it, with
// either filter, in either form.
TEST(CpuRowKernels, ReadsAtThePlanesEndStayInside) {
    for (int step : {1, 2}) {
        SCOPED_TRACE(step);
        GuardedPlane g(16, 12, 16 * step, step);
        std::memset(g.data(), 77, g.bytes());
        Positions p;
        for (MapFilter filter : {MapFilter::Bilinear, MapFilter::Bicubic}) {
            p = {};
            for (double u : {0.9, 0.97, 1.0, 1.5})
                for (double v : {0.9, 0.97, 1.0, 2.0}) {
                    uint32_t tap;
                    uint16_t fraction;
                    samplePosition(u, v, 16, 12, filter, tap, fraction);
                    p.taps.push_back(tap);
                    p.fractions.push_back(fraction);
                }
            const int n = static_cast<int>(p.taps.size());
            std::vector<uint8_t> out(n);
            SourcePlane plane = g.plane();
            if (step == 2) plane.data += 1;  // the V bytes end the plane
            const Positions q = placed(p, plane);
            for (bool offsets : {false, true}) {
                SCOPED_TRACE(offsets ? "taps as offsets" : "packed taps");
                const SourcePlane from = offsets ? own(plane) : plane;
                const Positions& taps = offsets ? q : p;
                if (filter == MapFilter::Bicubic) {
                    GatherBicubicRow_C(from, taps.taps.data(), taps.fractions.data(), out.data(), n);
                } else {
                    GatherBilinearRow_C(from, taps.taps.data(), taps.fractions.data(), out.data(), n);
                    if (avx2Available())
                        GatherBilinearRow_AVX2(from, taps.taps.data(), taps.fractions.data(), out.data(), n);
                }
                for (uint8_t b : out) EXPECT_EQ(b, 77);
            }
        }
    }
}

// Both filters reproduce a linear ramp exactly (to rounding) between its samples.
TEST(CpuRowKernels, FiltersReproduceARamp) {
    constexpr int kW = 40, kH = 30;
    std::vector<uint8_t> bytes(std::size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) bytes[std::size_t(y) * kW + x] = static_cast<uint8_t>(3 * x + 2 * y + 10);
    const SourcePlane plane{bytes.data(), kW, 1, kW, kH};
    for (MapFilter filter : {MapFilter::Bilinear, MapFilter::Bicubic}) {
        SCOPED_TRACE(static_cast<int>(filter));
        for (double sx : {5.0, 5.25, 17.5, 30.875})
            for (double sy : {4.0, 9.75, 20.5}) {
                uint32_t tap;
                uint16_t fraction;
                samplePosition((sx + 0.5) / kW, (sy + 0.5) / kH, kW, kH, filter, tap, fraction);
                const GatherRowFn gather = filter == MapFilter::Bicubic ? GatherBicubicRow_C : GatherBilinearRow_C;
                uint8_t got = 0, direct = 0;
                gather(plane, &tap, &fraction, &got, 1);
                EXPECT_NEAR(got, 3 * sx + 2 * sy + 10, 0.51) << sx << ", " << sy;
                const uint32_t offset = placeTap(tapX(tap), tapY(tap), own(plane).layout);
                gather(own(plane), &offset, &fraction, &direct, 1);
                EXPECT_EQ(direct, got) << sx << ", " << sy;
            }
    }
}

// A tap names the same sample in every layout it is moved through, and a layout is refused
// where two samples would share a tap or an offset would not fit 32 bits.
TEST(CpuRowKernels, TapsNameTheSameSampleInEveryLayout) {
    struct Case {
        const char* name;
        TapLayout layout;
        int32_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {"packed, the largest frame", kPackedTaps, 65535, 65535, true},
        {"tight rows", {1920, 1}, 1920, 1080, true},
        {"padded rows", {2048, 1}, 1921, 1081, true},
        {"NV12 chroma", {1024, 2}, 512, 270, true},
        {"bottom-up rows", {-1920, 1}, 1920, 1080, true},
        {"bottom-up NV12", {-964, 2}, 481, 9, true},
        {"rows just under 4 GiB", {65536, 1}, 65535, 65536, true},
        {"a stride of 70001", {70001, 1}, 333, 17, true},
        {"rows shorter than the width", {100, 1}, 101, 8, false},
        {"NV12 rows shorter than their pairs", {100, 2}, 51, 8, false},
        {"beyond 32 bits", {70000, 1}, 65535, 65535, false},
        {"bottom-up beyond 31 bits", {-65536, 1}, 65535, 32769, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tapsFit(c.layout, c.width, c.height), c.fits);
        if (!c.fits) continue;
        const uint32_t xs[] = {0, 1, static_cast<uint32_t>(c.width / 2), static_cast<uint32_t>(c.width - 1)};
        const uint32_t ys[] = {0, 1, static_cast<uint32_t>(c.height / 3), static_cast<uint32_t>(c.height - 1)};
        for (uint32_t x : xs)
            for (uint32_t y : ys) {
                const uint32_t tap = placeTap(x, y, c.layout);
                uint32_t gotX = 0, gotY = 0;
                tapPosition(tap, c.layout, gotX, gotY);
                EXPECT_EQ(gotX, x);
                EXPECT_EQ(gotY, y);
                EXPECT_EQ(tapOffset(tap, c.layout), std::ptrdiff_t(y) * c.layout.stride + std::ptrdiff_t(x) * c.layout.step);
            }
    }
    EXPECT_EQ(placeTap(7, 9, kPackedTaps), packTap(7, 9));  // how the maps are built
}

TEST(CpuRowKernels, PositionsAreClampedSoEveryTapIsInside) {
    struct Case {
        double u, v;
        MapFilter filter;
        uint32_t x, y, fx, fy;
    };
    // A 20 x 10 plane: sample centres at (i + 0.5) / size.
    const Case cases[] = {
        {10.75 / 20, 3.5 / 10, MapFilter::Bilinear, 10, 3, 64, 0},  // inside: 10.25, 3.0
        {0.0, 0.0, MapFilter::Bilinear, 0, 0, 0, 0},                 // before the first centre
        {1.0, 1.0, MapFilter::Bilinear, 18, 8, 255, 255},            // at the last centre, just short
        {-3.0, NAN, MapFilter::Bilinear, 0, 0, 0, 0},                // far outside, not a number
        {0.0, 0.0, MapFilter::Bicubic, 1, 1, 0, 0},                  // one tap before stays inside
        {1.0, 1.0, MapFilter::Bicubic, 17, 7, 255, 255},             // two taps after stay inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.u << ", " << c.v << " filter " << static_cast<int>(c.filter));
        uint32_t tap;
        uint16_t fraction;
        samplePosition(c.u, c.v, 20, 10, c.filter, tap, fraction);
        EXPECT_EQ(tapX(tap), c.x);
        EXPECT_EQ(tapY(tap), c.y);
        EXPECT_EQ(fraction & 0xFFu, c.fx);
        EXPECT_EQ(fraction >> 8u, c.fy);
    }
}

TEST(CpuRowKernels, BlendTwinsGiveTheReferenceBytes) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(5);
    for (int n : {1, 5, 8, 15, 16, 63, 130}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> s0(n), s1(n), want(n), got(n);
        std::vector<uint16_t> w0(n), w1(n);
        for (int i = 0; i < n; ++i) {
            s0[i] = static_cast<uint8_t>(rng());
            s1[i] = static_cast<uint8_t>(rng());
            // weights up to 4 (a camera drawn twice over) and exact halves and wholes
            w0[i] = static_cast<uint16_t>(i % 5 == 0 ? kUnitWeight : rng() % 65536);
            w1[i] = static_cast<uint16_t>(i % 5 == 0 ? 0 : rng() % (kUnitWeight + 1));
        }
        for (int base : {16, 128}) {
            BlendOneRow_C(s0.data(), w0.data(), base, want.data(), n);
            BlendOneRow_AVX2(s0.data(), w0.data(), base, got.data(), n);
            EXPECT_EQ(got, want);
            BlendPairRow_C(s0.data(), s1.data(), w0.data(), w1.data(), base, want.data(), n);
            BlendPairRow_AVX2(s0.data(), s1.data(), w0.data(), w1.data(), base, got.data(), n);
            EXPECT_EQ(got, want);
        }
    }
}

// Weights that add up to one give back a flat colour exactly; half a weight halves the
// distance from black (Y 16, chroma 128).
TEST(CpuRowKernels, BlendsKeepFlatColourAndDarkenPartialWeights) {
    const uint8_t s[2] = {200, 200};
    const uint16_t half[2] = {kUnitWeight / 2, kUnitWeight / 2};
    const uint16_t third[2] = {5461, kUnitWeight - 5461};
    uint8_t out[2];
    BlendPairRow_C(s, s, third, third + 1, 16, out, 1);
    EXPECT_EQ(out[0], 200);
    BlendOneRow_C(s, half, 16, out, 1);
    EXPECT_EQ(out[0], 108);
    BlendOneRow_C(s, half, 128, out, 1);
    EXPECT_EQ(out[0], 164);
}

TEST(CpuRowKernels, LogoAndRgbaRows) {
    const uint8_t valueAlpha[6] = {235, 0, 235, 255, 200, 128};
    uint8_t dst[3] = {16, 16, 16};
    BlendLogoRow_C(valueAlpha, dst, 3);
    EXPECT_EQ(dst[0], 16);
    EXPECT_EQ(dst[1], 235);
    EXPECT_EQ(dst[2], (200 * 128 + 16 * 127 + 127) / 255);

    // The camera program's matrix on its own terms, for black, white and a colour.
    const uint8_t grey[2] = {128, 128};
    const uint8_t y[2] = {16, 235};
    uint8_t rgba[16];
    YuvToRgbaRow_C(y, grey, grey, grey, grey, rgba, 2);
    const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(rgba, black, 4), 0);
    EXPECT_EQ(std::memcmp(rgba + 4, white, 4), 0);
    const uint8_t y1 = 120, u1 = 100, v1 = 150;
    YuvToRgbaRow_C(&y1, &u1, &u1, &v1, &v1, rgba, 1);
    const double Y = 1.164 * (120 / 255.0 - 0.062745098), U = 100 / 255.0 - 0.501960784, V = 150 / 255.0 - 0.501960784;
    EXPECT_NEAR(rgba[0], std::lround((Y + 1.596 * V) * 255), 1);
    EXPECT_NEAR(rgba[1], std::lround((Y - 0.813 * V - 0.391 * U) * 255), 1);
    EXPECT_NEAR(rgba[2], std::lround((Y + 2.018 * U) * 255), 1);
    EXPECT_EQ(rgba[3], 255);

    // Chroma between its samples: each pixel a quarter of a sample from the nearer one, in
    // both directions (blue shows U alone at Y 16).
    const uint8_t dark[4] = {16, 16, 16, 16};
    const uint8_t uNear[2] = {140, 220}, uFar[2] = {180, 100};
    YuvToRgbaRow_C(dark, uNear, uFar, grey, grey, rgba, 4);
    const double across[4] = {140, 0.75 * 140 + 0.25 * 220, 0.75 * 220 + 0.25 * 140, 220};
    const double down[4] = {180, 0.75 * 180 + 0.25 * 100, 0.75 * 100 + 0.25 * 180, 100};
    for (int i = 0; i < 4; ++i) {
        const double u = 0.75 * across[i] + 0.25 * down[i];
        EXPECT_NEAR(rgba[4 * i + 2], 2.018 * (u - 128.0), 1.5) << i;
    }
}

}  // namespace
}  // namespace vellara::cpu

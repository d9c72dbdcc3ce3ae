// The AVX2 twins: eight samples a step, each sample's top and bottom pair of taps as one
// 32-bit load each instead of four byte loads, at addresses read straight from the maps
// (or, for seams, summed from their 16-bit steps), or for runs on windows picked with byte
// shuffles from one load per window row; weighted in 32-bit lanes; blends likewise. Each
// gives the bytes of its C reference; compiled with AVX2 enabled for this file only and
// called only after the processor check of rowKernels().
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/cpu/row_kernels.h"

namespace vellara::cpu {

namespace {

// Eight 32-bit lanes of 0..255 into eight bytes at dst.
inline void storeBytes8(__m256i v, uint8_t* dst) {
    const __m256i packed16 = _mm256_packus_epi32(v, v);           // lanes 0-3 | 4-7, twice each
    const __m256i packed8 = _mm256_packus_epi16(packed16, packed16);
    const __m256i ordered = _mm256_permutevar8x32_epi32(packed8, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(ordered));
}

inline __m256i loadWeights8(const uint16_t* w) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
}
inline __m256i loadBytes8(const uint8_t* s) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
}
// The four bytes at p + offset, unaligned.
inline int at(const uint8_t* p, std::ptrdiff_t offset) {
    int v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

}  // namespace

namespace {

// Eight samples' top and bottom tap pairs, each pair in the two 16-bit halves of a 32-bit
// lane, weighted by their fractions: eight 32-bit lanes of 0..255.
inline __m256i weighPairs(__m256i t, __m256i b, const uint16_t* fractions) {
    const __m256i f = loadWeights8(fractions);
    const __m256i fx = _mm256_and_si256(f, _mm256_set1_epi32(0xFF)), fy = _mm256_srli_epi32(f, 8);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), fx), _mm256_slli_epi32(fx, 16));
    t = _mm256_madd_epi16(t, wx);
    b = _mm256_madd_epi16(b, wx);
    const __m256i v = _mm256_add_epi32(_mm256_slli_epi32(t, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b, t), fy));
    return _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32768)), 16);
}

// The constants of one source plane for eight-sample bilinear gathers; usable when the taps
// are byte offsets into this plane (its own layout).
struct Gather8 {
    bool usable = false;
    __m256i limit, pairs;
    int shift = 0;
    const uint8_t* top = nullptr;
    const uint8_t* below = nullptr;

    explicit Gather8(const SourcePlane& src) {
        // Top-down planes whose offsets are positive 32-bit numbers; samples whose taps lie
        // beyond the limit could load past the plane's end, and go the C way.
        const long long highest = wideTapLimit(src);
        if (highest < 0) return;
        usable = true;
        limit = _mm256_set1_epi32(static_cast<int>(highest));
        // The two taps of a row into the 16-bit halves of each lane: bytes 0 and 1, or 0 and 2.
        pairs = src.step == 1
            ? _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                               0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1)
            : _mm256_setr_epi8(0, -1, 2, -1, 4, -1, 6, -1, 8, -1, 10, -1, 12, -1, 14, -1,
                               0, -1, 2, -1, 4, -1, 6, -1, 8, -1, 10, -1, 12, -1, 14, -1);
        top = src.data;
        below = src.data + src.stride;
    }

    // Whether the wide loads of eight taps stay inside the plane.
    bool fits(const uint32_t* taps) const {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps));
        return _mm256_movemask_epi8(_mm256_cmpgt_epi32(t, limit)) == 0;
    }
    // The four bytes at each tap, and a row below: the offsets go straight from the map into
    // the loads' addresses. Plain loads measure faster here than the hardware gather.
    // The offsets are the map's taps, or eight worked out from steps.
    template <class Offset>
    void fetch(const Offset* o, __m256i& t, __m256i& b) const {
        __m128i t0 = _mm_cvtsi32_si128(at(top, o[0])), t1 = _mm_cvtsi32_si128(at(top, o[4]));
        __m128i b0 = _mm_cvtsi32_si128(at(below, o[0])), b1 = _mm_cvtsi32_si128(at(below, o[4]));
        t0 = _mm_insert_epi32(t0, at(top, o[1]), 1);
        t1 = _mm_insert_epi32(t1, at(top, o[5]), 1);
        b0 = _mm_insert_epi32(b0, at(below, o[1]), 1);
        b1 = _mm_insert_epi32(b1, at(below, o[5]), 1);
        t0 = _mm_insert_epi32(t0, at(top, o[2]), 2);
        t1 = _mm_insert_epi32(t1, at(top, o[6]), 2);
        b0 = _mm_insert_epi32(b0, at(below, o[2]), 2);
        b1 = _mm_insert_epi32(b1, at(below, o[6]), 2);
        t0 = _mm_insert_epi32(t0, at(top, o[3]), 3);
        t1 = _mm_insert_epi32(t1, at(top, o[7]), 3);
        b0 = _mm_insert_epi32(b0, at(below, o[3]), 3);
        b1 = _mm_insert_epi32(b1, at(below, o[7]), 3);
        t = _mm256_inserti128_si256(_mm256_castsi128_si256(t0), t1, 1);
        b = _mm256_inserti128_si256(_mm256_castsi128_si256(b0), b1, 1);
    }
    // The same for the next eight samples of a run on steps: `off`, the offset of the sample
    // before them, moves by each step in turn and is used at once, so that one register holds
    // it.
    void fetchSteps(const int16_t* s, std::ptrdiff_t& off, __m256i& t, __m256i& b) const {
        off += s[0];
        __m128i t0 = _mm_cvtsi32_si128(at(top, off)), b0 = _mm_cvtsi32_si128(at(below, off));
        off += s[1];
        t0 = _mm_insert_epi32(t0, at(top, off), 1);
        b0 = _mm_insert_epi32(b0, at(below, off), 1);
        off += s[2];
        t0 = _mm_insert_epi32(t0, at(top, off), 2);
        b0 = _mm_insert_epi32(b0, at(below, off), 2);
        off += s[3];
        t0 = _mm_insert_epi32(t0, at(top, off), 3);
        b0 = _mm_insert_epi32(b0, at(below, off), 3);
        off += s[4];
        __m128i t1 = _mm_cvtsi32_si128(at(top, off)), b1 = _mm_cvtsi32_si128(at(below, off));
        off += s[5];
        t1 = _mm_insert_epi32(t1, at(top, off), 1);
        b1 = _mm_insert_epi32(b1, at(below, off), 1);
        off += s[6];
        t1 = _mm_insert_epi32(t1, at(top, off), 2);
        b1 = _mm_insert_epi32(b1, at(below, off), 2);
        off += s[7];
        t1 = _mm_insert_epi32(t1, at(top, off), 3);
        b1 = _mm_insert_epi32(b1, at(below, off), 3);
        t = _mm256_inserti128_si256(_mm256_castsi128_si256(t0), t1, 1);
        b = _mm256_inserti128_si256(_mm256_castsi128_si256(b0), b1, 1);
    }
    // The fetched taps weighted: eight samples as 32-bit lanes of 0..255.
    __m256i weigh(__m256i t, __m256i b, const uint16_t* fractions) const {
        return weighPairs(_mm256_shuffle_epi8(t, pairs), _mm256_shuffle_epi8(b, pairs), fractions);
    }
    bool samples(const uint32_t* taps, const uint16_t* fractions, __m256i& out) const {
        if (!fits(taps)) return false;
        __m256i t, b;
        fetch(taps, t, b);
        out = weigh(t, b, fractions);
        return true;
    }
};

}  // namespace

void GatherBilinearRow_AVX2(const SourcePlane& src, const uint32_t* taps, const uint16_t* fractions,
                            uint8_t* dst, int n) {
    const Gather8 g(src);
    int i = 0;
    if (g.usable) {
        for (; i + 8 <= n; i += 8) {
            __m256i v;
            if (g.samples(taps + i, fractions + i, v)) storeBytes8(v, dst + i);
            else GatherBilinearRow_C(src, taps + i, fractions + i, dst + i, 8);
        }
    }
    if (i < n) GatherBilinearRow_C(src, taps + i, fractions + i, dst + i, n - i);
}

void GatherPairRow_AVX2(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                        const uint16_t* fractions, const uint16_t* weights, int base, uint8_t* dst, int n) {
    const Gather8 g0(first), g1(second);
    const __m256i b = _mm256_set1_epi32(base), half = _mm256_set1_epi32(8192);
    int i = 0;
    if (g0.usable && g1.usable) {
        for (; i + 8 <= n; i += 8) {
            // Both cameras' loads go out before any result is needed.
            __m256i t0, b0, t1, b1;
            if (!g0.fits(taps + i) || !g1.fits(taps + n + i)) {
                GatherPairRow_C(first, second, taps + i, fractions + i, weights + i, base, dst + i, 8, n);
                continue;
            }
            g0.fetch(taps + i, t0, b0);
            g1.fetch(taps + n + i, t1, b1);
            const __m256i s0 = g0.weigh(t0, b0, fractions + i), s1 = g1.weigh(t1, b1, fractions + n + i);
            const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s0, b), loadWeights8(weights + i)),
                                                 _mm256_mullo_epi32(_mm256_sub_epi32(s1, b), loadWeights8(weights + n + i)));
            storeBytes8(_mm256_add_epi32(b, _mm256_srai_epi32(_mm256_add_epi32(sum, half), 14)), dst + i);
        }
    }
    if (i < n) GatherPairRow_C(first, second, taps + i, fractions + i, weights + i, base, dst + i, n - i, n);
}

namespace {
// Samples [i, end) of a seam the C way; the second camera's entries stay n on.
void seamSamples_C(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                   const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int i, int end, int n) {
    for (; i < end; ++i) {
        uint8_t s0, s1;
        GatherBilinearRow_C(first, taps + i, fractions + i, &s0, 1);
        GatherBilinearRow_C(second, taps + n + i, fractions + n + i, &s1, 1);
        BlendSeamRow_C(&s0, &s1, weights + i, dst + i, 1);
    }
}
}  // namespace

namespace {
// Samples [i, n) of a seam eight a step, those whose taps could leave a plane and the last
// few the C way.
void seamEights(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int i, int n) {
    const Gather8 g0(first), g1(second);
    const __m256i half = _mm256_set1_epi32(8192);
    if (g0.usable && g1.usable) {
        for (; i + 8 <= n; i += 8) {
            __m256i t0, b0, t1, b1;
            if (!g0.fits(taps + i) || !g1.fits(taps + n + i)) {
                seamSamples_C(first, second, taps, fractions, weights, dst, i, i + 8, n);
                continue;
            }
            g0.fetch(taps + i, t0, b0);
            g1.fetch(taps + n + i, t1, b1);
            const __m256i s0 = g0.weigh(t0, b0, fractions + i), s1 = g1.weigh(t1, b1, fractions + n + i);
            const __m256i d = _mm256_mullo_epi32(_mm256_sub_epi32(s0, s1), loadWeights8(weights + i));
            storeBytes8(_mm256_add_epi32(s1, _mm256_srai_epi32(_mm256_add_epi32(d, half), 14)), dst + i);
        }
    }
    seamSamples_C(first, second, taps, fractions, weights, dst, i, n, n);
}
}  // namespace

void GatherSeamRow_AVX2(const SourcePlane& first, const SourcePlane& second, const uint32_t* taps,
                        const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n) {
    const Gather8 g0(first), g1(second);
    const __m256i half = _mm256_set1_epi32(8192);
    int i = 0;
    if (g0.usable && g1.usable) {
        // Sixteen samples a step: the loads of two groups of eight go out together, which
        // hides more of their latency than one group's alone.
        for (; i + 16 <= n; i += 16) {
            const bool fit = g0.fits(taps + i) & g1.fits(taps + n + i) & g0.fits(taps + i + 8) &
                             g1.fits(taps + n + i + 8);
            if (!fit) break;  // the eight-sample loop below takes it from here
            __m256i ta0, ba0, ta1, ba1, tb0, bb0, tb1, bb1;
            g0.fetch(taps + i, ta0, ba0);
            g1.fetch(taps + n + i, ta1, ba1);
            g0.fetch(taps + i + 8, tb0, bb0);
            g1.fetch(taps + n + i + 8, tb1, bb1);
            const __m256i sa0 = g0.weigh(ta0, ba0, fractions + i), sa1 = g1.weigh(ta1, ba1, fractions + n + i);
            const __m256i sb0 = g0.weigh(tb0, bb0, fractions + i + 8), sb1 = g1.weigh(tb1, bb1, fractions + n + i + 8);
            const __m256i da = _mm256_mullo_epi32(_mm256_sub_epi32(sa0, sa1), loadWeights8(weights + i));
            const __m256i db = _mm256_mullo_epi32(_mm256_sub_epi32(sb0, sb1), loadWeights8(weights + i + 8));
            storeBytes8(_mm256_add_epi32(sa1, _mm256_srai_epi32(_mm256_add_epi32(da, half), 14)), dst + i);
            storeBytes8(_mm256_add_epi32(sb1, _mm256_srai_epi32(_mm256_add_epi32(db, half), 14)), dst + i + 8);
        }
    }
    seamEights(first, second, taps, fractions, weights, dst, i, n);
}

namespace {

// Eight seam samples from both cameras' weighted taps: s1 + (s0 - s1) w, rounded.
inline __m256i blendSeam8(__m256i s0, __m256i s1, const uint16_t* weights) {
    const __m256i d = _mm256_mullo_epi32(_mm256_sub_epi32(s0, s1), loadWeights8(weights));
    return _mm256_add_epi32(s1, _mm256_srai_epi32(_mm256_add_epi32(d, _mm256_set1_epi32(8192)), 14));
}

// Gather8::fetchSteps on two planes that take the same offsets (a camera's U and V).
inline void fetchStepsUV(const Gather8& u, const Gather8& v, const int16_t* s, std::ptrdiff_t& off, __m256i& tu,
                         __m256i& bu, __m256i& tv, __m256i& bv) {
    __m128i q[2][4];  // top U, below U, top V, below V; lanes 0-3 and 4-7
    for (int h = 0; h < 2; ++h) {
        off += s[4 * h];
        q[h][0] = _mm_cvtsi32_si128(at(u.top, off));
        q[h][1] = _mm_cvtsi32_si128(at(u.below, off));
        q[h][2] = _mm_cvtsi32_si128(at(v.top, off));
        q[h][3] = _mm_cvtsi32_si128(at(v.below, off));
#define VELLARA_LANE(k)                                       \
        off += s[4 * h + k];                                   \
        q[h][0] = _mm_insert_epi32(q[h][0], at(u.top, off), k);   \
        q[h][1] = _mm_insert_epi32(q[h][1], at(u.below, off), k); \
        q[h][2] = _mm_insert_epi32(q[h][2], at(v.top, off), k);   \
        q[h][3] = _mm_insert_epi32(q[h][3], at(v.below, off), k);
        VELLARA_LANE(1)
        VELLARA_LANE(2)
        VELLARA_LANE(3)
#undef VELLARA_LANE
    }
    tu = _mm256_inserti128_si256(_mm256_castsi128_si256(q[0][0]), q[1][0], 1);
    bu = _mm256_inserti128_si256(_mm256_castsi128_si256(q[0][1]), q[1][1], 1);
    tv = _mm256_inserti128_si256(_mm256_castsi128_si256(q[0][2]), q[1][2], 1);
    bv = _mm256_inserti128_si256(_mm256_castsi128_si256(q[0][3]), q[1][3], 1);
}

// The last m (1 to 7) samples of one camera on steps, as a group of eight whose missing
// samples repeat the last one's tap (inside the plane) with zero fractions; only m bytes are
// stored, and nothing past the run's entries is read.
struct OneStepTail {
    std::ptrdiff_t o[8];
    uint16_t f[8] = {};
    OneStepTail(const int16_t* s, std::ptrdiff_t off, const uint16_t* fractions, int m) {
        for (int k = 0; k < 8; ++k) {
            if (k < m) {
                off += s[k];
                f[k] = fractions[k];
            }
            o[k] = off;
        }
    }
};
// The same for both cameras of a seam, with the first camera's weights (zero past m).
struct StepTail {
    OneStepTail first, second;
    uint16_t w[8] = {};
    StepTail(const int16_t* s0, const int16_t* s1, std::ptrdiff_t off0, std::ptrdiff_t off1,
             const uint16_t* fractions0, const uint16_t* fractions1, const uint16_t* weights, int m)
        : first(s0, off0, fractions0, m), second(s1, off1, fractions1, m) {
        std::copy_n(weights, m, w);
    }
};
inline void storeSome(__m256i v, uint8_t* dst, int m) {
    uint8_t bytes[8];
    storeBytes8(v, bytes);
    std::memcpy(dst, bytes, static_cast<std::size_t>(m));
}

}  // namespace

void GatherSeamSteps_AVX2(const SourcePlane& first, const SourcePlane& second, const SeamSteps& taps,
                          const uint16_t* fractions, const uint16_t* weights, uint8_t* dst, int n) {
    const Gather8 g0(first), g1(second);
    if (!g0.usable || !g1.usable) {
        GatherSeamSteps_C(first, second, taps, fractions, weights, dst, n);
        return;
    }
    const int16_t* s0 = taps.steps;
    const int16_t* s1 = taps.steps + n;
    const uint16_t* f1 = fractions + n;
    std::ptrdiff_t off0 = taps.origin[0], off1 = taps.origin[1];
    int i = 0;
    // Sixteen samples a step, as GatherSeamRow_AVX2, with no bound checks: every tap of the
    // run was checked when its steps were made.
    for (; i + 16 <= n; i += 16) {
        __m256i ta0, ba0, ta1, ba1, tb0, bb0, tb1, bb1;
        g0.fetchSteps(s0 + i, off0, ta0, ba0);
        g1.fetchSteps(s1 + i, off1, ta1, ba1);
        g0.fetchSteps(s0 + i + 8, off0, tb0, bb0);
        g1.fetchSteps(s1 + i + 8, off1, tb1, bb1);
        const __m256i sa0 = g0.weigh(ta0, ba0, fractions + i), sa1 = g1.weigh(ta1, ba1, f1 + i);
        const __m256i sb0 = g0.weigh(tb0, bb0, fractions + i + 8), sb1 = g1.weigh(tb1, bb1, f1 + i + 8);
        storeBytes8(blendSeam8(sa0, sa1, weights + i), dst + i);
        storeBytes8(blendSeam8(sb0, sb1, weights + i + 8), dst + i + 8);
    }
    for (; i + 8 <= n; i += 8) {
        __m256i t0, b0, t1, b1;
        g0.fetchSteps(s0 + i, off0, t0, b0);
        g1.fetchSteps(s1 + i, off1, t1, b1);
        storeBytes8(blendSeam8(g0.weigh(t0, b0, fractions + i), g1.weigh(t1, b1, f1 + i), weights + i), dst + i);
    }
    if (i < n) {
        const StepTail t(s0 + i, s1 + i, off0, off1, fractions + i, f1 + i, weights + i, n - i);
        __m256i t0, b0, t1, b1;
        g0.fetch(t.first.o, t0, b0);
        g1.fetch(t.second.o, t1, b1);
        storeSome(blendSeam8(g0.weigh(t0, b0, t.first.f), g1.weigh(t1, b1, t.second.f), t.w), dst + i, n - i);
    }
}


void GatherBilinearRowUV_AVX2(const SourcePlane& u, const SourcePlane& v, const uint32_t* taps,
                              const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n) {
    const Gather8 gu(u), gv(v);
    int i = 0;
    if (gu.usable && gv.usable && sameOffsets(u, v)) {
        for (; i + 8 <= n; i += 8) {
            __m256i tu, bu, tv, bv;
            if (!gu.fits(taps + i)) break;
            gu.fetch(taps + i, tu, bu);
            gv.fetch(taps + i, tv, bv);
            storeBytes8(gu.weigh(tu, bu, fractions + i), dstU + i);
            storeBytes8(gv.weigh(tv, bv, fractions + i), dstV + i);
        }
    }
    if (i < n) {
        GatherBilinearRow_AVX2(u, taps + i, fractions + i, dstU + i, n - i);
        GatherBilinearRow_AVX2(v, taps + i, fractions + i, dstV + i, n - i);
    }
}

void GatherSeamRowUV_AVX2(const SourcePlane* first, const SourcePlane* second, const uint32_t* taps,
                          const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU, uint8_t* dstV, int n) {
    const Gather8 u0(first[0]), u1(second[0]), v0(first[1]), v1(second[1]);
    const __m256i half = _mm256_set1_epi32(8192);
    int i = 0;
    if (u0.usable && u1.usable && sameOffsets(first[0], first[1]) && sameOffsets(second[0], second[1])) {
        // One offset per tap for both planes; four groups of loads in flight together.
        for (; i + 8 <= n; i += 8) {
            if (!(u0.fits(taps + i) & u1.fits(taps + n + i))) break;
            __m256i tu0, bu0, tu1, bu1, tv0, bv0, tv1, bv1;
            u0.fetch(taps + i, tu0, bu0);
            u1.fetch(taps + n + i, tu1, bu1);
            v0.fetch(taps + i, tv0, bv0);
            v1.fetch(taps + n + i, tv1, bv1);
            const __m256i w = loadWeights8(weights + i);
            const __m256i su0 = u0.weigh(tu0, bu0, fractions + i), su1 = u1.weigh(tu1, bu1, fractions + n + i);
            const __m256i sv0 = v0.weigh(tv0, bv0, fractions + i), sv1 = v1.weigh(tv1, bv1, fractions + n + i);
            const __m256i du = _mm256_mullo_epi32(_mm256_sub_epi32(su0, su1), w);
            const __m256i dv = _mm256_mullo_epi32(_mm256_sub_epi32(sv0, sv1), w);
            storeBytes8(_mm256_add_epi32(su1, _mm256_srai_epi32(_mm256_add_epi32(du, half), 14)), dstU + i);
            storeBytes8(_mm256_add_epi32(sv1, _mm256_srai_epi32(_mm256_add_epi32(dv, half), 14)), dstV + i);
        }
    }
    if (i < n) {
        // The rest (or all of it, for planes that differ) one plane at a time.
        seamEights(first[0], second[0], taps, fractions, weights, dstU, i, n);
        seamEights(first[1], second[1], taps, fractions, weights, dstV, i, n);
    }
}


void GatherSteps_AVX2(const SourcePlane& src, uint32_t origin, const int16_t* steps, const uint16_t* fractions,
                      uint8_t* dst, int n) {
    const Gather8 g(src);
    if (!g.usable) {
        GatherSteps_C(src, origin, steps, fractions, dst, n);
        return;
    }
    std::ptrdiff_t off = origin;
    int i = 0;
    for (; i + 8 <= n; i += 8) {  // no bound checks: the run's taps were checked for its steps
        __m256i t, b;
        g.fetchSteps(steps + i, off, t, b);
        storeBytes8(g.weigh(t, b, fractions + i), dst + i);
    }
    if (i < n) {
        const OneStepTail tail(steps + i, off, fractions + i, n - i);
        __m256i t, b;
        g.fetch(tail.o, t, b);
        storeSome(g.weigh(t, b, tail.f), dst + i, n - i);
    }
}

void GatherStepsUV_AVX2(const SourcePlane& u, const SourcePlane& v, uint32_t origin, const int16_t* steps,
                        const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n) {
    const Gather8 gu(u), gv(v);
    if (!gu.usable || !gv.usable || !sameOffsets(u, v)) {
        GatherStepsUV_C(u, v, origin, steps, fractions, dstU, dstV, n);
        return;
    }
    std::ptrdiff_t off = origin;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i tu, bu, tv, bv;
        fetchStepsUV(gu, gv, steps + i, off, tu, bu, tv, bv);
        storeBytes8(gu.weigh(tu, bu, fractions + i), dstU + i);
        storeBytes8(gv.weigh(tv, bv, fractions + i), dstV + i);
    }
    if (i < n) {
        const OneStepTail tail(steps + i, off, fractions + i, n - i);
        __m256i tu, bu, tv, bv;
        gu.fetch(tail.o, tu, bu);
        gv.fetch(tail.o, tv, bv);
        storeSome(gu.weigh(tu, bu, tail.f), dstU + i, n - i);
        storeSome(gv.weigh(tv, bv, tail.f), dstV + i, n - i);
    }
}

void GatherSeamStepsUV_AVX2(const SourcePlane* first, const SourcePlane* second, const SeamSteps& taps,
                            const uint16_t* fractions, const uint16_t* weights, uint8_t* dstU, uint8_t* dstV, int n) {
    const Gather8 u0(first[0]), u1(second[0]), v0(first[1]), v1(second[1]);
    if (!(u0.usable && u1.usable && v0.usable && v1.usable && sameOffsets(first[0], first[1]) &&
          sameOffsets(second[0], second[1]))) {
        GatherSeamStepsUV_C(first, second, taps, fractions, weights, dstU, dstV, n);
        return;
    }
    const int16_t* s0 = taps.steps;
    const int16_t* s1 = taps.steps + n;
    const uint16_t* f1 = fractions + n;
    std::ptrdiff_t off0 = taps.origin[0], off1 = taps.origin[1];
    // One offset per tap for both planes, as GatherSeamRowUV_AVX2, with no bound checks.
    auto weigh = [&](__m256i tu0, __m256i bu0, __m256i tu1, __m256i bu1, __m256i tv0, __m256i bv0, __m256i tv1,
                     __m256i bv1, const uint16_t* fa, const uint16_t* fb, const uint16_t* w, uint8_t* u, uint8_t* v,
                     int m) {
        const __m256i su = blendSeam8(u0.weigh(tu0, bu0, fa), u1.weigh(tu1, bu1, fb), w);
        const __m256i sv = blendSeam8(v0.weigh(tv0, bv0, fa), v1.weigh(tv1, bv1, fb), w);
        if (m == 8) {
            storeBytes8(su, u);
            storeBytes8(sv, v);
        } else {
            storeSome(su, u, m);
            storeSome(sv, v, m);
        }
    };
    int i = 0;
    __m256i tu0, bu0, tu1, bu1, tv0, bv0, tv1, bv1;
    for (; i + 8 <= n; i += 8) {
        fetchStepsUV(u0, v0, s0 + i, off0, tu0, bu0, tv0, bv0);
        fetchStepsUV(u1, v1, s1 + i, off1, tu1, bu1, tv1, bv1);
        weigh(tu0, bu0, tu1, bu1, tv0, bv0, tv1, bv1, fractions + i, f1 + i, weights + i, dstU + i, dstV + i, 8);
    }
    if (i < n) {
        const StepTail t(s0 + i, s1 + i, off0, off1, fractions + i, f1 + i, weights + i, n - i);
        u0.fetch(t.first.o, tu0, bu0);
        u1.fetch(t.second.o, tu1, bu1);
        v0.fetch(t.first.o, tv0, bv0);
        v1.fetch(t.second.o, tv1, bv1);
        weigh(tu0, bu0, tu1, bu1, tv0, bv0, tv1, bv1, t.first.f, t.second.f, t.w, dstU + i, dstV + i, n - i);
    }
}

namespace {

// Eight samples on a window: each of its rows is loaded once into both halves of a register,
// and every sample's tap pairs are picked from them with byte shuffles (a lane's sample at its
// row's byte, the next tap `step` bytes on, each into a 16-bit half); a sample's top pair
// comes from its row's shuffle and its bottom pair from the next row's. A window whose samples
// all start in its first row (about half of them) needs only two rows and no picks, one whose
// samples start in its first two rows three rows (1.05 times as fast a frame on one thread).
struct Window8 {
    static_assert(kWindowRows == 4, "the picks below choose among four rows");
    __m256i steps;
    std::ptrdiff_t stride;
    explicit Window8(const SourcePlane& p)
        : steps(_mm256_set1_epi32(static_cast<int>(0x80008000u + (static_cast<uint32_t>(p.step) << 16)))),
          stride(p.stride) {}
    struct Controls {
        // Each lane's code in all four of its bytes: its row bits are the lane's top two bits.
        __m256i code;
        __m256i pick;  // the shuffle
        __m256i row1() const { return _mm256_add_epi32(code, code); }  // sign bits: the lanes in row 1
        __m256i row2() const { return code; }                          // and in row 2
    };
    Controls controls(const TapWindow& w) const {
        const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                                4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
        const __m256i bytes = _mm256_castpd_si256(_mm256_broadcast_sd(reinterpret_cast<const double*>(w.code)));
        const __m256i c = _mm256_shuffle_epi8(bytes, spread);
        return {c, _mm256_add_epi32(_mm256_and_si256(c, _mm256_set1_epi32(0x000F000F)), steps)};
    }
    static __m256i choose(__m256i a, __m256i b, __m256i mask) {
        return _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
    }
    // The window's top and bottom tap pairs, picked from its rows.
    void pairs(const uint8_t* data, const TapWindow& w, const Controls& c, __m256i& top, __m256i& bottom) const {
        const uint8_t* p = data + w.base;
        auto row = [&](int r) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * stride));
            return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), c.pick);
        };
        uint64_t code;
        std::memcpy(&code, w.code, sizeof code);
        const uint64_t rows = code & 0xC0C0C0C0C0C0C0C0ull;
        if (rows == 0) {
            top = row(0);
            bottom = row(1);
            return;
        }
        const __m256i a0 = row(0), a1 = row(1), a2 = row(2);
        const __m256i below = c.row1();
        if ((rows & 0x8080808080808080ull) == 0) {
            top = choose(a0, a1, below);
            bottom = choose(a1, a2, below);
            return;
        }
        const __m256i a3 = row(3);
        top = choose(choose(a0, a1, below), a2, c.row2());
        bottom = choose(choose(a1, a2, below), a3, c.row2());
    }
    // The eight samples, rounded, in byte 2 of their lanes (below it the rounding's rest): as
    // weighPairs, with the picks' byte in place of its last shift and packs.
    __m256i samples(const uint8_t* data, const TapWindow& w, const Controls& c, const uint16_t* fractions) const {
        __m256i top, bottom;
        pairs(data, w, c, top, bottom);
        const __m256i f = loadWeights8(fractions);
        const __m256i fx = _mm256_and_si256(f, _mm256_set1_epi32(0xFF)), fy = _mm256_srli_epi32(f, 8);
        // (256 - fx) | fx << 16 as one product and a sum
        const __m256i wx =
            _mm256_add_epi32(_mm256_mullo_epi32(fx, _mm256_set1_epi32(0xFFFF)), _mm256_set1_epi32(256));
        const __m256i t = _mm256_madd_epi16(top, wx), b = _mm256_madd_epi16(bottom, wx);
        const __m256i v =
            _mm256_add_epi32(_mm256_slli_epi32(t, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b, t), fy));
        return _mm256_add_epi32(v, _mm256_set1_epi32(32768));
    }
    static void store8(__m256i s, uint8_t* dst) {
        const __m256i byte2 = _mm256_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                               2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i picked = _mm256_shuffle_epi8(s, byte2);
        const __m256i both = _mm256_permutevar8x32_epi32(picked, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(both));
    }
    static __m256i lanes(__m256i s) { return _mm256_srli_epi32(s, 16); }  // for storeSome
};

// Output rows walk down the camera pictures (an equirectangular row below another reads the
// picture's rows a little further down), each picture row first read by the row that reaches
// it, far from the rows read before it: a miss that the processor's own prefetchers do not
// see coming. So each window's plane row kPrefetchRows below its first is asked for
// kPrefetchAhead windows before it is drawn; some output rows later the gathers find it in
// the cache. Measured on six 1920 x 1920 pictures to 4096 x 2048: 1.6 times as fast on one
// thread, 1.2 on 15 (rows 8 to 16 below and 8 to 12 windows ahead measured alike, rows 3 and 4
// below slower, none the slowest). A prefetch never faults, so the row may lie past the
// plane's end.
constexpr int kPrefetchAhead = 8;
constexpr int kPrefetchRows = 12;
inline void prefetchBelow(const uint8_t* data, const TapWindow& w, std::ptrdiff_t stride) {
    const auto at = reinterpret_cast<uintptr_t>(data) + uintptr_t(w.base) + uintptr_t(kPrefetchRows * stride);
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
}

// The fractions of a run's last m (1 to 7) samples, zero past m, so that nothing past the
// run's entries is read.
struct TailFractions {
    uint16_t f[8] = {};
    TailFractions(const uint16_t* fractions, int m) { std::copy_n(fractions, m, f); }
};

}  // namespace

void GatherWindows_AVX2(const SourcePlane& src, const TapWindow* windows, const uint16_t* fractions, uint8_t* dst,
                        int n) {
    const Window8 g(src);
    const uint8_t* const data = src.data;  // kept in a register: the stores may alias src
    const int full = n / 8, ahead = std::max(0, std::min(full, windowCount(n) - kPrefetchAhead));
    const TapWindow* w = windows;
    const TapWindow* const prefetched = windows + ahead;
    const TapWindow* const end = windows + full;
    for (; w < prefetched; ++w, fractions += 8, dst += 8) {  // no bound checks: made inside the plane
        prefetchBelow(data, w[kPrefetchAhead], g.stride);
        Window8::store8(g.samples(data, *w, g.controls(*w), fractions), dst);
    }
    for (; w < end; ++w, fractions += 8, dst += 8)
        Window8::store8(g.samples(data, *w, g.controls(*w), fractions), dst);
    if (const int m = n - full * 8; m > 0) {
        const TailFractions tail(fractions, m);
        storeSome(Window8::lanes(g.samples(data, *w, g.controls(*w), tail.f)), dst, m);
    }
}

void GatherWindowsUV_AVX2(const SourcePlane& u, const SourcePlane& v, const TapWindow* windows,
                          const uint16_t* fractions, uint8_t* dstU, uint8_t* dstV, int n) {
    if (!sameOffsets(u, v)) {
        GatherWindowsUV_C(u, v, windows, fractions, dstU, dstV, n);
        return;
    }
    const Window8 g(u);
    const uint8_t* const du = u.data;
    const uint8_t* const dv = v.data;
    const int full = n / 8, ahead = std::max(0, std::min(full, windowCount(n) - kPrefetchAhead));
    const TapWindow* w = windows;
    const TapWindow* const prefetched = windows + ahead;
    const TapWindow* const end = windows + full;
    auto eight = [&](const uint16_t* f) {
        const Window8::Controls c = g.controls(*w);
        Window8::store8(g.samples(du, *w, c, f), dstU);
        Window8::store8(g.samples(dv, *w, c, f), dstV);
    };
    for (; w < prefetched; ++w, fractions += 8, dstU += 8, dstV += 8) {
        prefetchBelow(du, w[kPrefetchAhead], g.stride);
        prefetchBelow(dv, w[kPrefetchAhead], g.stride);
        eight(fractions);
    }
    for (; w < end; ++w, fractions += 8, dstU += 8, dstV += 8) eight(fractions);
    if (const int m = n - full * 8; m > 0) {
        const TailFractions tail(fractions, m);
        const Window8::Controls c = g.controls(*w);
        storeSome(Window8::lanes(g.samples(du, *w, c, tail.f)), dstU, m);
        storeSome(Window8::lanes(g.samples(dv, *w, c, tail.f)), dstV, m);
    }
}

void BlendOneRow_AVX2(const uint8_t* s, const uint16_t* w, int base, uint8_t* dst, int n) {
    const __m256i b = _mm256_set1_epi32(base), half = _mm256_set1_epi32(8192);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d = _mm256_sub_epi32(loadBytes8(s + i), b);
        const __m256i p = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(d, loadWeights8(w + i)), half), 14);
        storeBytes8(_mm256_add_epi32(b, p), dst + i);
    }
    if (i < n) BlendOneRow_C(s + i, w + i, base, dst + i, n - i);
}

void BlendPairRow_AVX2(const uint8_t* s0, const uint8_t* s1, const uint16_t* w0, const uint16_t* w1,
                       int base, uint8_t* dst, int n) {
    const __m256i b = _mm256_set1_epi32(base), half = _mm256_set1_epi32(8192);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d0 = _mm256_sub_epi32(loadBytes8(s0 + i), b);
        const __m256i d1 = _mm256_sub_epi32(loadBytes8(s1 + i), b);
        const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(d0, loadWeights8(w0 + i)),
                                             _mm256_mullo_epi32(d1, loadWeights8(w1 + i)));
        storeBytes8(_mm256_add_epi32(b, _mm256_srai_epi32(_mm256_add_epi32(sum, half), 14)), dst + i);
    }
    if (i < n) BlendPairRow_C(s0 + i, s1 + i, w0 + i, w1 + i, base, dst + i, n - i);
}

void BlendSeamRow_AVX2(const uint8_t* s0, const uint8_t* s1, const uint16_t* w, uint8_t* dst, int n) {
    const __m256i half = _mm256_set1_epi32(8192);
    int i = 0;
    // Sixteen samples a step in 16-bit lanes: ((s0 - s1) w + 8192) >> 14 is the rounded high
    // product of 2 (s0 - s1) and w (both fit 16 bits, w being at most 16384), exactly.
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + i)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + i)));
        const __m256i d = _mm256_sub_epi16(a, b);
        const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        const __m256i out = _mm256_add_epi16(b, _mm256_mulhrs_epi16(_mm256_add_epi16(d, d), weights));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(out, out), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(bytes));
    }
    for (; i + 8 <= n; i += 8) {
        const __m256i b = loadBytes8(s1 + i);
        const __m256i d = _mm256_mullo_epi32(_mm256_sub_epi32(loadBytes8(s0 + i), b), loadWeights8(w + i));
        storeBytes8(_mm256_add_epi32(b, _mm256_srai_epi32(_mm256_add_epi32(d, half), 14)), dst + i);
    }
    if (i < n) BlendSeamRow_C(s0 + i, s1 + i, w + i, dst + i, n - i);
}

}  // namespace vellara::cpu

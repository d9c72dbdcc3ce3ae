// Three ways to the same texel words: the plain per-texel model (the reference), the
// hoisted scalar loop (the fallback), and the AVX2 kernel (the one used where it runs).
// This file is compiled without floating-point contraction so that the hoisted products
// round exactly as the plain model's do; the AVX2 kernel fuses only where it says so (the
// arc tangent's and the lens polynomial's steps).
#include "rig/remap_texels.h"

#include <immintrin.h>

#include <climits>
#include <cmath>
#include <vector>

#include "rig/camera_record.h"

namespace vellara {

double remapRowElevation(const RemapGrid& g, int i) {
    return (g.maxElevation - g.minElevation) * (i + 0.5) / kRemapSize + g.minElevation;
}

double remapColumnAzimuth(const RemapGrid& g, int j) {
    return (j + 0.5) * g.coverage / kRemapSize - g.coverage * 0.5;
}

bool inRemapZeroBand(double phi) {
    const double lowA = pi * -0.8 * 0.5, lowB = pi * -0.7 * 0.5;
    const double highA = pi * 0.7 * 0.5, highB = pi * 0.8 * 0.5;
    return (phi > lowA && phi < lowB) || (phi > highA && phi < highB);
}

namespace {

int32_t toFixed16(double unit) {
    const double x = unit * 65535.0;
    if (x != x) return 0;
    if (x <= -2147483648.0) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(x);
}

// What stays fixed over the whole texture, and what depends only on the column.
struct Hoisted {
    double cp, sp, cr, sr, d;
    std::vector<double> spCz, cpCz, crSx, srSx;  // per column

    Hoisted(const CameraModel& m, const RemapGrid& g)
        : cp(std::cos(m.pitch)), sp(std::sin(m.pitch)), cr(std::cos(m.roll)), sr(std::sin(m.roll)),
          d(1.0 - m.lensA - m.lensB - m.lensC), spCz(kRemapSize), cpCz(kRemapSize),
          crSx(kRemapSize), srSx(kRemapSize) {
        for (int j = 0; j < kRemapSize; ++j) {
            const double alpha = remapColumnAzimuth(g, j);
            const double sx = std::sin(alpha), cz = std::cos(alpha);
            spCz[j] = sp * cz;
            cpCz[j] = cp * cz;
            crSx[j] = cr * sx;
            srSx[j] = sr * sx;
        }
    }
};

void zeroRow(uint32_t* row) {
    for (int j = 0; j < kRemapSize; ++j) row[j] = 0;
}

}  // namespace

uint32_t remapTexelWord(double u, double v) {
    const uint64_t U = static_cast<uint64_t>(static_cast<int64_t>(toFixed16(u)));
    const uint64_t V = static_cast<uint64_t>(static_cast<int64_t>(toFixed16(v)));
    return static_cast<uint32_t>((U << 16) | V);
}

void fillRemapWordsPlain(const CameraModel& m, const RemapGrid& g, uint32_t* words) {
    for (int i = 0; i < kRemapSize; ++i) {
        const double phi = remapRowElevation(g, i);
        uint32_t* row = words + std::size_t(i) * kRemapSize;
        if (g.zeroBands && inRemapZeroBand(phi)) {
            zeroRow(row);
            continue;
        }
        for (int j = 0; j < kRemapSize; ++j) {
            double u, v;
            projectPlain(m, remapColumnAzimuth(g, j), phi, u, v);
            row[j] = remapTexelWord(u, v);
        }
    }
}

void fillRemapWordsHoisted(const CameraModel& m, const RemapGrid& g, uint32_t* words) {
    const Hoisted h(m, g);
    for (int i = 0; i < kRemapSize; ++i) {
        const double phi = remapRowElevation(g, i);
        uint32_t* row = words + std::size_t(i) * kRemapSize;
        if (g.zeroBands && inRemapZeroBand(phi)) {
            zeroRow(row);
            continue;
        }
        const double ty = std::tan(phi);
        const double cpTy = h.cp * ty, spTy = h.sp * ty;
        for (int j = 0; j < kRemapSize; ++j) {
            const double y1 = cpTy - h.spCz[j];
            const double z1 = h.cpCz[j] + spTy;
            const double x2 = h.crSx[j] - h.sr * y1;
            const double y2 = h.cr * y1 + h.srSx[j];
            const double rho = std::sqrt(x2 * x2 + y2 * y2);
            const double r = std::atan2(rho, z1) * m.angleScale;
            const double R = r * (((m.lensA * r + m.lensB) * r + m.lensC) * r + h.d);
            const double k = rho == 0.0 ? 1.0 : R / rho;
            const double u = (k * x2 + m.shiftX) * m.scaleU + m.centerU;
            const double v = (k * y2 + m.shiftY) * m.scaleV + m.centerV;
            row[j] = remapTexelWord(u, v);
        }
    }
}

namespace {

#define VELLARA_SIMD __attribute__((target("avx2,fma"))) inline

// atan2(y, x) for y >= 0 and the lens factor k = R(r)/ρ, four lanes. The octant reduction
// leaves |t| <= tan(π/8), where a degree 4/5 rational in t² (the classic minimax one for
// |t| <= 0.66) is accurate to about one unit in the last place. The rational's division
// and k's share one reciprocal: 1/(Q·ρ) gives both P/Q and 1/ρ.
struct AngleAndFactor {
    __m256d theta;     // the angle off the optical axis
    __m256d invQ;      // 1 / Q(t²)
    __m256d invRho;    // 1 / ρ
};

VELLARA_SIMD __m256d atanRational(__m256d t, __m256d z, __m256d invQ, __m256d p) {
    // atan t = t + t·z·P(z)/Q(z)
    return _mm256_fmadd_pd(t, _mm256_mul_pd(_mm256_mul_pd(z, p), invQ), t);
}

VELLARA_SIMD __m256d polyP(__m256d z) {
    __m256d p = _mm256_set1_pd(-8.750608600031904122785E-1);
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(-1.615753718733365076637E1));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(-7.500855792314704667340E1));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(-1.228866684490136173410E2));
    return _mm256_fmadd_pd(p, z, _mm256_set1_pd(-6.485021904942025371773E1));
}

VELLARA_SIMD __m256d polyQ(__m256d z) {
    __m256d q = _mm256_add_pd(z, _mm256_set1_pd(2.485846490142306297962E1));
    q = _mm256_fmadd_pd(q, z, _mm256_set1_pd(1.650270098316988542046E2));
    q = _mm256_fmadd_pd(q, z, _mm256_set1_pd(4.328810604912902668951E2));
    q = _mm256_fmadd_pd(q, z, _mm256_set1_pd(4.853903996359136964868E2));
    return _mm256_fmadd_pd(q, z, _mm256_set1_pd(1.945506571482613964425E2));
}

// Lanes with x = y = 0 give NaN; the caller never uses the angle there (k is 1 on the
// optical axis).
VELLARA_SIMD void angleAndFactor(__m256d y, __m256d x, __m256d& theta, __m256d& invRho) {
    const __m256d signMask = _mm256_set1_pd(-0.0);
    const __m256d ax = _mm256_andnot_pd(signMask, x);
    const __m256d mx = _mm256_max_pd(y, ax);
    const __m256d mn = _mm256_min_pd(y, ax);
    const __m256d shifted =
        _mm256_cmp_pd(mn, _mm256_mul_pd(_mm256_set1_pd(0.41421356237309504880), mx), _CMP_GT_OQ);
    const __m256d num = _mm256_blendv_pd(mn, _mm256_sub_pd(mn, mx), shifted);
    const __m256d den = _mm256_blendv_pd(mx, _mm256_add_pd(mn, mx), shifted);
    const __m256d t = _mm256_div_pd(num, den);
    const __m256d z = _mm256_mul_pd(t, t);
    const __m256d q = polyQ(z);
    const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(q, y));
    invRho = _mm256_mul_pd(inv, q);
    __m256d a = atanRational(t, z, _mm256_mul_pd(inv, y), polyP(z));
    a = _mm256_add_pd(a, _mm256_and_pd(shifted, _mm256_set1_pd(0.78539816339744830962)));
    // atan(y/x) = π/2 − atan(x/y) above the diagonal, and π − that for x < 0.
    const __m256d steep = _mm256_cmp_pd(y, ax, _CMP_GT_OQ);
    a = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(1.57079632679489661923), a), steep);
    const __m256d behind = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ);
    theta = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(3.14159265358979323846), a), behind);
}

// The texel words of four lanes: 16-bit fixed point, saturated, NaN as 0.
VELLARA_SIMD __m128i wordsOf(__m256d u, __m256d v) {
    const __m256d scale = _mm256_set1_pd(65535.0);
    const __m256d lo = _mm256_set1_pd(-2147483648.0), hi = _mm256_set1_pd(2147483647.0);
    __m256d x = _mm256_mul_pd(u, scale);
    __m256d y = _mm256_mul_pd(v, scale);
    x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
    y = _mm256_and_pd(y, _mm256_cmp_pd(y, y, _CMP_ORD_Q));
    x = _mm256_min_pd(_mm256_max_pd(x, lo), hi);
    y = _mm256_min_pd(_mm256_max_pd(y, lo), hi);
    const __m128i U = _mm256_cvttpd_epi32(x);
    const __m128i V = _mm256_cvttpd_epi32(y);
    return _mm_or_si128(_mm_slli_epi32(U, 16), V);
}

// Per row: the terms that depend only on the row, then four texels a step. The rotation
// is written with separate products and sums, as the plain model rounds them.
struct RowTerms {
    __m256d cpTy, spTy, sr, cr, as, la, lb, lc, ld, shX, shY, scU, scV, ceU, ceV;
};

VELLARA_SIMD __m128i fourTexels(const RowTerms& k, const Hoisted& h, int j) {
    const __m256d y1 = _mm256_sub_pd(k.cpTy, _mm256_loadu_pd(&h.spCz[j]));
    const __m256d z1 = _mm256_add_pd(_mm256_loadu_pd(&h.cpCz[j]), k.spTy);
    const __m256d x2 = _mm256_sub_pd(_mm256_loadu_pd(&h.crSx[j]), _mm256_mul_pd(k.sr, y1));
    const __m256d y2 = _mm256_add_pd(_mm256_mul_pd(k.cr, y1), _mm256_loadu_pd(&h.srSx[j]));
    const __m256d rho = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(x2, x2), _mm256_mul_pd(y2, y2)));
    __m256d theta, invRho;
    angleAndFactor(rho, z1, theta, invRho);
    const __m256d r = _mm256_mul_pd(theta, k.as);
    __m256d poly = _mm256_fmadd_pd(k.la, r, k.lb);
    poly = _mm256_fmadd_pd(poly, r, k.lc);
    poly = _mm256_fmadd_pd(poly, r, k.ld);
    const __m256d R = _mm256_mul_pd(r, poly);
    const __m256d onAxis = _mm256_cmp_pd(rho, _mm256_setzero_pd(), _CMP_EQ_OQ);
    const __m256d factor = _mm256_blendv_pd(_mm256_mul_pd(R, invRho), _mm256_set1_pd(1.0), onAxis);
    const __m256d X = _mm256_add_pd(_mm256_mul_pd(factor, x2), k.shX);
    const __m256d Y = _mm256_add_pd(_mm256_mul_pd(factor, y2), k.shY);
    return wordsOf(_mm256_add_pd(_mm256_mul_pd(X, k.scU), k.ceU),
                   _mm256_add_pd(_mm256_mul_pd(Y, k.scV), k.ceV));
}

__attribute__((target("avx2,fma"))) void avx2Row(const CameraModel& m, const Hoisted& h,
                                                  double ty, uint32_t* row) {
    RowTerms k;
    k.cpTy = _mm256_set1_pd(h.cp * ty);
    k.spTy = _mm256_set1_pd(h.sp * ty);
    k.sr = _mm256_set1_pd(h.sr);
    k.cr = _mm256_set1_pd(h.cr);
    k.as = _mm256_set1_pd(m.angleScale);
    k.la = _mm256_set1_pd(m.lensA);
    k.lb = _mm256_set1_pd(m.lensB);
    k.lc = _mm256_set1_pd(m.lensC);
    k.ld = _mm256_set1_pd(h.d);
    k.shX = _mm256_set1_pd(m.shiftX);
    k.shY = _mm256_set1_pd(m.shiftY);
    k.scU = _mm256_set1_pd(m.scaleU);
    k.scV = _mm256_set1_pd(m.scaleV);
    k.ceU = _mm256_set1_pd(m.centerU);
    k.ceV = _mm256_set1_pd(m.centerV);
    // Two independent groups a step give the long division chains something to overlap.
    for (int j = 0; j < kRemapSize; j += 8) {
        const __m128i first = fourTexels(k, h, j);
        const __m128i second = fourTexels(k, h, j + 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j + 4), second);
    }
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

}  // namespace

bool fillRemapWordsAvx2(const CameraModel& m, const RemapGrid& g, uint32_t* words) {
    if (!hasAvx2()) return false;
    const Hoisted h(m, g);
    for (int i = 0; i < kRemapSize; ++i) {
        const double phi = remapRowElevation(g, i);
        uint32_t* row = words + std::size_t(i) * kRemapSize;
        if (g.zeroBands && inRemapZeroBand(phi)) {
            zeroRow(row);
            continue;
        }
        avx2Row(m, h, std::tan(phi), row);
    }
    return true;
}

void fillRemapWords(const CameraModel& m, const RemapGrid& g, uint32_t* words) {
    if (!fillRemapWordsAvx2(m, g, words)) fillRemapWordsHoisted(m, g, words);
}

}  // namespace vellara

// The fast path of the FFT: the same decimation-in-time recursion and butterflies as the plain
// form, with each complex value held in one SSE2 register (two groups at a time in 256-bit
// registers where the processor has them), twiddle pointers stepped instead of indices
// multiplied, the leaves fused with their butterfly, and one scratch per run. Results differ
// from the plain form only by rounding (fused products, twiddle powers formed by products on
// large tables), far below 1e-12 of the largest value.
#include <emmintrin.h>

#include <cstring>
#include <memory>
#include <new>

#include "audio/fft.h"
#include "audio/fft_avx2.h"

namespace vellara::audio {
namespace {

using V = __m128d;

inline V ld(const Complex* p) { return _mm_loadu_pd(&p->re); }
inline void st(Complex* p, V v) { _mm_storeu_pd(&p->re, v); }
inline V add(V a, V b) { return _mm_add_pd(a, b); }
inline V sub(V a, V b) { return _mm_sub_pd(a, b); }
inline V mul(V a, V b) { return _mm_mul_pd(a, b); }
inline V splat(double x) { return _mm_set1_pd(x); }
inline V swap(V a) { return _mm_shuffle_pd(a, a, 1); }
// Sign flips of one lane: negation is exact, so a - b and a + (-b) round alike.
inline V negRe(V a) { return _mm_xor_pd(a, _mm_set_pd(0.0, -0.0)); }
inline V negIm(V a) { return _mm_xor_pd(a, _mm_set_pd(-0.0, 0.0)); }

// (a.re*b.re - a.im*b.im, a.re*b.im + a.im*b.re)
inline V cmul(V a, V b) {
  const V t1 = mul(a, _mm_unpacklo_pd(b, b));
  const V t2 = mul(swap(a), _mm_unpackhi_pd(b, b));
  return add(t1, negRe(t2));
}
// (a.re + b.im, a.im - b.re) and (a.re - b.im, a.im + b.re): a plus b turned by -i or +i.
inline V addTurnedCw(V a, V b) { return add(a, negIm(swap(b))); }
inline V addTurnedCcw(V a, V b) { return add(a, negRe(swap(b))); }

// Sizes whose working set (input, output, twiddle table) no longer fits the caches.
constexpr std::size_t kLargeTransform = std::size_t{1} << 16;

struct Context {
  const Complex* tw;
  std::size_t n;
  bool inverse;
  bool large;        // n >= kLargeTransform: generate twiddles, prefetch leaves
  bool wide;         // pairs of groups go through the 256-bit loops
  Complex* scratch;  // room for twice the largest general radix of the plan
};

// With fused products, forming the powers is cheaper than their scattered loads even in cache;
// without, only once the table has left the caches. On a large table the first stage forms
// them too: its powers are three streams of the table, two thirds of its memory traffic.
inline bool loadAllTwiddles(const Context& c, std::size_t fstride) {
  if (c.large) return false;
  return fstride == 1 || !c.wide;
}

void butterfly2(Complex* out, std::size_t fstride, const Context& c, int m) {
  Complex* f1 = out + m;
  const int first = c.wide ? avx2::butterfly2(out, fstride, c.tw, m) : 0;
  const Complex* t1 = c.tw + first * fstride;
  for (int u = first; u < m; ++u, t1 += fstride) {
    const V f0 = ld(out + u);
    const V t = cmul(ld(f1 + u), ld(t1));
    st(f1 + u, sub(f0, t));
    st(out + u, add(f0, t));
  }
}

// The shared core of the radix-3 butterfly once s1 and s2 carry their twiddles.
inline void radix3(Complex* f0p, Complex* f1p, Complex* f2p, V f0, V s1, V s2, V e) {
  const V s3 = add(s1, s2);
  V s0 = sub(s1, s2);
  const V f1 = sub(f0, mul(s3, splat(0.5)));
  s0 = mul(s0, e);
  st(f0p, add(f0, s3));
  st(f2p, addTurnedCw(f1, s0));
  st(f1p, addTurnedCcw(f1, s0));
}

// Twiddles of a group u: tw[q*u*fstride] for q = 1..p-1. Beyond the first stage they lie
// fstride*q entries apart, a cache line each; once the table outgrows the caches those lines
// dominate the time of a transform, so there the higher powers are formed from tw[u*fstride]
// by products instead (an error near one rounding per product, far inside what the plain
// form's own rounding gives); see loadAllTwiddles for when.

void butterfly3(Complex* out, std::size_t fstride, const Context& c, int m) {
  const V e = splat(c.tw[fstride * m].im);
  Complex* f1 = out + m;
  Complex* f2 = out + 2 * m;
  const bool loadAll = loadAllTwiddles(c, fstride);
  const int first =
      c.wide ? avx2::butterfly3(out, fstride, c.tw, m, c.tw[fstride * m].im, loadAll) : 0;
  const Complex* t1 = c.tw + first * fstride;
  if (loadAll) {
    const std::size_t step2 = 2 * fstride;
    const Complex* t2 = c.tw + first * step2;
    for (int u = first; u < m; ++u, t1 += fstride, t2 += step2) {
      radix3(out + u, f1 + u, f2 + u, ld(out + u), cmul(ld(f1 + u), ld(t1)),
             cmul(ld(f2 + u), ld(t2)), e);
    }
    return;
  }
  for (int u = first; u < m; ++u, t1 += fstride) {
    const V w1 = ld(t1);
    radix3(out + u, f1 + u, f2 + u, ld(out + u), cmul(ld(f1 + u), w1),
           cmul(ld(f2 + u), cmul(w1, w1)), e);
  }
}

template <bool Inverse>
inline void radix4(Complex* f0p, Complex* f1p, Complex* f2p, Complex* f3p, V f0, V s0, V s1,
                   V s2) {
  const V s5 = sub(f0, s1);
  f0 = add(f0, s1);
  const V s3 = add(s0, s2);
  const V s4 = sub(s0, s2);
  st(f2p, sub(f0, s3));
  st(f0p, add(f0, s3));
  if (Inverse) {
    st(f1p, addTurnedCcw(s5, s4));
    st(f3p, addTurnedCw(s5, s4));
  } else {
    st(f1p, addTurnedCw(s5, s4));
    st(f3p, addTurnedCcw(s5, s4));
  }
}

template <bool Inverse>
void butterfly4(Complex* out, std::size_t fstride, const Context& c, int m) {
  Complex* f1 = out + m;
  Complex* f2 = out + 2 * m;
  Complex* f3 = out + 3 * m;
  const bool loadAll = loadAllTwiddles(c, fstride);
  const int first = c.wide ? avx2::butterfly4<Inverse>(out, fstride, c.tw, m, loadAll) : 0;
  const Complex* t1 = c.tw + first * fstride;
  if (loadAll) {
    const std::size_t step2 = 2 * fstride;
    const std::size_t step3 = 3 * fstride;
    const Complex* t2 = c.tw + first * step2;
    const Complex* t3 = c.tw + first * step3;
    for (int u = first; u < m; ++u, t1 += fstride, t2 += step2, t3 += step3) {
      radix4<Inverse>(out + u, f1 + u, f2 + u, f3 + u, ld(out + u), cmul(ld(f1 + u), ld(t1)),
                      cmul(ld(f2 + u), ld(t2)), cmul(ld(f3 + u), ld(t3)));
    }
    return;
  }
  for (int u = first; u < m; ++u, t1 += fstride) {
    const V w1 = ld(t1);
    const V w2 = cmul(w1, w1);
    radix4<Inverse>(out + u, f1 + u, f2 + u, f3 + u, ld(out + u), cmul(ld(f1 + u), w1),
                    cmul(ld(f2 + u), w2), cmul(ld(f3 + u), cmul(w2, w1)));
  }
}

struct Radix5Constants {
  V yaRe, ybRe, yaIm, ybIm;
};

inline void radix5(Complex* const f[5], V s0, V s1, V s2, V s3, V s4,
                   const Radix5Constants& y) {
  const V s7 = add(s1, s4);
  const V s10 = sub(s1, s4);
  const V s8 = add(s2, s3);
  const V s9 = sub(s2, s3);
  st(f[0], add(add(s0, s7), s8));
  const V s5 = add(add(s0, mul(s7, y.yaRe)), mul(s8, y.ybRe));
  // (s10.im*ya.im + s9.im*yb.im, -(s10.re*ya.im + s9.re*yb.im))
  const V s6 = negIm(add(mul(swap(s10), y.yaIm), mul(swap(s9), y.ybIm)));
  st(f[1], sub(s5, s6));
  st(f[4], add(s5, s6));
  const V s11 = add(add(s0, mul(s7, y.ybRe)), mul(s8, y.yaRe));
  // (s9.im*ya.im - s10.im*yb.im, s10.re*yb.im - s9.re*ya.im)
  const V s12 = negIm(sub(mul(swap(s9), y.yaIm), mul(swap(s10), y.ybIm)));
  st(f[2], add(s11, s12));
  st(f[3], sub(s11, s12));
}

Radix5Constants radix5Constants(const Context& c, std::size_t fstride, int m) {
  const Complex ya = c.tw[fstride * m];
  const Complex yb = c.tw[2 * fstride * m];
  return {splat(ya.re), splat(yb.re), splat(ya.im), splat(yb.im)};
}

void butterfly5(Complex* out, std::size_t fstride, const Context& c, int m) {
  const Radix5Constants y = radix5Constants(c, fstride, m);
  const bool loadAll = loadAllTwiddles(c, fstride);
  const int first = c.wide ? avx2::butterfly5(out, fstride, c.tw, m, c.tw[fstride * m],
                                              c.tw[2 * fstride * m], loadAll)
                           : 0;
  const Complex* t[5];
  for (int q = 0; q < 5; ++q) t[q] = c.tw + static_cast<std::size_t>(first) * q * fstride;
  for (int u = first; u < m; ++u) {
    Complex* const f[5] = {out + u, out + u + m, out + u + 2 * m, out + u + 3 * m,
                           out + u + 4 * m};
    V w[5];
    w[1] = ld(t[1]);
    if (loadAll) {
      for (int q = 2; q < 5; ++q) w[q] = ld(t[q]);
    } else {
      w[2] = cmul(w[1], w[1]);
      w[3] = cmul(w[2], w[1]);
      w[4] = cmul(w[2], w[2]);
    }
    radix5(f, ld(f[0]), cmul(ld(f[1]), w[1]), cmul(ld(f[2]), w[2]), cmul(ld(f[3]), w[3]),
           cmul(ld(f[4]), w[4]), y);
    for (int q = 1; q < 5; ++q) t[q] += q * fstride;
  }
}

// A direct p-point transform per group. For odd p (every general radix but the 1 of a one-point
// plan) the decimation twiddles are applied first and the terms q and p - q are paired: their
// roots are conjugate, so each pair costs two real-by-complex products per output pair instead
// of two complex ones per output, a quarter of the work. The roots W^j = tw[j * n/p] are read
// once per call.
void butterflyGenericOdd(Complex* out, std::size_t fstride, const Context& c, int m, int p) {
  Complex* x = c.scratch;
  Complex* roots = c.scratch + p;
  const std::size_t unit = fstride * m;
  for (int j = 0; j < p; ++j) roots[j] = c.tw[j * unit];
  const int half = (p - 1) / 2;
  for (int u = 0; u < m; ++u) {
    st(x, ld(out + u));
    if (u == 0) {
      for (int q = 1; q < p; ++q) st(x + q, ld(out + q * m));
    } else {
      const std::size_t step = static_cast<std::size_t>(u) * fstride;
      for (int q = 1; q < p; ++q) st(x + q, cmul(ld(out + u + q * m), ld(c.tw + q * step)));
    }
    V sum = ld(x);
    for (int q = 1; q <= half; ++q) {
      const V a = ld(x + q);
      const V b = ld(x + p - q);
      st(x + q, add(a, b));
      st(x + p - q, sub(a, b));
      sum = add(sum, add(a, b));
    }
    st(out + u, sum);
    for (int q1 = 1; q1 <= half; ++q1) {
      V re = ld(x);
      V im = _mm_setzero_pd();
      int idx = 0;
      for (int q = 1; q <= half; ++q) {
        idx += q1;
        if (idx >= p) idx -= p;
        re = add(re, mul(ld(x + q), splat(roots[idx].re)));
        im = add(im, mul(ld(x + p - q), splat(roots[idx].im)));
      }
      st(out + u + q1 * m, addTurnedCcw(re, im));
      st(out + u + (p - q1) * m, addTurnedCw(re, im));
    }
  }
}

// The textbook general butterfly with the decimation twiddle folded into the index, which steps
// by fstride*k modulo n; kept for radices the paired form does not cover.
void butterflyGeneric(Complex* out, std::size_t fstride, const Context& c, int m, int p) {
  if (p % 2 == 1 && p >= 3) {
    butterflyGenericOdd(out, fstride, c, m, p);
    return;
  }
  Complex* scratch = c.scratch;
  for (int u = 0; u < m; ++u) {
    for (int q1 = 0; q1 < p; ++q1) scratch[q1] = out[u + q1 * m];
    const V first = ld(scratch);
    for (int q1 = 0; q1 < p; ++q1) {
      const std::size_t k = u + static_cast<std::size_t>(q1) * m;
      const std::size_t step = fstride * k;  // below n, since k < p*m and fstride*p*m = n
      V f = first;
      std::size_t idx = 0;
      for (int q = 1; q < p; ++q) {
        idx += step;
        if (idx >= c.n) idx -= c.n;
        f = add(f, cmul(ld(scratch + q), ld(c.tw + idx)));
      }
      st(out + k, f);
    }
  }
}

// A sub-transform of one radix over single points: the strided loads go straight into the
// butterfly, whose twiddles are all 1 there and are skipped (x*1 - y*0 is x).
bool leaf(Complex* out, const Complex* in, std::size_t fstride, std::size_t instride,
          const Context& c, int p) {
  const std::size_t s = fstride * instride;
  switch (p) {
    case 2: {
      const V a = ld(in);
      const V b = ld(in + s);
      st(out + 1, sub(a, b));
      st(out, add(a, b));
      return true;
    }
    case 3:
      radix3(out, out + 1, out + 2, ld(in), ld(in + s), ld(in + 2 * s),
             splat(c.tw[fstride].im));
      return true;
    case 4:
      if (c.inverse) {
        radix4<true>(out, out + 1, out + 2, out + 3, ld(in), ld(in + s), ld(in + 2 * s),
                     ld(in + 3 * s));
      } else {
        radix4<false>(out, out + 1, out + 2, out + 3, ld(in), ld(in + s), ld(in + 2 * s),
                      ld(in + 3 * s));
      }
      return true;
    case 5: {
      Complex* const f[5] = {out, out + 1, out + 2, out + 3, out + 4};
      radix5(f, ld(in), ld(in + s), ld(in + 2 * s), ld(in + 3 * s), ld(in + 4 * s),
             radix5Constants(c, fstride, 1));
      return true;
    }
    default:
      return false;
  }
}

constexpr int kPrefetchPoints = 128;

inline void prefetchPoints(const Complex* in, std::size_t stride, int count) {
  for (int r = 0; r < count; ++r) __builtin_prefetch(in + r * stride);
}

void fftWork(Complex* out, const Complex* in, std::size_t fstride, std::size_t instride,
             const int32_t* factors, const Context& c) {
  const int p = factors[0];
  const int m = factors[1];
  if (m == 1) {
    if (leaf(out, in, fstride, instride, c, p)) return;
    for (int q = 0; q < p; ++q) out[q] = in[q * fstride * instride];
  } else {
    const std::size_t inStep = fstride * instride;
    const std::size_t childStride = fstride * p * instride;
    // Small sub-transforms read points that lie far apart in a large input, one cache line
    // (and often one page) each; ask for the next sibling's points while this one runs.
    const bool prefetch = c.large && m <= kPrefetchPoints;
    int q = 0;
    if (c.wide && factors[3] == 1) {
      // The children are leaves: two at a time in 256-bit registers.
      q = avx2::leafPairs(out, in, inStep, childStride, p, m, c.tw, fstride * p, c.inverse);
    }
    for (; q < p; ++q) {
      if (prefetch && q + 1 < p) prefetchPoints(in + (q + 1) * inStep, childStride, m);
      fftWork(out + q * m, in + q * inStep, fstride * p, instride, factors + 2, c);
    }
  }
  switch (p) {
    case 2: butterfly2(out, fstride, c, m); break;
    case 3: butterfly3(out, fstride, c, m); break;
    case 4:
      if (c.inverse) {
        butterfly4<true>(out, fstride, c, m);
      } else {
        butterfly4<false>(out, fstride, c, m);
      }
      break;
    case 5: butterfly5(out, fstride, c, m); break;
    default: butterflyGeneric(out, fstride, c, m, p); break;
  }
}

int largestGeneralRadix(const FftPlan& plan) {
  int largest = 0;
  const int32_t pairs = fftFactorCount(plan);
  for (int32_t k = 0; k < pairs; ++k) {
    const int p = plan.factors[2 * k];
    if (p > 5 || p == 1) largest = p > largest ? p : largest;
  }
  return largest;
}

bool& wideKernelsWanted() {
  static bool wanted = true;
  return wanted;
}

bool wideKernels() { return wideKernelsWanted() && fftWideKernelsAvailable(); }

}  // namespace

bool fftWideKernelsAvailable() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
}

void fftUseWideKernels(bool use) { wideKernelsWanted() = use; }

bool fftRun(const FftPlan& plan, const Complex* in, Complex* out) {
  constexpr int kStackScratch = 64;
  Complex stackScratch[kStackScratch];
  std::unique_ptr<Complex[]> heapScratch;
  const int general = 2 * largestGeneralRadix(plan);  // the values and the p roots
  const auto n = static_cast<std::size_t>(plan.size);
  Context c{plan.twiddles(), n, plan.inverse != 0, n >= kLargeTransform, wideKernels(),
            stackScratch};
  if (general > kStackScratch) {
    heapScratch.reset(new (std::nothrow) Complex[general]);
    if (!heapScratch) return false;
    c.scratch = heapScratch.get();
  }
  if (in == out) {
    std::unique_ptr<Complex[]> tmp(new (std::nothrow) Complex[plan.size]);
    if (!tmp) return false;
    fftWork(tmp.get(), in, 1, 1, plan.factors, c);
    std::memcpy(out, tmp.get(), sizeof(Complex) * static_cast<std::size_t>(plan.size));
    return true;
  }
  fftWork(out, in, 1, 1, plan.factors, c);
  return true;
}

}  // namespace vellara::audio

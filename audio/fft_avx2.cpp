// The radix-2 to radix-5 butterfly loops two groups at a time in 256-bit registers (AVX2 with
// fused multiply-add), for processors that have them; this file alone is compiled for them and
// is only entered after the processor said so. Each loop handles the even part of its groups
// and returns how many it did; the caller finishes the odd one.
#include <immintrin.h>

#include "audio/fft_avx2.h"

namespace vellara::audio::avx2 {
namespace {

using W = __m256d;  // two complex values: (re0, im0, re1, im1)

// Unaligned load, because a Complex is only guaranteed the alignment of a double.
inline W ld2(const Complex* p) { return _mm256_loadu_pd(&p->re); }
// tw[a] in the low half, tw[b] in the high half.
inline W ldPair(const Complex* a, const Complex* b) {
  // Group u goes to the low half and group u + 1 to the high half, matching the order in which ld2
  // reads two neighbouring outputs.
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&a->re)), _mm_loadu_pd(&b->re),
                              1);
}
inline void st2(Complex* p, W v) { _mm256_storeu_pd(&p->re, v); }
inline W add(W a, W b) { return _mm256_add_pd(a, b); }
inline W sub(W a, W b) { return _mm256_sub_pd(a, b); }
inline W mul(W a, W b) { return _mm256_mul_pd(a, b); }
inline W splat(double x) { return _mm256_set1_pd(x); }
// Exchanges re and im within each 128-bit half; the two complex values never mix.
inline W swap(W a) { return _mm256_permute_pd(a, 0x5); }
// XOR with -0.0 flips just the sign bit. _mm256_set_pd lists the highest element first, so its
// last argument belongs to re0.
inline W negRe(W a) { return _mm256_xor_pd(a, _mm256_set_pd(0.0, -0.0, 0.0, -0.0)); }
inline W negIm(W a) { return _mm256_xor_pd(a, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)); }
// Lane-wise complex product a * b. fmaddsub subtracts in the even (re) places and adds in the odd
// (im) ones: for (1+2i)(3+4i), re = 1*3 - 2*4 = -5 and im = 2*3 + 1*4 = 10.
inline W cmul(W a, W b) {
  return _mm256_fmaddsub_pd(a, _mm256_movedup_pd(b), mul(swap(a), _mm256_permute_pd(b, 0xf)));
}
// Gives a - i*b: swapping b and negating the new imaginary part turns (x, y) into (y, -x), a
// quarter turn without any multiplication.
inline W addTurnedCw(W a, W b) { return add(a, negIm(swap(b))); }
inline W addTurnedCcw(W a, W b) { return add(a, negRe(swap(b))); }

// Twiddle pairs of groups u and u+1 at stage stride `fstride`: the powers 1..p-1, loaded from
// the table, or (for large tables, beyond the first stage) the first power loaded and the
// others formed by products.
struct TwiddleWalk {
  const Complex* tw;
  std::size_t fstride;
  bool loadAll;

  // Returns tw[q*fstride*u] and tw[q*fstride*(u+1)]. With fstride 4, u = 2 and q = 3 the step is
  // 12 and entries 24 and 36 are read. While u + 1 < m and q < p, the index stays below
  // p*m*fstride, the table length.
  W power(std::size_t u, int q) const {
    const std::size_t step = static_cast<std::size_t>(q) * fstride;
    // Here the two entries are neighbours, so one 256-bit load replaces two loads and an insert.
    if (fstride == 1 && q == 1) return ld2(tw + u);
    return ldPair(tw + u * step, tw + (u + 1) * step);
  }
};

}  // namespace

int butterfly2(Complex* out, std::size_t fstride, const Complex* tw, int m) {
  const TwiddleWalk t{tw, fstride, true};
  Complex* f1 = out + m;
  // Rounds m down to even: m = 7 does groups 0 to 5 and leaves group 6 to the caller, while m = 1
  // returns 0 without touching memory.
  const int pairs = m & ~1;
  for (int u = 0; u < pairs; u += 2) {
    const W f0 = ld2(out + u);
    const W x = cmul(ld2(f1 + u), t.power(u, 1));
    st2(f1 + u, sub(f0, x));
    st2(out + u, add(f0, x));
  }
  return pairs;
}

// The outputs are f0 + s3 and f0 - s3/2 +/- i*e*(s1 - s2), since both non-trivial cube roots of
// unity have real part -0.5. The direction comes in through the sign of e and the twiddles, so no
// inverse flag is needed.
int butterfly3(Complex* out, std::size_t fstride, const Complex* tw, int m, double e,
               bool loadAll) {
  const TwiddleWalk t{tw, fstride, loadAll};
  const W ev = splat(e);
  const W half = splat(0.5);
  Complex* f1p = out + m;
  Complex* f2p = out + 2 * m;
  const int pairs = m & ~1;
  for (int u = 0; u < pairs; u += 2) {
    const W w1 = t.power(u, 1);
    // Squaring w1 avoids the reads at stride 2 * fstride, at the cost of a little extra rounding
    // in w2.
    const W w2 = loadAll ? t.power(u, 2) : cmul(w1, w1);
    const W f0 = ld2(out + u);
    const W s1 = cmul(ld2(f1p + u), w1);
    const W s2 = cmul(ld2(f2p + u), w2);
    const W s3 = add(s1, s2);
    const W s0 = mul(sub(s1, s2), ev);
    const W f1 = sub(f0, mul(s3, half));
    st2(out + u, add(f0, s3));
    st2(f2p + u, addTurnedCw(f1, s0));
    st2(f1p + u, addTurnedCcw(f1, s0));
  }
  return pairs;
}

// Radix 4 needs only the factors +/-1 and +/-i, so no constant carries the direction. The template
// parameter picks the sign of the quarter turn at compile time, outside the loop's work.
template <bool Inverse>
int butterfly4(Complex* out, std::size_t fstride, const Complex* tw, int m, bool loadAll) {
  const TwiddleWalk t{tw, fstride, loadAll};
  Complex* f1p = out + m;
  Complex* f2p = out + 2 * m;
  Complex* f3p = out + 3 * m;
  const int pairs = m & ~1;
  for (int u = 0; u < pairs; u += 2) {
    const W w1 = t.power(u, 1);
    W w2, w3;
    if (loadAll) {
      w2 = t.power(u, 2);
      w3 = t.power(u, 3);
    } else {
      w2 = cmul(w1, w1);
      w3 = cmul(w2, w1);
    }
    W f0 = ld2(out + u);
    const W s0 = cmul(ld2(f1p + u), w1);
    const W s1 = cmul(ld2(f2p + u), w2);
    const W s2 = cmul(ld2(f3p + u), w3);
    // Must come before f0 is overwritten by the sum on the next line, because it needs the old f0.
    const W s5 = sub(f0, s1);
    f0 = add(f0, s1);
    const W s3 = add(s0, s2);
    const W s4 = sub(s0, s2);
    st2(f2p + u, sub(f0, s3));
    st2(out + u, add(f0, s3));
    if (Inverse) {
      st2(f1p + u, addTurnedCcw(s5, s4));
      st2(f3p + u, addTurnedCw(s5, s4));
    } else {
      st2(f1p + u, addTurnedCw(s5, s4));
      st2(f3p + u, addTurnedCcw(s5, s4));
    }
  }
  return pairs;
}

// The header only declares the template, so both versions have to be instantiated here for callers
// in other translation units to link.
template int butterfly4<false>(Complex*, std::size_t, const Complex*, int, bool);
template int butterfly4<true>(Complex*, std::size_t, const Complex*, int, bool);

// ya and yb are the first and second powers of the fifth root of unity for the plan's direction.
// Powers 4 and 3 are their conjugates, so inputs 1 and 4, and 2 and 3, are folded into sums
// (scaled by real parts) and differences (scaled by imaginary parts).
int butterfly5(Complex* out, std::size_t fstride, const Complex* tw, int m, Complex ya, Complex yb,
               bool loadAll) {
  const TwiddleWalk t{tw, fstride, loadAll};
  const W yaRe = splat(ya.re), ybRe = splat(yb.re), yaIm = splat(ya.im), ybIm = splat(yb.im);
  Complex* f[5] = {out, out + m, out + 2 * m, out + 3 * m, out + 4 * m};
  const int pairs = m & ~1;
  for (int u = 0; u < pairs; u += 2) {
    W w[5];
    w[1] = t.power(u, 1);
    if (loadAll) {
      for (int q = 2; q < 5; ++q) w[q] = t.power(u, q);
    } else {
      w[2] = cmul(w[1], w[1]);
      w[3] = cmul(w[2], w[1]);
      // Squaring w[2] keeps the chain of products, and so the rounding, shorter than going through
      // w[3].
      w[4] = cmul(w[2], w[2]);
    }
    const W s0 = ld2(f[0] + u);
    const W s1 = cmul(ld2(f[1] + u), w[1]);
    const W s2 = cmul(ld2(f[2] + u), w[2]);
    const W s3 = cmul(ld2(f[3] + u), w[3]);
    const W s4 = cmul(ld2(f[4] + u), w[4]);
    const W s7 = add(s1, s4);
    const W s10 = sub(s1, s4);
    const W s8 = add(s2, s3);
    const W s9 = sub(s2, s3);
    st2(f[0] + u, add(add(s0, s7), s8));
    const W s5 = add(add(s0, mul(s7, yaRe)), mul(s8, ybRe));
    // This is -i times (s10*ya.im + s9*yb.im), so outputs 1 and 4 differ only in whether it is
    // subtracted or added.
    const W s6 = negIm(add(mul(swap(s10), yaIm), mul(swap(s9), ybIm)));
    st2(f[1] + u, sub(s5, s6));
    st2(f[4] + u, add(s5, s6));
    // For outputs 2 and 3 the constants trade places: input 1 now takes power 2, and input 2 takes
    // power 4, the conjugate of ya. That conjugate is also why the next line subtracts.
    const W s11 = add(add(s0, mul(s7, ybRe)), mul(s8, yaRe));
    const W s12 = negIm(sub(mul(swap(s9), yaIm), mul(swap(s10), ybIm)));
    st2(f[2] + u, add(s11, s12));
    st2(f[3] + u, sub(s11, s12));
  }
  return pairs;
}

namespace {

// Splits a register holding the same output index of two leaves, low half to the first leaf and
// high half to the second.
inline void st2Split(Complex* lo, Complex* hi, W v) {
  _mm_storeu_pd(&lo->re, _mm256_castpd256_pd128(v));
  _mm_storeu_pd(&hi->re, _mm256_extractf128_pd(v, 1));
}

}  // namespace

// These are the butterflies above for m = 1, where u = 0 makes each twiddle 1, so the inputs go in
// unmultiplied. Each register pairs two separate leaves rather than two groups of one butterfly.
int leafPairs(Complex* out, const Complex* in, std::size_t inStep, std::size_t s, int count,
              int p, const Complex* tw, std::size_t fstride, bool inverse) {
  // Returning 0 leaves the whole run of leaves to the caller, and lets the switch below treat its
  // default as radix 5.
  if (p < 2 || p > 5) return 0;
  const int pairs = count & ~1;
  const W half = splat(0.5);
  // Each radix's constants are read only for that radix: fstride is n / p here, so tw[2 * fstride]
  // lies past the table's end for a radix-2 leaf.
  const W e = splat(p == 3 ? tw[fstride].im : 0.0);  // radix 3: the sine of -/+ 2pi/3
  const Complex ya = p == 5 ? tw[fstride] : Complex{0.0, 0.0};
  const Complex yb = p == 5 ? tw[2 * fstride] : Complex{0.0, 0.0};
  const W yaRe = splat(ya.re), ybRe = splat(yb.re), yaIm = splat(ya.im), ybIm = splat(yb.im);
  for (int q = 0; q < pairs; q += 2) {
    const Complex* a = in + q * inStep;
    const Complex* b = a + inStep;
    // Leaf outputs are packed p apart: for p = 3 and q = 2, oa is out + 6 and ob is out + 9, while
    // the inputs start at in + 2*inStep and in + 3*inStep.
    Complex* oa = out + q * p;
    Complex* ob = oa + p;
    W x[5];
    for (int r = 0; r < p; ++r) x[r] = ldPair(a + r * s, b + r * s);
    switch (p) {
      case 2:
        st2Split(oa + 1, ob + 1, sub(x[0], x[1]));
        st2Split(oa, ob, add(x[0], x[1]));
        break;
      case 3: {
        const W s3 = add(x[1], x[2]);
        const W s0 = mul(sub(x[1], x[2]), e);
        const W f1 = sub(x[0], mul(s3, half));
        st2Split(oa, ob, add(x[0], s3));
        st2Split(oa + 2, ob + 2, addTurnedCw(f1, s0));
        st2Split(oa + 1, ob + 1, addTurnedCcw(f1, s0));
        break;
      }
      case 4: {
        const W s5 = sub(x[0], x[2]);
        const W f0 = add(x[0], x[2]);
        const W s3 = add(x[1], x[3]);
        const W s4 = sub(x[1], x[3]);
        st2Split(oa + 2, ob + 2, sub(f0, s3));
        st2Split(oa, ob, add(f0, s3));
        // Outputs 1 and 3 swap their quarter turns between directions; outputs 0 and 2 are the
        // same for both.
        st2Split(oa + 1, ob + 1, inverse ? addTurnedCcw(s5, s4) : addTurnedCw(s5, s4));
        st2Split(oa + 3, ob + 3, inverse ? addTurnedCw(s5, s4) : addTurnedCcw(s5, s4));
        break;
      }
      default: {
        const W s7 = add(x[1], x[4]);
        const W s10 = sub(x[1], x[4]);
        const W s8 = add(x[2], x[3]);
        const W s9 = sub(x[2], x[3]);
        st2Split(oa, ob, add(add(x[0], s7), s8));
        // Same folding as in butterfly5, with ya and yb read from the table above.
        const W s5 = add(add(x[0], mul(s7, yaRe)), mul(s8, ybRe));
        const W s6 = negIm(add(mul(swap(s10), yaIm), mul(swap(s9), ybIm)));
        st2Split(oa + 1, ob + 1, sub(s5, s6));
        st2Split(oa + 4, ob + 4, add(s5, s6));
        const W s11 = add(add(x[0], mul(s7, ybRe)), mul(s8, yaRe));
        const W s12 = negIm(sub(mul(swap(s9), yaIm), mul(swap(s10), ybIm)));
        st2Split(oa + 2, ob + 2, add(s11, s12));
        st2Split(oa + 3, ob + 3, sub(s11, s12));
        break;
      }
    }
  }
  return pairs;
}

}  // namespace vellara::audio::avx2

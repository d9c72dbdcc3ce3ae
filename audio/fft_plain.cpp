// The plain form of the FFT recursion: every butterfly written out as its formula, twiddles
// indexed inside the loops, a scratch array allocated per general butterfly. Slow on purpose;
// the fast path in fft.cpp must agree with it.
#include <cstring>
#include <vector>

#include "audio/fft.h"

namespace vellara::audio::plain {
namespace {

Complex mul(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex scale(Complex a, double s) { return {a.re * s, a.im * s}; }

// Combines two transforms of size m, stored one after the other in out, into one of size 2m in
// place. t holds the twiddled upper value, and out[u + m] is written first because both results
// need the old out[u].
void butterfly2(Complex* out, std::size_t fstride, const FftPlan& plan, int m) {
  const Complex* tw = plan.twiddles();
  for (int u = 0; u < m; ++u) {
    Complex t = mul(out[u + m], tw[u * fstride]);
    out[u + m] = sub(out[u], t);
    out[u] = add(out[u], t);
  }
}

void butterfly3(Complex* out, std::size_t fstride, const FftPlan& plan, int m) {
  const Complex* tw = plan.twiddles();
  // fstride * m is n / 3, so this is the sine of -/+ 2pi/3, about -0.866 forward and +0.866
  // inverse. The table's sign makes the rest of the loop direction-free.
  const double e = tw[fstride * m].im;
  for (int u = 0; u < m; ++u) {
    Complex* f0 = out + u;
    Complex* f1 = out + u + m;
    Complex* f2 = out + u + 2 * m;
    Complex s1 = mul(*f1, tw[u * fstride]);
    Complex s2 = mul(*f2, tw[2 * u * fstride]);
    Complex s3 = add(s1, s2);
    Complex s0 = sub(s1, s2);
    *f1 = sub(*f0, scale(s3, 0.5));
    // Scaled before the two outputs below, which add s0 turned by a quarter in opposite senses to
    // the midpoint held in *f1; *f2 is written first since it still reads that midpoint.
    s0 = scale(s0, e);
    *f0 = add(*f0, s3);
    *f2 = {f1->re + s0.im, f1->im - s0.re};
    *f1 = {f1->re - s0.im, f1->im + s0.re};
  }
}

void butterfly4(Complex* out, std::size_t fstride, const FftPlan& plan, int m) {
  const Complex* tw = plan.twiddles();
  for (int u = 0; u < m; ++u) {
    Complex* f0 = out + u;
    Complex* f1 = out + u + m;
    Complex* f2 = out + u + 2 * m;
    Complex* f3 = out + u + 3 * m;
    Complex s0 = mul(*f1, tw[u * fstride]);
    Complex s1 = mul(*f2, tw[2 * u * fstride]);
    Complex s2 = mul(*f3, tw[3 * u * fstride]);
    Complex s5 = sub(*f0, s1);
    *f0 = add(*f0, s1);
    Complex s3 = add(s0, s2);
    Complex s4 = sub(s0, s2);
    *f2 = sub(*f0, s3);
    *f0 = add(*f0, s3);
    // The quarter turn is written out by hand instead of read from the table, so the direction has
    // to be tested here.
    if (plan.inverse) {
      *f1 = {s5.re - s4.im, s5.im + s4.re};
      *f3 = {s5.re + s4.im, s5.im - s4.re};
    } else {
      *f1 = {s5.re + s4.im, s5.im - s4.re};
      *f3 = {s5.re - s4.im, s5.im + s4.re};
    }
  }
}

void butterfly5(Complex* out, std::size_t fstride, const FftPlan& plan, int m) {
  const Complex* tw = plan.twiddles();
  // fstride * m is n / 5, so ya and yb are the fifth root of unity and its square, already in the
  // plan's direction.
  const Complex ya = tw[fstride * m];
  const Complex yb = tw[2 * fstride * m];
  for (int u = 0; u < m; ++u) {
    Complex* f[5];
    for (int q = 0; q < 5; ++q) f[q] = out + u + q * m;
    Complex s[13];
    // Keeps the original first input, because *f[0] is overwritten with the full sum before s[5]
    // and s[11] need it.
    s[0] = *f[0];
    for (int q = 1; q < 5; ++q) s[q] = mul(*f[q], tw[q * u * fstride]);
    s[7] = add(s[1], s[4]);
    s[10] = sub(s[1], s[4]);
    s[8] = add(s[2], s[3]);
    s[9] = sub(s[2], s[3]);
    *f[0] = add(add(*f[0], s[7]), s[8]);
    s[5] = add(add(s[0], scale(s[7], ya.re)), scale(s[8], yb.re));
    s[6] = {s[10].im * ya.im + s[9].im * yb.im, -s[10].re * ya.im - s[9].re * yb.im};
    *f[1] = sub(s[5], s[6]);
    *f[4] = add(s[5], s[6]);
    s[11] = add(add(s[0], scale(s[7], yb.re)), scale(s[8], ya.re));
    s[12] = {s[9].im * ya.im - s[10].im * yb.im, s[10].re * yb.im - s[9].re * ya.im};
    *f[2] = add(s[11], s[12]);
    *f[3] = sub(s[11], s[12]);
  }
}

// Direct p-point sum for each output, taking p * p steps per group, for radices without their own
// butterfly. It also covers n = 1, where p = 1 and the value passes through unchanged.
void butterflyGeneric(Complex* out, std::size_t fstride, const FftPlan& plan, int m, int p) {
  const Complex* tw = plan.twiddles();
  const std::size_t n = static_cast<std::size_t>(plan.size);
  std::vector<Complex> scratch(p);
  for (int u = 0; u < m; ++u) {
    // Each of the p outputs needs all p inputs and lands on one of their places, so the inputs are
    // copied out first.
    for (int q1 = 0; q1 < p; ++q1) scratch[q1] = out[u + q1 * m];
    for (int q1 = 0; q1 < p; ++q1) {
      const std::size_t k = u + static_cast<std::size_t>(q1) * m;
      Complex& f = out[k];
      f = scratch[0];
      std::size_t idx = 0;
      for (int q = 1; q < p; ++q) {
        idx += fstride * k;
        // One subtraction is enough, since idx and fstride * k are both below n. For n = 14 the
        // radix-7 stage has fstride 2; at k = 3, idx runs 6, 12, then 18 - 14 = 4.
        if (idx >= n) idx -= n;
        f = add(f, mul(scratch[q], tw[idx]));
      }
    }
  }
}

// Decimation in time: p interleaved subsequences are transformed into consecutive blocks of m,
// then merged in place. At each level fstride * p * m equals n, which keeps the twiddle indices
// inside the table.
void fftWork(Complex* out, const Complex* in, std::size_t fstride, std::size_t instride,
             const int32_t* factors, const FftPlan& plan) {
  const int p = factors[0];
  const int m = factors[1];
  if (m == 1) {
    // Sub-transforms of size 1 are their own input, so the recursion ends by gathering p strided
    // samples; the butterfly below still has to combine them.
    for (int q = 0; q < p; ++q) out[q] = in[q * fstride * instride];
  } else {
    for (int q = 0; q < p; ++q) {
      fftWork(out + q * m, in + q * fstride * instride, fstride * p, instride, factors + 2, plan);
    }
  }
  switch (p) {
    case 2: butterfly2(out, fstride, plan, m); break;
    case 3: butterfly3(out, fstride, plan, m); break;
    case 4: butterfly4(out, fstride, plan, m); break;
    case 5: butterfly5(out, fstride, plan, m); break;
    default: butterflyGeneric(out, fstride, plan, m, p); break;
  }
}

}  // namespace

bool fftRun(const FftPlan& plan, const Complex* in, Complex* out) {
  // The recursion writes out while later branches still read in. For n = 8 the first leaf sets
  // out[1] = in[4], which in place would destroy in[1] before the second branch reads it.
  if (in == out) {
    std::vector<Complex> tmp(plan.size);
    fftWork(tmp.data(), in, 1, 1, plan.factors, plan);
    std::memcpy(out, tmp.data(), sizeof(Complex) * tmp.size());
    return true;
  }
  fftWork(out, in, 1, 1, plan.factors, plan);
  return true;
}

}  // namespace vellara::audio::plain

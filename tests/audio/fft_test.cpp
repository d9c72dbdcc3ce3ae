// The mixed-radix FFT against a direct transform, its factorisation, and the fast path against
// the plain form.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/fft.h"

namespace vellara::audio {
namespace {

// Checks the FFT in a chain of trust: a slow direct sum confirms both the fast and the plain form
// at sizes up to 16000, and the plain form then serves as the reference for larger sizes and for
// the guarded-memory runs. Inputs are seeded pseudo-random signals, and errors are judged relative
// to the largest expected magnitude, so one tolerance fits different sizes. Other tests look at
// the plan itself: its radix pairs, twiddle signs and refusal of sizes below one. The choice of
// wide kernels is made outside the plan, so tests that change it turn it on again after their
// loop.
std::vector<Complex> randomSignal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<Complex> x(n);
  for (auto& c : x) c = {d(rng), d(rng)};
  return x;
}

// O(n^2) transform with the angle reduced modulo n in integers, so its own error stays near
// one rounding per term.
std::vector<Complex> directTransform(const std::vector<Complex>& a, bool inverse) {
  const long n = static_cast<long>(a.size());
  const double sign = inverse ? 1.0 : -1.0;
  // All n distinct angles are computed once here, so the quadratic loop below needs only table
  // lookups.
  std::vector<Complex> cosSin(n);
  for (long i = 0; i < n; ++i) {
    const double phi = sign * 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
    cosSin[i] = {std::cos(phi), std::sin(phi)};
  }
  std::vector<Complex> b(n);
  for (long k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    // Holds j * k modulo n without forming the product. Both idx and k are below n, so their sum
    // is below 2n and one subtraction is enough. With n = 5 and k = 3 it runs 0, 3, 1, 4, 2.
    long idx = 0;
    for (long j = 0; j < n; ++j) {
      const Complex w = cosSin[idx];
      re += static_cast<long double>(a[j].re) * w.re - static_cast<long double>(a[j].im) * w.im;
      im += static_cast<long double>(a[j].re) * w.im + static_cast<long double>(a[j].im) * w.re;
      idx += k;
      if (idx >= n) idx -= n;
    }
    b[k] = {static_cast<double>(re), static_cast<double>(im)};
  }
  return b;
}

// Gives 0 for an empty array.
double maxMagnitude(const std::vector<Complex>& x) {
  double m = 0;
  for (const auto& c : x) m = std::max(m, std::hypot(c.re, c.im));
  return m;
}

// Largest distance between the two arrays relative to the largest magnitude of the expected one.
double relativeError(const std::vector<Complex>& got, const std::vector<Complex>& want) {
  double err = 0;
  // The bound comes from the first array, so the expected one must be at least as long.
  for (std::size_t i = 0; i < got.size(); ++i) {
    err = std::max(err, std::hypot(got[i].re - want[i].re, got[i].im - want[i].im));
  }
  const double scale = maxMagnitude(want);
  // An all-zero expectation has no scale to divide by, so the absolute error is returned instead.
  return scale > 0 ? err / scale : err;
}

// The output starts as a copy of the input, so an in-place run can pass the same array as source
// and destination while the caller's signal stays intact for later comparisons.
std::vector<Complex> run(const FftPlan& plan, const std::vector<Complex>& in, bool inPlace,
                         bool plainForm = false) {
  std::vector<Complex> out = in;
  const Complex* src = in.data();
  if (inPlace) src = out.data();
  const bool ok = plainForm ? plain::fftRun(plan, src, out.data())
                            : fftRun(plan, src, out.data());
  EXPECT_TRUE(ok);
  return out;
}

constexpr int kDirectSizes[] = {1, 2, 3, 4, 5, 7, 8, 11, 12, 16, 22, 30, 60, 97, 2 * 101, 1000,
                                16000};

TEST(Fft, MatchesDirectTransformBothDirectionsInPlaceAndNot) {
  for (int n : kDirectSizes) {
    const auto x = randomSignal(n, 1000u + n);
    for (bool inverse : {false, true}) {
      const auto want = directTransform(x, inverse);
      FftPlanPtr plan(fftCreate(n, inverse));
      ASSERT_NE(plan, nullptr);
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " inverse=" << inverse
                                        << " inPlace=" << inPlace);
        EXPECT_LT(relativeError(run(*plan, x, inPlace), want), 1e-13);
        EXPECT_LT(relativeError(run(*plan, x, inPlace, true), want), 1e-13);
      }
    }
  }
}

TEST(Fft, InputIsLeftUntouchedWhenNotInPlace) {
  const auto x = randomSignal(60, 3);
  FftPlanPtr plan(fftCreate(60, false));
  ASSERT_NE(plan, nullptr);
  // The transform reads this copy, while x stays aside as the record of what the input held. The
  // comparison at the end demands an exact match.
  auto in = x;
  std::vector<Complex> out(60);
  ASSERT_TRUE(fftRun(*plan, in.data(), out.data()));
  EXPECT_EQ(relativeError(in, x), 0.0);
}

TEST(Fft, ForwardThenInverseGivesNTimesTheInput) {
  for (int n : {1, 6, 9, 25, 49, 64, 121, 240, 2 * 101, 16000, 31 * 32}) {
    SCOPED_TRACE(n);
    const auto x = randomSignal(n, 7u * n);
    FftPlanPtr fwd(fftCreate(n, false));
    FftPlanPtr inv(fftCreate(n, true));
    ASSERT_NE(fwd, nullptr);
    ASSERT_NE(inv, nullptr);
    // The forward run is out of place and the inverse in place, so the round trip exercises both
    // modes.
    auto back = run(*inv, run(*fwd, x, false), true);
    // Neither direction scales its result, so the round trip returns n times the signal and the
    // division belongs to the caller.
    for (auto& c : back) c = {c.re / n, c.im / n};
    EXPECT_LT(relativeError(back, x), 1e-13);
  }
}

TEST(Fft, ImpulseAtZeroGivesAllOnes) {
  for (int n : {1, 5, 12, 97, 1000}) {
    for (bool inverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " inverse=" << inverse);
      std::vector<Complex> x(n, Complex{0, 0});
      x[0] = {1, 0};
      FftPlanPtr plan(fftCreate(n, inverse));
      ASSERT_NE(plan, nullptr);
      const auto y = run(*plan, x, false);
      // Only x[0] is nonzero and its twiddle is 1 in every bin, so hardly any rounding can build
      // up and the bound can be far tighter than for random signals.
      EXPECT_LT(relativeError(y, std::vector<Complex>(n, Complex{1, 0})), 1e-15);
    }
  }
}

TEST(Fft, DirectionComesFromThePlan) {
  // A single tone at bin 1 lands on bin 1 forward and on bin n-1 inverse.
  constexpr int n = 16;
  std::vector<Complex> x(n);
  // The tone is exp(2*pi*i*j/n). Forward, the terms of bin k turn by (1 - k)/n per sample and line
  // up only at k = 1; inverse, they turn by (1 + k)/n and line up at k = 15. The sum there is 16,
  // and the other bins cancel to zero.
  for (int j = 0; j < n; ++j) x[j] = {std::cos(2 * M_PI * j / n), std::sin(2 * M_PI * j / n)};
  for (bool inverse : {false, true}) {
    SCOPED_TRACE(inverse);
    FftPlanPtr plan(fftCreate(n, inverse));
    const auto y = run(*plan, x, false);
    const int peak = inverse ? n - 1 : 1;
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(y[k].re, k == peak ? n : 0.0, 1e-12) << k;
      EXPECT_NEAR(y[k].im, 0.0, 1e-12) << k;
    }
  }
}

struct FactorCase {
  int n;
  // Expected radices in the order the plan stores them.
  std::vector<int> radices;
};

TEST(Fft, FactorisesFoursFirstThenTwoThenOddRadicesRising) {
  const FactorCase cases[] = {
      {1, {1}},
      {2, {2}},
      {8, {4, 2}},
      {12, {4, 3}},
      {11, {11}},
      {14, {2, 7}},
      {2 * 101, {2, 101}},
      {27, {3, 3, 3}},
      {49, {7, 7}},
      {30, {2, 3, 5}},
      {960000, {4, 4, 4, 4, 2, 3, 5, 5, 5, 5}},
      {633600, {4, 4, 4, 4, 3, 3, 5, 5, 11}},
      {16000, {4, 4, 4, 2, 5, 5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    FftPlanPtr plan(fftCreate(c.n, false));
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->size, c.n);
    const int pairs = fftFactorCount(*plan);
    // Must stop the case on a mismatch, since the loop below indexes the expected radices by the
    // plan's own pair count.
    ASSERT_EQ(pairs, static_cast<int>(c.radices.size()));
    // Length still to be split after each radix, stored as the second number of the pair. For 30
    // the pairs are (2, 15), (3, 5), (5, 1), so the last one ends at 1.
    int rest = c.n;
    for (int k = 0; k < pairs; ++k) {
      EXPECT_EQ(plan->factors[2 * k], c.radices[k]) << "pair " << k;
      rest /= c.radices[k];
      EXPECT_EQ(plan->factors[2 * k + 1], rest) << "pair " << k;
    }
  }
}

TEST(Fft, TwiddleTableFollowsTheDirection) {
  FftPlanPtr fwd(fftCreate(8, false));
  FftPlanPtr inv(fftCreate(8, true));
  ASSERT_NE(fwd, nullptr);
  ASSERT_NE(inv, nullptr);
  EXPECT_EQ(fwd->inverse, 0);
  EXPECT_NE(inv->inverse, 0);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(fwd->twiddles()[i].re, std::cos(2 * M_PI * i / 8), 1e-15);
    EXPECT_NEAR(fwd->twiddles()[i].im, -std::sin(2 * M_PI * i / 8), 1e-15);
    // The cosine is the same in both directions; the sign of the sine is what separates them.
    EXPECT_NEAR(inv->twiddles()[i].im, std::sin(2 * M_PI * i / 8), 1e-15);
  }
}

TEST(Fft, RefusesSizesBelowOne) {
  for (int n : {0, -1, -960000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(fftCreate(n, false), nullptr);
  }
}

// The fast path rearranges loads, twiddle stepping and leaves, and may use 256-bit loops; it
// must agree with the plain form within 1e-12 of the largest value, on both paths.
TEST(Fft, FastPathAgreesWithThePlainForm) {
  const bool wideAvailable = fftWideKernelsAvailable();
  for (int n : {960000, 633600, 32000, 2 * 7 * 7 * 13, 3 * 3 * 67 * 5, 4 * 4 * 9 * 25 * 2, 6, 10,
                25 * 3 * 2}) {
    const auto x = randomSignal(n, 11u);
    for (bool inverse : {false, true}) {
      FftPlanPtr plan(fftCreate(n, inverse));
      ASSERT_NE(plan, nullptr);
      // The same plan feeds both forms, so a difference comes from the execution and not from the
      // tables.
      const auto want = run(*plan, x, false, true);
      for (bool wide : {false, true}) {
        if (wide && !wideAvailable) continue;
        SCOPED_TRACE(testing::Message() << "n=" << n << " inverse=" << inverse << " wide=" << wide);
        fftUseWideKernels(wide);
        EXPECT_LE(relativeError(run(*plan, x, false), want), 1e-12);
        EXPECT_LE(relativeError(run(*plan, x, true), want), 1e-12);
      }
      // The setting is not part of the plan and would carry over to whatever transforms next.
      fftUseWideKernels(true);
    }
  }
}

// Bytes placed so that they end right before an inaccessible page: any read past them faults.
class GuardedBytes {
 public:
  GuardedBytes(const void* src, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and adds one for the guard. With 4096-byte pages, 100 bytes take
    // 8192: the guard starts at offset 4096 and the data at 3996.
    size_ = ((bytes + page - 1) / page + 1) * page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    uint8_t* guard = base_ + size_ - page;
    mprotect(guard, page, PROT_NONE);
    // The end is what gets aligned to the page, so the start is only as aligned as the byte count
    // allows.
    data_ = guard - bytes;
    std::memcpy(data_, src, bytes);
  }
  ~GuardedBytes() { munmap(base_, size_); }
  // A copy would unmap the same range a second time.
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  void* data() const { return data_; }

 private:
  // Length of the whole mapping, guard page included, as munmap needs it.
  std::size_t size_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// The twiddle table ends the plan's block, and the input is read with large strides: neither
// may be read past its end, whatever the last radix (a lone 2 after the 4s included).
TEST(Fft, ReadsNothingBeyondThePlanOrTheInput) {
  const bool wideAvailable = fftWideKernelsAvailable();
  // 2, 8, 32, 128 and 8192 are powers of 4 times 2, so they end in the lone 2; the others end in
  // an odd radix, and 97 is a single radix.
  for (int n : {2, 8, 32, 128, 2 * 4096, 12, 20, 30, 97, 16000, 2 * 7 * 7 * 13}) {
    const auto x = randomSignal(n, 5u + n);
    for (bool inverse : {false, true}) {
      FftPlanPtr plan(fftCreate(n, inverse));
      ASSERT_NE(plan, nullptr);
      const auto want = run(*plan, x, false, true);
      // Copies the header together with its n twiddles, so the last twiddle lies directly against
      // the guard page.
      const GuardedBytes guardedPlan(plan.get(), sizeof(FftPlan) + sizeof(Complex) * n);
      const GuardedBytes guardedInput(x.data(), sizeof(Complex) * n);
      const auto& p = *static_cast<const FftPlan*>(guardedPlan.data());
      const auto* in = static_cast<const Complex*>(guardedInput.data());
      for (bool wide : {false, true}) {
        if (wide && !wideAvailable) continue;
        SCOPED_TRACE(testing::Message() << "n=" << n << " inverse=" << inverse << " wide=" << wide);
        fftUseWideKernels(wide);
        std::vector<Complex> out(n);
        ASSERT_TRUE(fftRun(p, in, out.data()));
        EXPECT_LE(relativeError(out, want), 1e-12);
        std::vector<Complex> plainOut(n);
        ASSERT_TRUE(plain::fftRun(p, in, plainOut.data()));
        // The plain form does the same arithmetic on the same bytes as the reference run, so it
        // must match exactly, whichever kernels are selected; only the fast path gets a tolerance.
        EXPECT_EQ(relativeError(plainOut, want), 0.0);
      }
      fftUseWideKernels(true);
    }
  }
}

}  // namespace
}  // namespace vellara::audio

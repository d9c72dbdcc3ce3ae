// Mixed-radix complex FFT in double precision for any size n >= 1: a plan fixes size and
// direction once (factorisation and twiddle table), then runs many transforms.
#ifndef VELLARA_AUDIO_FFT_H
#define VELLARA_AUDIO_FFT_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vellara::audio {

// Real part then imaginary part; arrays of them are contiguous, so a Complex[n] has the
// same layout as double[2n].
struct Complex {
  double re;
  double im;
};
static_assert(sizeof(Complex) == 2 * sizeof(double), "complex arrays must be dense");

// One block: this header followed by `size` twiddles. Pair k of `factors` is
// (radix p_k, size m_k of each sub-transform); the last pair has m = 1.
struct alignas(16) FftPlan {
  int32_t size;
  int32_t inverse;
  int32_t factors[64];

  Complex* twiddles() { return reinterpret_cast<Complex*>(this + 1); }
  const Complex* twiddles() const { return reinterpret_cast<const Complex*>(this + 1); }
};

// Returns the plan, or nullptr when n < 1 or the block cannot be allocated.
// twiddle[i] = e^(-2*pi*i*i/n) forward, e^(+2*pi*i*i/n) inverse.
FftPlan* fftCreate(int32_t n, bool inverse);
// Memory for large transform arrays and plans (on huge pages where the system allows); release
// with std::free. nullptr when there is none.
void* allocateLarge(std::size_t bytes);

// Releases the plan's single block; nullptr is allowed.
void fftDestroy(FftPlan* plan);

struct FftPlanDeleter {
  void operator()(FftPlan* plan) const { fftDestroy(plan); }
};
using FftPlanPtr = std::unique_ptr<FftPlan, FftPlanDeleter>;

// out[k] = sum_j in[j] * e^(-/+ 2*pi*i*j*k/n), unscaled. `in` and `out` may be the same array
// (the run then goes through a temporary). Returns false only when an in-place run cannot get
// its temporary; `out` is then unchanged.
bool fftRun(const FftPlan& plan, const Complex* in, Complex* out);

// The radix pairs of a plan as a list, in the order the recursion uses them.
int32_t fftFactorCount(const FftPlan& plan);

// Runs use 256-bit butterfly loops where the processor has AVX2 and FMA; they differ from the
// 128-bit path only by the rounding of fused products. On by default; the switch lets tests
// check both paths on one machine.
bool fftWideKernelsAvailable();
void fftUseWideKernels(bool use);

namespace plain {
// The textbook form of the same recursion and butterflies, without any of the fast path's
// rearrangements (scratch per generic butterfly, twiddles indexed in the loop). Kept as the
// yardstick for the fast path in tests and benchmarks.
bool fftRun(const FftPlan& plan, const Complex* in, Complex* out);
}  // namespace plain

}  // namespace vellara::audio

#endif  // VELLARA_AUDIO_FFT_H

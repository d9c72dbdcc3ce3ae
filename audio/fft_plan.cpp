// FFT plans: the single block with the factorisation and the twiddle table.
#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "audio/fft.h"

namespace vellara::audio {
namespace {

// Radix 4 first, then at most one 2, then odd radices rising; a remainder with no divisor up to
// sqrt of the starting size is a prime and is taken whole.
void factorise(int32_t n, int32_t* factors) {
  const int32_t s = static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(n))));
  int32_t p = 4;
  do {
    while (n % p != 0) {
      if (p == 4) {
        p = 2;
      } else if (p == 2) {
        p = 3;
      } else {
        p += 2;
      }
      if (p > s) p = n;
    }
    *factors++ = p;
    n /= p;
    *factors++ = n;
  } while (n > 1);
}

}  // namespace

void* allocateLarge(std::size_t bytes) {
  // Large transforms walk their tables with big strides; on 2 MiB pages those walks stay
  // within the translation cache. Below a few pages the plain heap is as good.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes < 2 * kHugePage) return std::malloc(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);  // advice only; failure changes nothing
  return p;
}

FftPlan* fftCreate(int32_t n, bool inverse) {
  if (n < 1) return nullptr;
  const std::size_t bytes = sizeof(FftPlan) + sizeof(Complex) * static_cast<std::size_t>(n);
  void* block = allocateLarge(bytes);
  if (block == nullptr) return nullptr;
  auto* plan = new (block) FftPlan{};
  plan->size = n;
  plan->inverse = inverse ? 1 : 0;
  Complex* tw = plan->twiddles();
  for (int32_t i = 0; i < n; ++i) {
    double phi = i * -6.283185307179586 / n;
    if (inverse) phi = -phi;
    tw[i] = Complex{std::cos(phi), std::sin(phi)};
  }
  factorise(n, plan->factors);
  return plan;
}

void fftDestroy(FftPlan* plan) { std::free(plan); }

int32_t fftFactorCount(const FftPlan& plan) {
  int32_t k = 0;
  while (plan.factors[2 * k + 1] != 1) ++k;
  return k + 1;
}

}  // namespace vellara::audio

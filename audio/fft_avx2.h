// Butterfly loops in 256-bit registers; see fft_avx2.cpp. Only call them when wide() is true.
#ifndef VELLARA_AUDIO_FFT_AVX2_H
#define VELLARA_AUDIO_FFT_AVX2_H

#include <cstddef>

#include "audio/fft.h"

namespace vellara::audio::avx2 {

// Each handles groups u = 0 .. (m & ~1) - 1 and returns that count.
int butterfly2(Complex* out, std::size_t fstride, const Complex* tw, int m);
int butterfly3(Complex* out, std::size_t fstride, const Complex* tw, int m, double e,
               bool loadAll);
template <bool Inverse>
int butterfly4(Complex* out, std::size_t fstride, const Complex* tw, int m, bool loadAll);
int butterfly5(Complex* out, std::size_t fstride, const Complex* tw, int m, Complex ya, Complex yb,
               bool loadAll);

// `count` sibling leaves of radix p (2 to 5) in pairs: leaf q reads in[q*inStep + r*s] for
// r < p and writes out[q*p .. q*p + p - 1]; `fstride` is the leaves' stage stride into the
// twiddle table tw. Returns how many leaves it did (0 for another radix).
int leafPairs(Complex* out, const Complex* in, std::size_t inStep, std::size_t s, int count,
              int p, const Complex* tw, std::size_t fstride, bool inverse);

}  // namespace vellara::audio::avx2

#endif  // VELLARA_AUDIO_FFT_AVX2_H

// Forward transforms of the synchronisation sizes: the fast path, its plain form, and FFTW
// (FFTW_ESTIMATE, out of place) side by side in one run. Report ratios to FFTW.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

#include "audio/fft.h"

namespace {

using vellara::audio::Complex;

// Times one forward transform of a given size in three ways on equal data. A generator with a
// fixed seed fills the input, so a size gives the same numbers to each benchmark and to each run.
// Plans, buffers and input are made before the timed loop, which leaves the execution alone to be
// measured. The macro at the end registers the three benchmarks for one size next to each other.
std::vector<Complex> signal(int n) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<Complex> x(n);
  for (auto& c : x) c = {d(rng), d(rng)};
  return x;
}

void vellaraFast(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto in = signal(n);
  std::vector<Complex> out(n);
  vellara::audio::FftPlanPtr plan(vellara::audio::fftCreate(n, false));
  for (auto _ : state) {
    vellara::audio::fftRun(*plan, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

void vellaraPlain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto in = signal(n);
  std::vector<Complex> out(n);
  // The plan is made just as in vellaraFast, so the two differ only in which fftRun reads it.
  vellara::audio::FftPlanPtr plan(vellara::audio::fftCreate(n, false));
  for (auto _ : state) {
    vellara::audio::plain::fftRun(*plan, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

void fftwEstimate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto* in = fftw_alloc_complex(n);
  auto* out = fftw_alloc_complex(n);
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  const auto x = signal(n);
  // Filled after planning, because FFTW's measuring planners overwrite both arrays; this order
  // stays right if the flag is changed.
  for (int i = 0; i < n; ++i) {
    in[i][0] = x[i].re;
    in[i][1] = x[i].im;
  }
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}


}  // namespace

// #n puts the size into the name and Arg adds it again, so 32000 is listed as
// fftw_estimate/32000/32000.
#define VELLARA_FFT_SIZE(n)                                                             \
  BENCHMARK(fftwEstimate)->Name("fftw_estimate/" #n)->Arg(n)->Unit(benchmark::kMicrosecond); \
  BENCHMARK(vellaraFast)->Name("vellara_fast/" #n)->Arg(n)->Unit(benchmark::kMicrosecond);   \
  BENCHMARK(vellaraPlain)->Name("vellara_plain/" #n)->Arg(n)->Unit(benchmark::kMicrosecond);

VELLARA_FFT_SIZE(960000)
VELLARA_FFT_SIZE(633600)
VELLARA_FFT_SIZE(32000)

BENCHMARK_MAIN();

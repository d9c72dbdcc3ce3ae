// Continuous-time test sounds: sums of sines with a deterministic layout from a seed.
#include "synth/sound_signal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace vellara::synth {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kMaxHz = 3400.0;
constexpr double kRamp = 0.02;  // attack and release of a burst, seconds
// Samples rendered from one exact phase before the rotation restarts, bounding rounding drift.
constexpr int64_t kBlock = 2048;

}  // namespace

SoundSignal::SoundSignal(const SignalParams& params) : params_(params) {
  std::mt19937_64 rng(params.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  switch (params.kind) {
    case SignalKind::Silence:
      break;
    case SignalKind::Tone:
      floor_.push_back({params.toneHz, 0.0, params.amplitude});
      break;
    case SignalKind::Noise: {
      constexpr int kSines = 64;
      for (int i = 0; i < kSines; ++i)
        floor_.push_back({150.0 + unit(rng) * (kMaxHz - 150.0), kTwoPi * unit(rng), params.amplitude / kSines});
      break;
    }
    case SignalKind::SpeechBursts: {
      constexpr int kFloorSines = 24;
      for (int i = 0; i < kFloorSines; ++i)
        floor_.push_back({150.0 + unit(rng) * (kMaxHz - 150.0), kTwoPi * unit(rng), params.amplitude * 0.012});
      double t = 0.05 + 0.2 * unit(rng);
      while (t < params.length) {
        Burst b;
        b.start = t;
        b.end = std::min(params.length, t + 0.15 + 0.45 * unit(rng));
        const double f0 = 90.0 + 170.0 * unit(rng);
        const double formant[3] = {300.0 + 600.0 * unit(rng), 900.0 + 1300.0 * unit(rng), 2200.0 + 1000.0 * unit(rng)};
        double total = 0;
        for (int h = 1; h * f0 < kMaxHz; ++h) {
          const double hz = h * f0;
          double a = 0;
          for (int k = 0; k < 3; ++k) a += std::exp(-std::pow((hz - formant[k]) / (120.0 + 60.0 * k), 2.0)) / (k + 1);
          a += 0.05;
          b.partials.push_back({hz, kTwoPi * unit(rng), a});
          total += a;
        }
        // The peak is at most the sum of the amplitudes: keep it within the requested peak.
        const double gain = params.amplitude * (0.6 + 0.4 * unit(rng)) / total;
        for (Partial& p : b.partials) p.amplitude *= gain;
        bursts_.push_back(std::move(b));
        t = bursts_.back().end + 0.05 + 0.45 * unit(rng);
      }
      break;
    }
  }
}

double SoundSignal::envelope(const Burst& b, double t) {
  if (t <= b.start || t >= b.end) return 0.0;
  const double edge = std::min({t - b.start, b.end - t, kRamp}) / kRamp;
  return 0.5 - 0.5 * std::cos(edge * kTwoPi / 2.0);
}

double SoundSignal::valueAt(double t) const {
  if (params_.kind == SignalKind::SpeechBursts && (t < 0 || t > params_.length)) return 0.0;
  double v = 0;
  for (const Partial& p : floor_) v += p.amplitude * std::sin(kTwoPi * p.hz * t + p.phase);
  auto it = std::lower_bound(bursts_.begin(), bursts_.end(), t, [](const Burst& b, double x) { return b.end < x; });
  if (it != bursts_.end() && t > it->start) {
    const double e = envelope(*it, t);
    for (const Partial& p : it->partials) v += e * p.amplitude * std::sin(kTwoPi * p.hz * t + p.phase);
  }
  return v;
}

// Adds the partials to out[first..last) (sample i at time t0 + i / rate), advancing each sine by
// complex rotation from an exact phase at the start of every block.
void SoundSignal::addPartials(const std::vector<Partial>& partials, double t0, int rate, float* out, int64_t first,
                              int64_t last) {
  std::vector<double> acc(size_t(std::clamp<int64_t>(last - first, 0, kBlock)));
  for (int64_t b0 = first; b0 < last; b0 += kBlock) {
    const int64_t n = std::min(kBlock, last - b0);
    std::fill(acc.begin(), acc.begin() + n, 0.0);
    const double tb = t0 + double(b0) / rate;
    for (const Partial& p : partials) {
      std::complex<double> z = std::polar(p.amplitude, kTwoPi * p.hz * tb + p.phase);
      const std::complex<double> step = std::polar(1.0, kTwoPi * p.hz / rate);
      for (int64_t i = 0; i < n; ++i) {
        acc[size_t(i)] += z.imag();
        z *= step;
      }
    }
    for (int64_t i = 0; i < n; ++i) out[b0 + i] += float(acc[size_t(i)]);
  }
}

std::vector<float> SoundSignal::render(double t0, int rate, int64_t count) const {
  std::vector<float> out(size_t(std::max<int64_t>(0, count)), 0.0f);
  if (count <= 0 || rate <= 0) return out;
  // Indices of the samples whose time lies in [a, b].
  auto firstAt = [&](double a) { return std::clamp<int64_t>(int64_t(std::ceil((a - t0) * rate - 1e-9)), 0, count); };
  auto endAt = [&](double b) { return std::clamp<int64_t>(int64_t(std::floor((b - t0) * rate + 1e-9)) + 1, 0, count); };
  if (params_.kind != SignalKind::SpeechBursts) {
    addPartials(floor_, t0, rate, out.data(), 0, count);
    return out;
  }
  // The speech signal exists on [0, length] only, its floor included.
  addPartials(floor_, t0, rate, out.data(), firstAt(0.0), endAt(params_.length));
  const double t1 = t0 + double(count - 1) / rate;
  auto it = std::lower_bound(bursts_.begin(), bursts_.end(), t0, [](const Burst& b, double x) { return b.end < x; });
  for (; it != bursts_.end() && it->start <= t1; ++it) {
    const int64_t first = firstAt(it->start), last = endAt(it->end);
    if (last <= first) continue;
    std::vector<float> part(size_t(last - first), 0.0f);
    addPartials(it->partials, t0 + double(first) / rate, rate, part.data(), 0, last - first);
    for (int64_t i = first; i < last; ++i)
      out[size_t(i)] += float(envelope(*it, t0 + double(i) / rate) * part[size_t(i - first)]);
  }
  return out;
}

}  // namespace vellara::synth

// Offset estimation by FFT cross-correlation, normalised lag by lag with running sums.
#include "audio/offset_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdlib>

namespace vellara::audio {
namespace {

// Bounds of the cross-check: a primary lag in the outer tenth of its range is suspect.
constexpr int32_t kAgreement = 10;
constexpr double kOuterFraction = 0.9;
constexpr double kShortWindow = 0.66;

// Pearson coefficient at one lag from the overlap sums and the raw cross sum sxy.
double coefficient(const OverlapSums& s, double sxy, double threshold) {
  const double n = s.count;
  const double den = (n * s.syy - s.sy * s.sy) * (n * s.sxx - s.sx * s.sx);
  if (den > threshold) return (n * sxy - s.sx * s.sy) / std::sqrt(den);
  return 0.0;
}

void addPair(OverlapSums& s, double x, double y) {
  s.sx += x;
  s.sy += y;
  s.sxx += x * x;
  s.syy += y * y;
}

// The best lag of one input against the reference from the raw cross sums in `corr`
// (index L for L >= 0, M + L for L < 0, both scaled by M).
int32_t scoreLags(const PcmView& x, const PcmView& y, uint32_t n, uint32_t m,
                  const Complex* corr) {
  const int64_t big = 2 * static_cast<int64_t>(n);
  const double scale = static_cast<double>(big);
  const int32_t reach = static_cast<int32_t>(n - m);
  int32_t lag = 0;
  double best = 0;
  OverlapSums s = initOverlapSums(x, y, n, -reach);
  for (int32_t l = -reach; l < 0; ++l) {
    // The floor on the denominator keeps a (near) constant overlap from scoring; lags below 0
    // use a higher floor than lags from 0 up.
    const double r = coefficient(s, corr[big + l].re / scale, 10.01);
    if (r > best) {
      best = r;
      lag = l;
    }
    s.count += 1;
    addPair(s, x.at(static_cast<std::size_t>(n + l)), y.at(static_cast<std::size_t>(-l - 1)));
  }
  for (int32_t l = 0; l <= reach; ++l) {
    const double r = coefficient(s, corr[l].re / scale, 0.01);
    if (r > best) {
      best = r;
      lag = l;
    }
    s.count -= 1;
    const double xo = x.at(static_cast<std::size_t>(l));
    const double yo = y.at(static_cast<std::size_t>(n - l - 1));
    s.sx -= xo;
    s.sy -= yo;
    s.sxx -= xo * xo;
    s.syy -= yo * yo;
  }
  return lag;
}

}  // namespace

ComplexArray allocateComplexArray(std::size_t count) {
  if (count > SIZE_MAX / sizeof(Complex)) return nullptr;
  return ComplexArray(static_cast<Complex*>(allocateLarge(count * sizeof(Complex))));
}

void loadZeroPadded(const PcmView& samples, Complex* dst, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    dst[k] = Complex{static_cast<double>(samples.at(k)), 0.0};
    dst[static_cast<std::size_t>(n) + k] = Complex{0.0, 0.0};
  }
}

OverlapSums initOverlapSums(const PcmView& x, const PcmView& y, uint32_t n, int32_t lag) {
  OverlapSums s;
  const int64_t len = n;
  const int64_t l = lag;
  s.count = static_cast<uint32_t>(len - (l < 0 ? -l : l));
  const int64_t begin = std::max<int64_t>(0, -l);
  const int64_t end = l >= 0 ? len - l : len;
  for (int64_t i = begin; i < end; ++i) {
    addPair(s, x.at(static_cast<std::size_t>(i + l)), y.at(static_cast<std::size_t>(i)));
  }
  return s;
}

bool bestLags(const PcmView* buffers, uint32_t j, uint32_t n, uint32_t m, int32_t* lags,
              const ComplexArrayAllocator& allocate) {
  std::fill(lags, lags + j, 0);
  if (j < 2) return true;  // the reference alone: its lag is 0 by definition
  m = std::min(m, n);
  const uint64_t big = 2 * static_cast<uint64_t>(n);
  if (n == 0 || big > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return n == 0;  // nothing to compare; a window beyond any plan size has no memory
  }
  FftPlanPtr forward(fftCreate(static_cast<int32_t>(big), false));
  FftPlanPtr inverse(fftCreate(static_cast<int32_t>(big), true));
  if (!forward || !inverse) return false;
  ComplexArray a = allocate(big);
  ComplexArray b = a ? allocate(big) : nullptr;
  ComplexArray x = b ? allocate(big) : nullptr;
  ComplexArray y = x ? allocate(big) : nullptr;
  if (!y) return false;

  // A transform that cannot get its scratch leaves its output as it was (uninitialised here):
  // nothing may be scored from it.
  const auto noMemory = [&] {
    std::fill(lags, lags + j, 0);
    return false;
  };
  loadZeroPadded(buffers[0], a.get(), n);
  if (!fftRun(*forward, a.get(), x.get())) return noMemory();
  for (uint32_t k = 1; k < j; ++k) {
    loadZeroPadded(buffers[k], b.get(), n);
    if (!fftRun(*forward, b.get(), y.get())) return noMemory();
    for (uint64_t f = 0; f < big; ++f) {
      const Complex xf = x[f];
      const Complex yf = y[f];
      b[f] = Complex{xf.re * yf.re + xf.im * yf.im, xf.im * yf.re - xf.re * yf.im};
    }
    if (!fftRun(*inverse, b.get(), a.get())) return noMemory();
    lags[k] = scoreLags(buffers[0], buffers[k], n, m, a.get());
  }
  return true;
}

bool estimateShifts(const std::vector<PcmView>& input, uint32_t n, uint32_t m,
                    std::vector<int32_t>& shifts, std::vector<int32_t>& statuses,
                    const ComplexArrayAllocator& allocate) {
  const uint32_t count = static_cast<uint32_t>(input.size());
  m = std::min(m, n);
  shifts.assign(count, 0);
  statuses.assign(count, kStatusSilent);
  std::vector<PcmView> buffers = input;
  std::vector<uint32_t> perm(count);
  for (uint32_t k = 0; k < count; ++k) perm[k] = k;

  // Active inputs to the front; the reference is whatever ends up in place 0.
  uint32_t i = 0;
  uint32_t j = count;
  while (i < j) {
    bool active = false;
    const std::size_t limit = std::min<std::size_t>(n, buffers[i].samples());
    for (std::size_t k = 0; k < limit && !active; ++k) active = buffers[i].at(k) != 0;
    if (active) {
      ++i;
    } else {
      --j;
      std::swap(buffers[i], buffers[j]);
      std::swap(perm[i], perm[j]);
    }
  }

  std::vector<int32_t> s1(count, 0);
  std::vector<int32_t> st(count, kStatusSilent);
  if (j > 0) {
    const uint32_t n2 = static_cast<uint32_t>(static_cast<double>(n) * kShortWindow);
    const uint32_t m2 = static_cast<uint32_t>(static_cast<double>(m) * kShortWindow);
    std::vector<int32_t> s2(j, 0);
    if (!bestLags(buffers.data(), j, n, m, s1.data(), allocate) ||
        !bestLags(buffers.data(), j, n2, m2, s2.data(), allocate)) {
      return false;  // shifts stay 0
    }
    const int32_t outer = static_cast<int32_t>(static_cast<double>(n - m) * kOuterFraction);
    for (uint32_t k = 0; k < j; ++k) {
      st[k] = kStatusPrimary;
      // An edge lag that the shorter window does not confirm is taken from the shorter window.
      // No input is graded implausible: the shorter window's own lag carries no evidence
      // beyond its value, so there is nothing to grade it by.
      if (std::abs(s2[k] - s1[k]) > kAgreement && std::abs(s1[k]) > outer) {
        st[k] = kStatusSecondary;
        s1[k] = s2[k];
      }
    }
    int32_t mx = 0;
    for (uint32_t k = 0; k < j; ++k) mx = std::max(mx, s1[k]);
    for (uint32_t k = 0; k < j; ++k) s1[k] = mx - s1[k];
  }
  for (uint32_t k = 0; k < count; ++k) {
    shifts[perm[k]] = s1[k];
    statuses[perm[k]] = st[k];
  }
  return true;
}

int32_t passResult(const std::vector<int32_t>& statuses) {
  if (statuses.empty()) return kPassNoInputs;
  int32_t result = kPassConsistent;
  for (int32_t s : statuses) {
    if (s == kStatusSilent) return kPassSilentInput;
    if (s == kStatusImplausible) return kPassImplausible;
    if (s == kStatusSecondary) result = kPassCrossChecked;
  }
  return result;
}

Window windowFor(uint32_t rate, float commonLength) {
  // A negative or undefined length compares nothing.
  const float h = commonLength > 0.0f ? std::trunc(commonLength) : 0.0f;
  const float n = static_cast<float>(rate) * h;
  const float m = static_cast<float>(rate) * h * 0.5f;
  // Beyond 2^32 the counts no longer fit; such a window could never be transformed anyway.
  constexpr float kLimit = 4294967296.0f;
  Window w;
  w.n = n < kLimit ? static_cast<uint64_t>(n) : std::numeric_limits<uint64_t>::max();
  w.m = m < kLimit ? static_cast<uint64_t>(m) : std::numeric_limits<uint64_t>::max();
  return w;
}

int32_t estimatePass(const std::vector<PcmView>& buffers, uint32_t rate, float commonLength,
                     std::vector<int32_t>& shifts, const ComplexArrayAllocator& allocate) {
  shifts.assign(buffers.size(), 0);
  if (buffers.empty()) return kPassNoInputs;
  const Window w = windowFor(rate, commonLength);
  if (w.n > std::numeric_limits<uint32_t>::max()) return kPassOutOfMemory;
  std::vector<int32_t> statuses;
  if (!estimateShifts(buffers, static_cast<uint32_t>(w.n), static_cast<uint32_t>(w.m), shifts,
                      statuses, allocate)) {
    shifts.assign(buffers.size(), 0);
    return kPassOutOfMemory;
  }
  return passResult(statuses);
}

}  // namespace vellara::audio

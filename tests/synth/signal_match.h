// Comparing decoded sound with the signal it should carry.
#pragma once

#include <cmath>
#include <vector>

namespace vellara::synth::testing {

// The lag (in samples, within +-maxLag) at which `decoded` best matches `reference`:
// decoded[i + lag] ~ reference[i].
inline int bestLag(const std::vector<float>& decoded, const std::vector<float>& reference, int maxLag) {
  int best = 0;
  double bestScore = -1e300;
  const int n = int(reference.size());
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double score = 0;
    for (int i = maxLag; i < n - maxLag && i + lag < int(decoded.size()); ++i)
      score += double(decoded[size_t(i + lag)]) * reference[size_t(i)];
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

// Energy of (a - b) over the energy of b, over the first n samples.
inline double relativeError(const std::vector<float>& a, const std::vector<float>& b, size_t n) {
  double err = 0, ref = 0;
  for (size_t i = 0; i < n; ++i) {
    err += std::pow(double(a[i]) - b[i], 2);
    ref += std::pow(double(b[i]), 2);
  }
  return ref > 0 ? err / ref : INFINITY;
}

}  // namespace vellara::synth::testing

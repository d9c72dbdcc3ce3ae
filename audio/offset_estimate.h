// Offset estimation: how many samples each input began before the input that began last, from
// the lag of highest normalised cross-correlation with a reference input, with a cross-check
// over a shorter window. Pure: works on sample buffers, no media headers.
#ifndef VELLARA_AUDIO_OFFSET_ESTIMATE_H
#define VELLARA_AUDIO_OFFSET_ESTIMATE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "audio/fft.h"

namespace vellara::audio {

// Decoded sound of one input: signed 16-bit little-endian samples at the analysis rate. Samples
// past the bytes held read as 0, so a short buffer is never read beyond its end.
struct PcmView {
  const uint8_t* bytes = nullptr;
  std::size_t size = 0;  // in bytes

  std::size_t samples() const { return size / 2; }
  int16_t at(std::size_t k) const {
    if (k >= samples()) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * k]) |
                                static_cast<uint16_t>(bytes[2 * k + 1]) << 8);
  }
};

// Result codes of one pass, as processAudios returns them.
enum PassResult : int32_t {
  kPassConsistent = 0,     // every input has status 0
  kPassCrossChecked = 1,   // some estimate was replaced by the shorter window's
  kPassImplausible = 2,    // reserved: some input graded implausible (no input is graded so)
  kPassSilentInput = -1,   // some input is silent
  kPassNoInputs = 103,     // there are no inputs
  kPassOutOfMemory = 104,  // the transforms' memory could not be had; every shift is 0
};

// Per-input grade of one pass.
enum InputStatus : int32_t {
  kStatusSilent = -1,
  kStatusPrimary = 0,
  kStatusSecondary = 1,
  kStatusImplausible = 2,  // reserved; the scan of the result code honours it
};

// Running sums over the reference (x) and one input (y) where they overlap at one lag.
struct OverlapSums {
  uint32_t count = 0;
  double sx = 0;
  double sy = 0;
  double sxx = 0;
  double syy = 0;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using ComplexArray = std::unique_ptr<Complex[], FreeDeleter>;

// Where bestLags takes its four arrays of 2N complex values (uninitialised); an empty pointer
// means there is no memory for them. Tests swap it to make allocations fail.
using ComplexArrayAllocator = std::function<ComplexArray(std::size_t count)>;
ComplexArray allocateComplexArray(std::size_t count);

// dst[k] = (sample k, 0) and dst[n + k] = 0 for k < n.
void loadZeroPadded(const PcmView& samples, Complex* dst, uint32_t n);

// Direct sums for lag L (x[i + L] paired with y[i], both indices in [0, N)).
OverlapSums initOverlapSums(const PcmView& x, const PcmView& y, uint32_t n, int32_t lag);

// For each of the j buffers (reference first) the lag in [-(N - m), N - m] of highest positive
// Pearson coefficient against the reference, 0 if none is positive; lags[0] = 0. Returns false,
// with every lag 0, when the plans, arrays or a transform's scratch cannot be allocated.
bool bestLags(const PcmView* buffers, uint32_t j, uint32_t n, uint32_t m, int32_t* lags,
              const ComplexArrayAllocator& allocate = allocateComplexArray);

// Shifts (samples to skip, >= 0) and statuses for every buffer, in input order, comparing the
// first N samples with lags down to an overlap of m (m is taken as at most N). Returns false,
// with every shift 0, when bestLags could not allocate.
bool estimateShifts(const std::vector<PcmView>& buffers, uint32_t n, uint32_t m,
                    std::vector<int32_t>& shifts, std::vector<int32_t>& statuses,
                    const ComplexArrayAllocator& allocate = allocateComplexArray);

// The pass result from the statuses, scanned in input order: -1 and 2 end the scan at once.
int32_t passResult(const std::vector<int32_t>& statuses);

// Comparison window from the common length (seconds) at the analysis rate R: N = R times the
// whole seconds, m = N / 2, both in single precision as the rest of the pass counts them.
struct Window {
  uint64_t n = 0;
  uint64_t m = 0;
};
Window windowFor(uint32_t rate, float commonLength);

// The whole estimation stage: window, shifts and the result code. `shifts` is replaced by one
// entry per buffer (all 0 unless estimated).
int32_t estimatePass(const std::vector<PcmView>& buffers, uint32_t rate, float commonLength,
                     std::vector<int32_t>& shifts,
                     const ComplexArrayAllocator& allocate = allocateComplexArray);

}  // namespace vellara::audio

#endif  // VELLARA_AUDIO_OFFSET_ESTIMATE_H

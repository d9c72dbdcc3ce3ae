// Offset estimation on generated signals with known offsets.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "audio/offset_estimate.h"

// The transforms take their scratch for radices above 32 with nothrow new[]; while this is set,
// that allocation fails, as it would when memory runs out.
bool gFailNothrowArrays = false;

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (gFailNothrowArrays) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace vellara::audio {
namespace {

// Owns the bytes behind a PcmView.
struct Track {
  std::vector<uint8_t> bytes;
  PcmView view() const { return PcmView{bytes.data(), bytes.size()}; }
};

Track track(const std::vector<int16_t>& s) {
  Track t;
  t.bytes.resize(2 * s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<uint16_t>(s[i]);
    t.bytes[2 * i] = static_cast<uint8_t>(u & 0xff);
    t.bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return t;
}

std::vector<int16_t> noise(std::size_t n, unsigned seed, double amplitude = 6000) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, amplitude);
  std::vector<int16_t> s(n);
  for (auto& v : s) v = static_cast<int16_t>(std::clamp(d(rng), -32768.0, 32767.0));
  return s;
}

// Syllable-like bursts: noise under an envelope that is on for 40..250 ms and off for
// 20..150 ms at 8000 Hz, so long stretches are silent as in speech.
std::vector<int16_t> bursts(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> on(320, 2000), off(160, 1200);
  std::normal_distribution<double> d(0.0, 5000.0);
  std::vector<int16_t> s(n, 0);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t len = on(rng);
    for (std::size_t k = 0; k < len && i < n; ++k, ++i) {
      const double env = std::sin(M_PI * static_cast<double>(k) / static_cast<double>(len));
      s[i] = static_cast<int16_t>(std::clamp(d(rng) * env, -32768.0, 32767.0));
    }
    i += off(rng);
  }
  return s;
}

// What a camera that started recording at master sample `start` holds: master[start + i].
std::vector<int16_t> recording(const std::vector<int16_t>& master, std::size_t start,
                               std::size_t length) {
  return std::vector<int16_t>(master.begin() + start, master.begin() + start + length);
}

std::vector<PcmView> views(const std::vector<Track>& tracks) {
  std::vector<PcmView> v;
  for (const auto& t : tracks) v.push_back(t.view());
  return v;
}

// Lag of highest positive coefficient by direct sums at every lag.
int32_t directBestLag(const PcmView& x, const PcmView& y, uint32_t n, uint32_t m) {
  const int32_t reach = static_cast<int32_t>(n - m);
  int32_t lag = 0;
  double best = 0;
  for (int32_t l = -reach; l <= reach; ++l) {
    double c = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(n); ++i) {
      if (i + l < 0 || i + l >= static_cast<int32_t>(n)) continue;
      const double a = x.at(i + l), b = y.at(i);
      c += 1;
      sx += a;
      sy += b;
      sxx += a * a;
      syy += b * b;
      sxy += a * b;
    }
    const double den = (c * syy - sy * sy) * (c * sxx - sx * sx);
    const double r = den > (l < 0 ? 10.01 : 0.01) ? (c * sxy - sx * sy) / std::sqrt(den) : 0;
    if (r > best) {
      best = r;
      lag = l;
    }
  }
  return lag;
}

TEST(OffsetEstimate, BestLagsMatchesDirectSearchOverEveryLag) {
  struct Case {
    uint32_t n, m;
    unsigned seed;
    int shift;  // input = reference moved by this many samples (cyclic, so the peak is weak)
  };
  constexpr Case kCases[] = {{200, 50, 1, 17}, {211, 100, 2, -40}, {150, 30, 3, 0},
                             {97, 96, 4, 0},   {240, 120, 5, 90}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " m=" << c.m << " shift=" << c.shift);
    const auto x = noise(c.n, c.seed);
    auto y = noise(c.n, c.seed + 100, 3000);
    for (uint32_t i = 0; i < c.n; ++i) {
      y[i] = static_cast<int16_t>(y[i] / 2 + x[(i + c.n + c.shift) % c.n] / 2);
    }
    const std::vector<Track> t = {track(x), track(y), track(noise(c.n, c.seed + 7))};
    const auto v = views(t);
    int32_t lags[3] = {99, 99, 99};
    ASSERT_TRUE(bestLags(v.data(), 3, c.n, c.m, lags));
    EXPECT_EQ(lags[0], 0);
    EXPECT_EQ(lags[1], directBestLag(v[0], v[1], c.n, c.m));
    EXPECT_EQ(lags[2], directBestLag(v[0], v[2], c.n, c.m));
  }
}

TEST(OffsetEstimate, OverlapSumsCoverExactlyTheOverlappingPairs) {
  const auto x = noise(50, 8), y = noise(50, 9);
  const Track tx = track(x), ty = track(y);
  for (int32_t lag : {-49, -20, -1, 0, 1, 33, 49, 50, -50}) {
    SCOPED_TRACE(lag);
    const OverlapSums s = initOverlapSums(tx.view(), ty.view(), 50, lag);
    OverlapSums want;
    for (int i = 0; i < 50; ++i) {
      if (i + lag < 0 || i + lag >= 50) continue;
      want.count += 1;
      want.sx += x[i + lag];
      want.sy += y[i];
      want.sxx += double(x[i + lag]) * x[i + lag];
      want.syy += double(y[i]) * y[i];
    }
    EXPECT_EQ(s.count, want.count);
    EXPECT_EQ(s.sx, want.sx);
    EXPECT_EQ(s.sy, want.sy);
    EXPECT_EQ(s.sxx, want.sxx);
    EXPECT_EQ(s.syy, want.syy);
  }
}

TEST(OffsetEstimate, LoadZeroPaddedFillsTheSecondHalfWithZeros) {
  const Track t = track({5, -7, 300});
  std::vector<Complex> dst(6, Complex{9, 9});
  loadZeroPadded(t.view(), dst.data(), 3);
  const double want[6] = {5, -7, 300, 0, 0, 0};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(dst[k].re, want[k]) << k;
    EXPECT_EQ(dst[k].im, 0.0) << k;
  }
}

// Input 1 began D samples before input 0, so it holds D extra samples before the common part.
// Up to nine tenths of the range the primary estimate stands on its own.
TEST(OffsetEstimate, InputStartingEarlierGetsItsHeadStartAsShift) {
  constexpr uint32_t n = 8000, m = 4000;
  constexpr uint32_t kD[] = {0, 1, 37, 1500, 3600};
  const auto master = bursts(3 * n, 21);
  for (uint32_t d : kD) {
    SCOPED_TRACE(d);
    const std::vector<Track> t = {track(recording(master, d, n)),
                                  track(recording(master, 0, n))};
    int32_t lags[2];
    ASSERT_TRUE(bestLags(views(t).data(), 2, n, m, lags));
    EXPECT_EQ(lags[1], -static_cast<int32_t>(d));
    std::vector<int32_t> shifts, statuses;
    ASSERT_TRUE(estimateShifts(views(t), n, m, shifts, statuses));
    EXPECT_EQ(shifts, (std::vector<int32_t>{0, static_cast<int32_t>(d)}));
    EXPECT_EQ(statuses, (std::vector<int32_t>{kStatusPrimary, kStatusPrimary}));
  }
}

struct StartsCase {
  const char* name;
  std::vector<std::size_t> starts;  // master sample at which each camera started; ~0 = silent
  bool speech;
};

TEST(OffsetEstimate, SeveralInputsWithOffsetsOfBothSignsAndSilentOnes) {
  constexpr std::size_t kSilent = std::numeric_limits<std::size_t>::max();
  const StartsCase cases[] = {
      {"mixed signs", {300, 0, 1200, 750}, false},
      {"mixed signs, speech", {300, 0, 1200, 750}, true},
      {"reference started last", {2000, 10, 1999, 0}, true},
      {"silent input among others", {500, kSilent, 0, 1700}, true},
      {"input 0 silent", {kSilent, 100, 2500, 1900}, false},
      {"two silent", {kSilent, 800, kSilent, 0}, true},
      {"single active input", {kSilent, 640, kSilent}, true},
      {"all the same", {123, 123, 123}, false},
  };
  constexpr uint32_t n = 16000, m = 8000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto master = c.speech ? bursts(4 * n, 5) : noise(4 * n, 5);
    std::vector<Track> t;
    std::size_t last = 0;
    bool anySilent = false;
    for (std::size_t s : c.starts) {
      if (s == kSilent) {
        t.push_back(track(std::vector<int16_t>(n, 0)));
        anySilent = true;
      } else {
        t.push_back(track(recording(master, s, n)));
        last = std::max(last, s);
      }
    }
    std::vector<int32_t> shifts;
    const int32_t result = estimatePass(views(t), 8000, 2.5f, shifts);  // N = 16000
    ASSERT_EQ(shifts.size(), c.starts.size());
    for (std::size_t k = 0; k < c.starts.size(); ++k) {
      const int32_t want =
          c.starts[k] == kSilent ? 0 : static_cast<int32_t>(last - c.starts[k]);
      EXPECT_EQ(shifts[k], want) << "input " << k;
    }
    EXPECT_EQ(result, anySilent ? kPassSilentInput : kPassConsistent);
    std::vector<int32_t> statuses;
    ASSERT_TRUE(estimateShifts(views(t), n, m, shifts, statuses));
    for (std::size_t k = 0; k < c.starts.size(); ++k) {
      EXPECT_EQ(statuses[k], c.starts[k] == kSilent ? kStatusSilent : kStatusPrimary) << k;
    }
  }
}

TEST(OffsetEstimate, InputWithNoPositiveCoefficientKeepsLagZero) {
  // A constant input has no variance, so no lag scores; input 2 started 500 samples after the
  // reference, so the reference and the constant input both skip 500.
  constexpr uint32_t n = 8000, m = 4000;
  const auto master = noise(2 * n, 31);
  const std::vector<Track> t = {track(recording(master, 0, n)),
                                track(std::vector<int16_t>(n, 1234)),
                                track(recording(master, 500, n))};
  std::vector<int32_t> shifts, statuses;
  ASSERT_TRUE(estimateShifts(views(t), n, m, shifts, statuses));
  EXPECT_EQ(shifts, (std::vector<int32_t>{500, 500, 0}));
  EXPECT_EQ(statuses, (std::vector<int32_t>{0, 0, 0}));
}

TEST(OffsetEstimate, WindowUnderOneSecondReportsEveryInputSilent) {
  const auto master = noise(20000, 3);
  const std::vector<Track> t = {track(recording(master, 0, 9000)),
                                track(recording(master, 100, 9000))};
  for (float length : {0.0f, 0.999f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(length);
    std::vector<int32_t> shifts = {7, 7, 7};
    EXPECT_EQ(estimatePass(views(t), 8000, length, shifts), kPassSilentInput);
    EXPECT_EQ(shifts, (std::vector<int32_t>{0, 0}));
  }
}

TEST(OffsetEstimate, NoInputsGives103) {
  std::vector<int32_t> shifts = {1};
  EXPECT_EQ(estimatePass({}, 8000, 60.0f, shifts), kPassNoInputs);
  EXPECT_TRUE(shifts.empty());
}

TEST(OffsetEstimate, WindowFromCommonLength) {
  struct Case {
    uint32_t rate;
    float length;
    uint64_t n, m;
  };
  constexpr Case kCases[] = {
      {8000, 60.7f, 480000, 240000}, {8000, 1.0f, 8000, 4000},  {8000, 0.99f, 0, 0},
      {44100, 3.0f, 132300, 66150},  {48000, 2.9f, 96000, 48000}, {11025, 1.5f, 11025, 5512},
      {8000, -2.0f, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.length << " s");
    const Window w = windowFor(c.rate, c.length);
    EXPECT_EQ(w.n, c.n);
    EXPECT_EQ(w.m, c.m);
  }
}

TEST(OffsetEstimate, PassResultScansStatusesInInputOrder) {
  struct Case {
    std::vector<int32_t> statuses;
    int32_t result;
  };
  const Case cases[] = {
      {{}, 103},        {{0}, 0},          {{0, 0, 0}, 0},     {{0, 1, 0}, 1},
      {{1, 1}, 1},      {{0, -1}, -1},     {{-1, 1}, -1},      {{1, 2, -1}, 2},
      {{0, -1, 2}, -1}, {{2, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.statuses));
    EXPECT_EQ(passResult(c.statuses), c.result);
  }
}

// The primary window sees a loud copy of the reference near the far end of its negative range;
// the shorter window ends before that copy and sees the true lag of 5.
TEST(OffsetEstimate, EdgeEstimateThatDisagreesIsReplacedByTheShorterWindow) {
  constexpr uint32_t n = 16000, m = 8000;
  const auto x = noise(n, 41);
  std::vector<int16_t> y(n, 0);
  for (uint32_t i = 0; i < 4000; ++i) y[i] = x[i + 5];
  constexpr int32_t kEdgeLag = -7600;  // beyond 0.9 * (n - m) = 7200
  for (uint32_t i = 11000; i < 14000; ++i) {
    y[i] = static_cast<int16_t>(std::clamp(2 * x[i + kEdgeLag], -32768, 32767));
  }
  const std::vector<Track> t = {track(x), track(y)};
  int32_t lags[2];
  ASSERT_TRUE(bestLags(views(t).data(), 2, n, m, lags));
  ASSERT_EQ(lags[1], kEdgeLag);
  std::vector<int32_t> shifts, statuses;
  ASSERT_TRUE(estimateShifts(views(t), n, m, shifts, statuses));
  EXPECT_EQ(statuses, (std::vector<int32_t>{kStatusPrimary, kStatusSecondary}));
  EXPECT_EQ(shifts, (std::vector<int32_t>{5, 0}));
  EXPECT_EQ(estimatePass(views(t), 8000, 2.0f, shifts), kPassCrossChecked);
}

// Both windows settle at the edges of their own ranges (two copies, each visible to one
// window). No input is graded implausible: the shorter window's lag is used, with status 1.
TEST(OffsetEstimate, BothEstimatesAtTheirEdgesStillGradeAsCrossChecked) {
  constexpr uint32_t n = 16000, m = 8000;
  const auto x = noise(n, 43);
  std::vector<int16_t> y(n, 0);
  for (uint32_t i = 6000; i < 9000; ++i) y[i] = x[i - 5000];  // -5000: beyond 0.9 * 5280
  for (uint32_t i = 11000; i < 14000; ++i) {
    y[i] = static_cast<int16_t>(std::clamp(2 * x[i - 7600], -32768, 32767));
  }
  const std::vector<Track> t = {track(x), track(y)};
  int32_t primary[2], secondary[2];
  ASSERT_TRUE(bestLags(views(t).data(), 2, n, m, primary));
  ASSERT_TRUE(bestLags(views(t).data(), 2, 10560, 5280, secondary));
  ASSERT_EQ(primary[1], -7600);
  ASSERT_EQ(secondary[1], -5000);
  std::vector<int32_t> shifts, statuses;
  ASSERT_TRUE(estimateShifts(views(t), n, m, shifts, statuses));
  EXPECT_EQ(statuses, (std::vector<int32_t>{kStatusPrimary, kStatusSecondary}));
  EXPECT_EQ(shifts, (std::vector<int32_t>{0, 5000}));
  EXPECT_EQ(estimatePass(views(t), 8000, 2.0f, shifts), kPassCrossChecked);
}

TEST(OffsetEstimate, FailedAllocationEndsThePassWithEveryShiftZero) {
  const auto master = noise(40000, 13);
  const std::vector<Track> t = {track(recording(master, 0, 16000)),
                                track(recording(master, 900, 16000)),
                                track(recording(master, 300, 16000))};
  // Four arrays per bestLags call, two calls: fail each one in turn.
  for (int failAt = 0; failAt < 8; ++failAt) {
    SCOPED_TRACE(failAt);
    int calls = 0;
    const ComplexArrayAllocator failing = [&](std::size_t count) {
      return calls++ == failAt ? nullptr : allocateComplexArray(count);
    };
    std::vector<int32_t> shifts;
    EXPECT_EQ(estimatePass(views(t), 8000, 2.0f, shifts, failing), kPassOutOfMemory);
    EXPECT_EQ(shifts, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_GT(calls, failAt);
  }
  // Sanity: the same inputs estimate fine with memory.
  std::vector<int32_t> shifts;
  EXPECT_EQ(estimatePass(views(t), 8000, 2.0f, shifts), kPassConsistent);
  EXPECT_EQ(shifts, (std::vector<int32_t>{900, 0, 600}));
}

// A window whose transform sizes have a prime factor above 32 (2N = 296 = 4 * 2 * 37, and
// 2 * N2 = 194 = 2 * 97) needs scratch memory inside each transform; when that cannot be had the
// transform leaves its output untouched, and the pass must not score lags from it.
TEST(OffsetEstimate, TransformWithoutScratchMemoryEndsThePassWithEveryShiftZero) {
  constexpr uint32_t kRate = 148;  // N = 148 for a one-second window, m = 74
  const auto master = noise(400, 21);
  const std::vector<Track> t = {track(recording(master, 0, kRate)),
                                track(recording(master, 30, kRate))};
  const auto v = views(t);
  {
    std::vector<int32_t> shifts;
    ASSERT_EQ(estimatePass(v, kRate, 1.5f, shifts), kPassConsistent);
    ASSERT_EQ(shifts, (std::vector<int32_t>{30, 0}));
  }
  gFailNothrowArrays = true;
  int32_t lags[2] = {99, 99};
  const bool ok = bestLags(v.data(), 2, kRate, kRate / 2, lags);
  std::vector<int32_t> shifts = {7, 7};
  const int32_t result = estimatePass(v, kRate, 1.5f, shifts);
  gFailNothrowArrays = false;
  EXPECT_FALSE(ok);
  EXPECT_EQ(lags[0], 0);
  EXPECT_EQ(lags[1], 0);
  EXPECT_EQ(result, kPassOutOfMemory);
  EXPECT_EQ(shifts, (std::vector<int32_t>{0, 0}));
}

TEST(OffsetEstimate, WindowBeyondAnyTransformSizeReportsNoMemory) {
  const std::vector<Track> t = {track(noise(100, 1)), track(noise(100, 2))};
  for (float length : {200000.0f, 1.0e9f, 3.0e38f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(length);
    std::vector<int32_t> shifts;
    EXPECT_EQ(estimatePass(views(t), 8000, length, shifts), kPassOutOfMemory);
    EXPECT_EQ(shifts, (std::vector<int32_t>{0, 0}));
  }
}

// A buffer that ends on a page boundary, with an inaccessible page after it: reading past the
// bytes the input delivered would fault.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(const std::vector<int16_t>& s) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = 2 * s.size() + 1;  // odd: the last byte is half a sample
    pages_ = (bytes + page_ - 1) / page_ + 1;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    uint8_t* guard = base_ + (pages_ - 1) * page_;
    mprotect(guard, page_, PROT_NONE);
    data_ = guard - bytes;
    const Track t = track(s);
    if (!t.bytes.empty()) std::memcpy(data_, t.bytes.data(), t.bytes.size());
    data_[bytes - 1] = 0x7f;
    size_ = bytes;
  }
  ~GuardedBuffer() { munmap(base_, pages_ * page_); }
  PcmView view() const { return PcmView{data_, size_}; }

 private:
  std::size_t page_ = 0, pages_ = 0, size_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

TEST(OffsetEstimate, ShortBuffersReadAsZerosBeyondTheirBytes) {
  constexpr uint32_t n = 16000;
  const auto master = bursts(3 * n, 17);
  // Input 1 delivered only 11000 samples (and half of one more), input 2 began 700 samples
  // after input 0 and delivered 9000.
  const GuardedBuffer in0(recording(master, 1000, n));
  const GuardedBuffer in1(recording(master, 0, 11000));
  const GuardedBuffer in2(recording(master, 1700, 9000));
  const std::vector<PcmView> v = {in0.view(), in1.view(), in2.view()};
  EXPECT_EQ(v[1].samples(), 11000u);
  EXPECT_EQ(v[1].at(11000), 0);
  std::vector<int32_t> shifts;
  EXPECT_EQ(estimatePass(v, 8000, 2.0f, shifts), kPassConsistent);
  EXPECT_EQ(shifts, (std::vector<int32_t>{700, 1700, 0}));
  // A buffer with a single byte holds no sample and is silent.
  const GuardedBuffer half(std::vector<int16_t>{});
  EXPECT_EQ(half.view().samples(), 0u);
  EXPECT_EQ(estimatePass({v[0], half.view()}, 8000, 2.0f, shifts), kPassSilentInput);
  EXPECT_EQ(shifts, (std::vector<int32_t>{0, 0}));
}

TEST(OffsetEstimate, SamplesAreSignedLittleEndian) {
  const uint8_t bytes[] = {0x34, 0x12, 0xff, 0xff, 0x00, 0x80, 0xff, 0x7f, 0x01};
  const PcmView v{bytes, sizeof bytes};
  EXPECT_EQ(v.samples(), 4u);
  const int16_t want[] = {0x1234, -1, -32768, 32767, 0, 0};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(v.at(k), want[k]) << k;
}

}  // namespace
}  // namespace vellara::audio

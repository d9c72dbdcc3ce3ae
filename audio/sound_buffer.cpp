// Fixed-capacity mono sound buffer indexed by time after the input's first picture.
#include "audio/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vellara::audio {
namespace {

constexpr uint32_t kMaxChannels = 8;

int16_t toSample(double v) {
  const double r = std::nearbyint(v);
  if (r > 32767.0) return 32767;
  if (r < -32768.0) return -32768;
  return static_cast<int16_t>(r);
}

}  // namespace

uint64_t soundBufferCapacity(uint32_t analysisRate, float durationSeconds, float maxSeconds) {
  if (!(maxSeconds > 0.0f) || !std::isfinite(maxSeconds)) return 0;
  double seconds = maxSeconds;
  if (durationSeconds > 0.0f && durationSeconds < maxSeconds) seconds = durationSeconds;
  const double bytes = 2.0 * analysisRate * (seconds + 1.0);
  if (!(bytes < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(bytes);
}

bool soundStartsOutOfReach(int64_t firstHns, float maxSeconds) {
  return static_cast<double>(firstHns) < -static_cast<double>(maxSeconds) * 1e7;
}

float commonLength(const std::vector<InputExtent>& inputs) {
  float common = std::numeric_limits<float>::max();
  bool any = false;
  for (const InputExtent& e : inputs) {
    if (e.bytesRead == 0) continue;
    common = std::min(common, std::min(e.lastTime, static_cast<float>(e.secondsHeld)));
    any = true;
  }
  return any ? common : 0.0f;
}

std::unique_ptr<SoundBuffer> SoundBuffer::create(PcmFormat in, uint32_t analysisRate,
                                                 uint64_t capacityBytes) {
  if (in.rate == 0 || in.channels == 0 || in.channels > kMaxChannels || analysisRate == 0) {
    return nullptr;
  }
  const uint64_t samples = capacityBytes / 2;
  if (samples > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  // calloc: a large block comes as untouched zero pages, so the zeros before the first chunk and
  // the unused tail cost nothing.
  auto* data = static_cast<uint8_t*>(std::calloc(samples == 0 ? 1 : samples, 2));
  if (data == nullptr) return nullptr;
  return std::unique_ptr<SoundBuffer>(new SoundBuffer(in, analysisRate, data, samples));
}

SoundBuffer::SoundBuffer(PcmFormat in, uint32_t analysisRate, uint8_t* data,
                         uint64_t capacitySamples)
    : in_(in), analysisRate_(analysisRate), data_(data), capacity_(capacitySamples) {}

SoundBuffer::~SoundBuffer() { std::free(data_); }

void SoundBuffer::append(int64_t timeHns, const uint8_t* bytes, std::size_t size) {
  bytesRead_ += size;
  if (size == 0) return;
  if (!started_) {
    started_ = true;
    next_ = std::llround(static_cast<double>(timeHns) * analysisRate_ / 1e7);
  }
  const std::size_t frameBytes = 2 * static_cast<std::size_t>(in_.channels);
  auto pushFrame = [&](const uint8_t* f) {
    double sum = 0;
    for (uint32_t c = 0; c < in_.channels; ++c) {
      sum += static_cast<int16_t>(static_cast<uint16_t>(f[2 * c]) |
                                  static_cast<uint16_t>(f[2 * c + 1]) << 8);
    }
    pushMono(sum / in_.channels);
  };
  std::size_t pos = 0;
  if (carried_ > 0) {
    const std::size_t take = std::min(frameBytes - carried_, size);
    std::memcpy(carry_ + carried_, bytes, take);
    carried_ += take;
    pos = take;
    if (carried_ < frameBytes) return;
    pushFrame(carry_);
    carried_ = 0;
  }
  for (; pos + frameBytes <= size; pos += frameBytes) pushFrame(bytes + pos);
  carried_ = size - pos;
  std::memcpy(carry_, bytes + pos, carried_);
}

void SoundBuffer::pushMono(double v) {
  if (in_.rate == analysisRate_) {
    emit(v);
  } else {
    // Output sample j lies at input position j * in / out; emit every one that lies at or
    // before this frame, interpolating from the frame before.
    const uint64_t k = inCount_;
    while (outCount_ * in_.rate <= k * analysisRate_) {
      if (k == 0) {
        emit(v);
      } else {
        const double frac = static_cast<double>(outCount_ * in_.rate - (k - 1) * analysisRate_) /
                            analysisRate_;
        emit(previous_ + (v - previous_) * frac);
      }
      ++outCount_;
    }
  }
  previous_ = v;
  ++inCount_;
}

void SoundBuffer::emit(double v) {
  const int64_t at = next_++;
  if (at < 0) return;
  if (static_cast<uint64_t>(at) >= capacity_) {
    // Everything before this sample is known (written, or silence before the first one), so the
    // buffer covers its whole capacity, even when the sound only begins beyond it.
    held_ = capacity_;
    return;
  }
  const auto u = static_cast<uint16_t>(toSample(v));
  data_[2 * at] = static_cast<uint8_t>(u & 0xff);
  data_[2 * at + 1] = static_cast<uint8_t>(u >> 8);
  if (static_cast<uint64_t>(at) + 1 > held_) held_ = static_cast<uint64_t>(at) + 1;
}

}  // namespace vellara::audio

// One input's decoded sound as the estimation reads it: mono signed 16-bit samples at the
// analysis rate, sample k at k / rate seconds after the input's first picture, in a block of
// fixed capacity. Pure: takes interleaved PCM chunks with their time stamps, no media headers.
#ifndef VELLARA_AUDIO_SOUND_BUFFER_H
#define VELLARA_AUDIO_SOUND_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/offset_estimate.h"

namespace vellara::audio {

// Interleaved signed 16-bit PCM as a reader delivers it.
struct PcmFormat {
  uint32_t rate = 0;
  uint32_t channels = 0;
};

// Bytes a buffer of `analysisRate` mono samples needs to keep `maxSeconds` of an input whose
// declared duration is `durationSeconds` (unknown when not above 0): the smaller of the two plus
// one second, or maxSeconds plus one second when the duration is unknown. 0 when maxSeconds is
// not above 0 or not finite; UINT64_MAX when the count does not fit.
uint64_t soundBufferCapacity(uint32_t analysisRate, float durationSeconds, float maxSeconds);

// What one input's reading left: bytes delivered, the start time of the last sample read and
// the seconds its buffer covers.
struct InputExtent {
  uint64_t bytesRead = 0;
  float lastTime = 0;
  double secondsHeld = 0;
};

// Whether sound whose first sample lies at `firstHns` (100 ns after the input's first picture;
// negative: before it) starts more than the whole stretch of maxSeconds before the picture.
// Such an input is left silent instead of being decoded up to its picture.
bool soundStartsOutOfReach(int64_t firstHns, float maxSeconds);

// Seconds over which every input that delivered sound can be compared: the smallest last sample
// time, capped by what each buffer holds so that no window reaches into dropped samples. Inputs
// that delivered nothing take no part; with none left it is 0.
float commonLength(const std::vector<InputExtent>& inputs);

class SoundBuffer {
 public:
  // nullptr when the formats are unusable (rate or channels 0) or the block cannot be had.
  static std::unique_ptr<SoundBuffer> create(PcmFormat in, uint32_t analysisRate,
                                             uint64_t capacityBytes);
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  // Appends one decoded chunk whose first frame lies at `timeHns` (100 ns units after the
  // input's first picture). The first chunk is placed at its time stamp, with zeros before it
  // (or its head dropped when the stamp is negative: sound before the picture); later chunks
  // follow on without gaps. Channels
  // are averaged and the rate is converted by linear interpolation. Samples beyond the
  // capacity are dropped.
  void append(int64_t timeHns, const uint8_t* bytes, std::size_t size);

  // The samples held so far (the zeros before the first chunk included).
  PcmView view() const { return PcmView{data_, 2 * static_cast<std::size_t>(held_)}; }
  // Bytes delivered to append, kept or not.
  uint64_t bytesRead() const { return bytesRead_; }
  // Seconds of the picture's time line the buffer covers from 0 (all of its capacity once a
  // sample has fallen beyond it).
  double secondsHeld() const { return static_cast<double>(held_) / analysisRate_; }

 private:
  SoundBuffer(PcmFormat in, uint32_t analysisRate, uint8_t* data, uint64_t capacitySamples);
  void pushMono(double v);
  void emit(double v);

  PcmFormat in_;
  uint32_t analysisRate_;
  uint8_t* data_;
  uint64_t capacity_;  // in samples
  uint64_t held_ = 0;
  uint64_t bytesRead_ = 0;
  bool started_ = false;
  int64_t next_ = 0;        // position of the next output sample (negative: before time 0)
  uint64_t inCount_ = 0;    // mono input frames seen
  uint64_t outCount_ = 0;   // output samples made
  double previous_ = 0;     // the last mono input frame, for interpolation
  uint8_t carry_[16] = {};  // bytes of a frame split across chunks
  std::size_t carried_ = 0;
};

}  // namespace vellara::audio

#endif  // VELLARA_AUDIO_SOUND_BUFFER_H

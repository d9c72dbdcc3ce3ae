// Deterministic sound signals defined in continuous time, so that the same sound can be sampled
// at any rate (48 kHz, 44.1 kHz, 8 kHz) and from any start: files cut from one signal at known
// offsets carry exactly the same sound, which is what the audio-offset estimation must recover.
// All content lies below 3.4 kHz, so resampling to 8 kHz keeps it.
#pragma once

#include <cstdint>
#include <vector>

namespace vellara::synth {

enum class SignalKind {
  Tone,          // one sine at toneHz
  Noise,         // band-limited noise: many sines of random frequency and phase, 150..3400 Hz
  SpeechBursts,  // voiced bursts (harmonics of a random pitch, random formants) with pauses,
                 // over a quiet noise floor; unambiguous under cross-correlation
  Silence,
};

struct SignalParams {
  SignalKind kind = SignalKind::SpeechBursts;
  uint64_t seed = 1;
  double toneHz = 440.0;
  double amplitude = 0.5;  // bound on the peak (full scale 1); the speech floor adds up to 30 %
  double length = 600.0;   // seconds over which bursts are laid out (the signal is 0 after it)
};

class SoundSignal {
 public:
  explicit SoundSignal(const SignalParams& params);
  // The signal at time t seconds (0 for t < 0 and t beyond the length, except Tone and Noise,
  // which run for every t).
  double valueAt(double t) const;
  // count samples at sampleRate, the first at time t0 (t0 + n / sampleRate for sample n).
  std::vector<float> render(double t0, int sampleRate, int64_t count) const;

 private:
  struct Partial {
    double hz, phase, amplitude;
  };
  struct Burst {
    double start, end;
    std::vector<Partial> partials;
  };
  static void addPartials(const std::vector<Partial>& partials, double t0, int rate, float* out, int64_t first,
                          int64_t last);
  static double envelope(const Burst& b, double t);

  SignalParams params_;
  std::vector<Partial> floor_;  // always-on partials (Tone, Noise, the speech floor)
  std::vector<Burst> bursts_;   // in time order
};

}  // namespace vellara::synth

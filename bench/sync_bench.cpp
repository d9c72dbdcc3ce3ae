// One synchronisation pass, processAudios(60), over six generated 2-minute inputs (AAC 48 kHz
// stereo, AAC 44.1 kHz mono, PCM in AVI), split into its two stages: decoding the first minute of
// every input (extraction) and estimating the offsets from the decoded buffers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/extraction.h"
#include "audio/offset_estimate.h"
#include "audio/syncer.h"
#include "media/platform/platform.h"
#include "synth/sound.h"

namespace {

using namespace vellara;

audio::SyncerSlot testSyncer;  // as a session would hold it

constexpr float kSeconds = 60.0f;

// The clips are written once per run into a temporary folder.
const std::vector<std::u16string>& inputs() {
  // The lambda runs on the first call only. Later calls return the same list, so pointers into its
  // strings stay valid for the rest of the run.
  static const std::vector<std::u16string> paths = [] {
    // The process id keeps two runs at the same time out of each other's folder.
    const std::string dir = std::filesystem::temp_directory_path().string() +
                            "/vellara_sync_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    synth::SyncSet set;
    set.seconds = 120.0;
    set.picture.width = 64;
    set.picture.height = 48;
    // At 5 frames a second, 120 s is 600 tiny frames, and a group of 50 puts key frames 10 s
    // apart.
    set.picture.frameRate = {5, 1};
    set.picture.gopSize = 50;
    struct Clip {
      const char* name;
      synth::AudioCodec codec;
      int rate, channels, start;
    };
    const Clip clips[] = {{"a.mp4", synth::AudioCodec::Aac, 48000, 2, 4000},
                          {"b.mp4", synth::AudioCodec::Aac, 44100, 1, 3013},
                          {"c.avi", synth::AudioCodec::PcmS16, 48000, 2, 6000},
                          {"d.mp4", synth::AudioCodec::Aac, 48000, 2, 4800},
                          {"e.mp4", synth::AudioCodec::Aac, 44100, 1, 9000},
                          {"f.avi", synth::AudioCodec::PcmS16, 44100, 1, 1000}};
    for (const Clip& c : clips) {
      synth::SyncClip clip;
      clip.path = dir + "/" + c.name;
      clip.codec = c.codec;
      clip.sampleRate = c.rate;
      clip.channels = c.channels;
      // Starts count 8 kHz samples whatever the clip's own rate: 3013 for the 44.1 kHz b.mp4 is
      // about 0.377 s.
      clip.startSamples = c.start;
      set.clips.push_back(clip);
    }
    if (const synth::Status s = synth::writeSyncSet(set); !s.ok()) {
      std::fprintf(stderr, "cannot write the inputs: %s\n", s.error().c_str());
      std::exit(1);
    }
    std::vector<std::u16string> out;
    // Widens byte by byte, which gives the right UTF-16 text for ASCII paths only.
    for (const auto& c : set.clips) out.emplace_back(c.path.begin(), c.path.end());
    return out;
  }();
  return paths;
}

// Drops the state of the previous benchmark first, so each one starts from a new syncer over the
// same six clips, in the order of inputs().
void makeSyncer() {
  audio::deleteSyncerState(testSyncer);
  std::vector<const char16_t*> raw;
  for (const auto& p : inputs()) raw.push_back(p.c_str());
  audio::createSyncer(testSyncer, raw.data(), static_cast<uint32_t>(raw.size()));
}

void processAudios60(benchmark::State& state) {
  makeSyncer();
  int32_t result = 0;
  for (auto _ : state) result = audio::processSyncer(testSyncer, kSeconds);
  state.counters["result"] = result;
  // The planted starts (8 kHz samples) put the latest at 9000: the shifts must come back.
  const int32_t want[] = {5000, 5987, 3000, 4200, 0, 8000};
  // Each wanted shift is 9000 minus the clip's start: a.mp4 gives 9000 - 4000 = 5000, and e.mp4,
  // the latest, gives 0. Shifts come back in seconds, so 0.625 s times 8000 matches the 5000.
  double worst = 0;
  for (int k = 0; k < 6; ++k) {
    worst = std::max(worst, std::abs(audio::syncerShiftAt(testSyncer, k) * 8000.0 - want[k]));
  }
  state.counters["worst_error_samples"] = worst;
}

void extraction60(benchmark::State& state) {
  makeSyncer();
  for (auto _ : state) {
    // The result dies at the end of each iteration, so releasing it is timed too.
    audio::Extraction e = audio::extractSounds(*audio::currentSyncer(testSyncer), kSeconds);
    benchmark::DoNotOptimize(e.commonLength);
  }
}

void estimation60(benchmark::State& state) {
  makeSyncer();
  // Extracted once before the loop, so decoding stays out of the measured time.
  const audio::Extraction e = audio::extractSounds(*audio::currentSyncer(testSyncer), kSeconds);
  const std::vector<audio::PcmView> views = e.views();
  std::vector<int32_t> shifts;
  for (auto _ : state) {
    benchmark::DoNotOptimize(audio::estimatePass(views, e.analysisRate, e.commonLength, shifts));
  }
  state.counters["window_s"] = static_cast<double>(static_cast<int>(e.commonLength));
}

}  // namespace

// A fixed count replaces the library's own search for one, which would repeat these long passes.
BENCHMARK(processAudios60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(extraction60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(estimation60)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  media::startPlatform();
  // Writes the clips up front, so a failure ends the program before any benchmark starts.
  inputs();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The slot is global, so its state is released by hand while the clips exist and the platform
  // still runs.
  audio::deleteSyncerState(testSyncer);
  // All clips share one folder, so the parent of the first path is enough to remove them.
  std::filesystem::remove_all(std::filesystem::path(std::string(inputs()[0].begin(),
                                                                inputs()[0].end()))
                                  .parent_path());
  media::stopPlatform();
  return 0;
}

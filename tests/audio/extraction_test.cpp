// The extraction pass against scripted readers: configuration failures and the fallback, the
// read loop's stops and diagnostic lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/extraction.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"

namespace vellara::audio {
namespace {

using media::MediaResult;

struct Read {
  MediaResult result = media::kOk;
  uint32_t flags = 0;
  double time = 0;         // seconds
  int samples = 0;         // mono frames of `value` in the sample; 0 with sample = false
  bool sample = true;
  int16_t value = 100;
};

struct Script {
  bool hasAudio = true;
  uint32_t rate = 8000;
  uint32_t channels = 1;
  bool refuseConversion = false;  // only the stream's own rate and channels
  bool refuseAll = false;         // no output type at all
  std::vector<Read> reads;        // then the end of the stream
  double pictureStart = -1;       // seconds on the reader's clock; negative: no picture
  std::shared_ptr<int> readsMade = std::make_shared<int>(0);  // by every reader of the script
};

class ScriptedReader : public media::SourceReader {
 public:
  explicit ScriptedReader(const Script& s) : s_(s) {}

  MediaResult setStreamSelection(uint32_t, bool) override {
    return s_.hasAudio ? media::kOk : media::kInvalidStreamNumber;
  }
  MediaResult getStreamSelection(uint32_t, bool* selected) override {
    if (!s_.hasAudio) return media::kInvalidStreamNumber;
    if (selected) *selected = true;
    return media::kOk;
  }
  MediaResult getNativeMediaType(uint32_t, uint32_t, media::MediaType* out) override {
    *out = native();
    return media::kOk;
  }
  MediaResult getCurrentMediaType(uint32_t, media::MediaType* out) override {
    *out = configured_ ? output_ : native();
    return media::kOk;
  }
  MediaResult setCurrentMediaType(uint32_t, const media::MediaType& partial) override {
    const uint32_t rate = partial.samplesPerSecond ? partial.samplesPerSecond : s_.rate;
    const uint32_t channels = partial.channels ? partial.channels : s_.channels;
    if (s_.refuseAll || (s_.refuseConversion && (rate != s_.rate || channels != s_.channels))) {
      return media::kTypeNotSupported;
    }
    output_ = media::pcmOutputType(rate, channels);
    media::completePcmType(output_);
    configured_ = true;
    return media::kOk;
  }
  MediaResult getDuration(int64_t* hns) override {
    *hns = 600 * media::kHnsPerSecond;
    return media::kOk;
  }
  MediaResult getCharacteristics(uint32_t* c) override {
    *c = 0;
    return media::kOk;
  }
  MediaResult getFirstSampleTime(uint32_t stream, int64_t* hns) override {
    if (stream != media::kFirstVideoStream || s_.pictureStart < 0) return media::kAttributeNotFound;
    *hns = static_cast<int64_t>(s_.pictureStart * media::kHnsPerSecond);
    return media::kOk;
  }
  MediaResult setCurrentPosition(int64_t) override { return media::kOk; }
  MediaResult readSample(uint32_t, uint32_t, uint32_t*, uint32_t* flags, int64_t* timestamp,
                         std::shared_ptr<media::MediaSample>* sample) override {
    *flags = 0;
    sample->reset();
    ++*s_.readsMade;
    if (next_ >= s_.reads.size()) {
      *flags = media::kEndOfStream;
      return media::kOk;
    }
    const Read& r = s_.reads[next_++];
    *flags = r.flags;
    if (r.sample && media::succeeded(r.result)) {
      const std::size_t bytes = 2 * static_cast<std::size_t>(r.samples) * output_.channels;
      auto buffer = media::MediaBuffer::create(bytes);
      const auto u = static_cast<uint16_t>(r.value);
      for (std::size_t k = 0; k + 1 < bytes; k += 2) {
        buffer->data()[k] = static_cast<uint8_t>(u & 0xff);
        buffer->data()[k + 1] = static_cast<uint8_t>(u >> 8);
      }
      buffer->setCurrentLength(bytes);
      *sample = media::MediaSample::create();
      (*sample)->setTime(static_cast<int64_t>(r.time * media::kHnsPerSecond));
      (*sample)->addBuffer(buffer);
      if (timestamp) *timestamp = (*sample)->time();
    }
    return r.result;
  }
  MediaResult flush(uint32_t) override { return media::kOk; }
  bool asynchronous() const override { return false; }

 private:
  media::MediaType native() const {
    media::MediaType t;
    t.major = media::MajorType::Audio;
    t.subtype = media::Subtype::AAC;
    t.channels = s_.channels;
    t.samplesPerSecond = s_.rate;
    return t;
  }

  Script s_;
  media::MediaType output_;
  bool configured_ = false;
  std::size_t next_ = 0;
};

// A syncer over inputs named "0", "1", ... whose readers follow the scripts; counts opens.
struct Harness {
  std::vector<Script> scripts;
  Syncer syncer;
  int opens = 0;

  explicit Harness(std::vector<Script> s) : scripts(std::move(s)) {
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      syncer.inputPaths.push_back(std::u16string(1, static_cast<char16_t>(u'0' + i)));
    }
    syncer.count = static_cast<uint32_t>(scripts.size());
  }
  Extraction run(float maxSeconds) {
    return extractSounds(syncer, maxSeconds,
                         [this](const std::u16string& path,
                                std::unique_ptr<media::SourceReader>* out) -> MediaResult {
                           ++opens;
                           const std::size_t i = static_cast<std::size_t>(path[0] - u'0');
                           out->reset(new ScriptedReader(scripts[i]));
                           return media::kOk;
                         });
  }
};

Script steady(uint32_t rate, uint32_t channels, int chunks) {
  Script s;
  s.rate = rate;
  s.channels = channels;
  for (int k = 0; k < chunks; ++k) s.reads.push_back({media::kOk, 0, 0.5 * k, 4000, true});
  return s;
}

TEST(Extraction, RefusalInNativeFormatsSkipsWithoutAnotherRestart) {
  Script refusing = steady(8000, 1, 4);
  refusing.refuseAll = true;
  Harness h({refusing, refusing});
  const Extraction e = h.run(1.0f);
  EXPECT_EQ(h.opens, 3);  // input 0 asks for the fallback; the restart skips both
  EXPECT_FALSE(h.syncer.convert);
  ASSERT_EQ(e.buffers.size(), 2u);
  EXPECT_EQ(e.buffers[0], nullptr);
  EXPECT_EQ(e.buffers[1], nullptr);
  EXPECT_EQ(e.commonLength, 0.0f);
  // A later pass starts in native formats and cannot restart either.
  h.opens = 0;
  h.run(1.0f);
  EXPECT_EQ(h.opens, 2);
}

TEST(Extraction, FallbackRestartsFromTheFirstInputOnce) {
  Script converting = steady(8000, 1, 4);
  Script native = steady(44100, 2, 4);
  native.refuseConversion = true;
  Harness h({converting, native});
  const Extraction e = h.run(1.0f);
  EXPECT_EQ(h.opens, 2 + 2);
  EXPECT_FALSE(h.syncer.convert);
  EXPECT_EQ(e.analysisRate, 8000u);  // the first input configured after the fallback
  EXPECT_EQ(h.syncer.analysisRate, 8000u);
  EXPECT_EQ(h.syncer.nativeSampleRate, 44100u);  // the last input configured
  EXPECT_EQ(h.syncer.nativeChannelCount, 2u);
  ASSERT_NE(e.buffers[1], nullptr);
  // 44100 Hz stereo chunks of 4000 frames, read up to the one at 1.0 s, become 8000 Hz mono.
  EXPECT_EQ(e.buffers[1]->bytesRead(), 3u * 4000 * 4);
  EXPECT_NEAR(e.buffers[1]->secondsHeld(), 12000.0 / 44100, 1.0 / 8000);
}

TEST(Extraction, InputWithoutSoundIsSkippedWithoutFallback) {
  Script silent = steady(8000, 1, 4);
  silent.hasAudio = false;
  Harness h({silent, steady(8000, 1, 4)});
  const Extraction e = h.run(1.0f);
  EXPECT_EQ(h.opens, 2);
  EXPECT_TRUE(h.syncer.convert);
  EXPECT_EQ(e.buffers[0], nullptr);
  ASSERT_NE(e.buffers[1], nullptr);
  EXPECT_EQ(e.commonLength, 1.0f);
}

// A camera whose sound begins only after the stretch that is read (its first sample lies beyond
// its buffer) is silent there; the others are still compared over what they read.
TEST(Extraction, SoundBeginningAfterTheStretchReadIsSilenceNotAnEmptyInput) {
  Script late;
  late.reads = {{media::kOk, 0, 5.0, 4000, true}, {media::kOk, 0, 5.5, 4000, true}};
  Harness h({steady(8000, 1, 4), late, steady(8000, 1, 4)});
  const Extraction e = h.run(1.0f);
  EXPECT_TRUE(h.syncer.convert);
  ASSERT_NE(e.buffers[1], nullptr);
  const PcmView v = e.buffers[1]->view();
  ASSERT_GE(v.samples(), 8000u);
  for (std::size_t k = 0; k < v.samples(); ++k) ASSERT_EQ(v.at(k), 0) << k;
  EXPECT_EQ(e.commonLength, 1.0f);
}

// Chunks of 0.5 s at 8000 Hz mono from `from` seconds on, holding 10, 20, 30, ...
Script chunksFrom(double from, int count, double pictureStart) {
  Script s;
  s.pictureStart = pictureStart;
  for (int k = 0; k < count; ++k) {
    s.reads.push_back({media::kOk, 0, from + 0.5 * k, 4000, true, static_cast<int16_t>(10 * (k + 1))});
  }
  return s;
}

// Sound is placed on its picture's time line: sample k lies k / 8000 s after the first picture.
TEST(Extraction, SoundIsCountedFromTheFirstPicture) {
  struct Case {
    const char* name;
    Script script;
    std::vector<std::pair<std::size_t, int16_t>> samples;  // index, value
    float common;
  };
  const Case cases[] = {
      {"no picture: the reader's clock", chunksFrom(0.0, 4, -1), {{0, 10}, {4000, 20}}, 1.0f},
      {"picture with the sound", chunksFrom(0.0, 4, 0.0), {{0, 10}, {4000, 20}}, 1.0f},
      {"sound 0.25 s before the picture", chunksFrom(0.0, 4, 0.25),
       {{0, 10}, {1999, 10}, {2000, 20}, {6000, 30}}, 1.25f},
      // Read on until 1 s after the picture, not 1 s after the sound's start.
      {"sound 0.9 s before the picture", chunksFrom(0.0, 8, 0.9),
       {{0, 20}, {799, 20}, {800, 30}, {4800, 40}}, 1.1f},
      {"picture late on the clock, sound later still", chunksFrom(0.75, 4, 0.5),
       {{0, 0}, {1999, 0}, {2000, 10}, {6000, 20}}, 1.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({c.script});
    const Extraction e = h.run(1.0f);
    ASSERT_NE(e.buffers[0], nullptr);
    const PcmView v = e.buffers[0]->view();
    for (const auto& [index, value] : c.samples) EXPECT_EQ(v.at(index), value) << index;
    EXPECT_FLOAT_EQ(e.commonLength, c.common);
  }
}

// After the fallback the buffers keep each input's own rate for the first input's, and the sound
// before the picture is still dropped: at 44100 Hz, 0.25 s before the picture are 11025 samples.
TEST(Extraction, FallbackCountsFromThePictureAtTheNativeRate) {
  Script native;
  native.rate = 44100;
  native.refuseConversion = true;
  native.pictureStart = 0.25;
  for (int k = 0; k < 4; ++k) {
    native.reads.push_back({media::kOk, 0, 0.5 * k, 22050, true, static_cast<int16_t>(10 * (k + 1))});
  }
  Harness h({native});
  const Extraction e = h.run(1.0f);
  EXPECT_FALSE(h.syncer.convert);
  EXPECT_EQ(e.analysisRate, 44100u);
  ASSERT_NE(e.buffers[0], nullptr);
  const PcmView v = e.buffers[0]->view();
  EXPECT_EQ(v.at(0), 10);
  EXPECT_EQ(v.at(11024), 10);
  EXPECT_EQ(v.at(11025), 20);
  EXPECT_FLOAT_EQ(e.commonLength, 1.25f);
}

// Sound that cannot reach the stretch after the picture leaves its input silent, without
// cutting the others' common length: a stream that starts more than the whole stretch before
// the picture (it is not decoded on), and one that ends before the picture begins.
TEST(Extraction, SoundOnlyBeforeThePictureLeavesTheInputSilent) {
  struct Case {
    const char* name;
    Script script;
    int reads;  // samples asked for
  };
  const Case cases[] = {
      {"starts 5 s before the picture, 1 s read", chunksFrom(0.0, 14, 5.0), 1},
      {"starts 1.01 s before the picture, 1 s read", chunksFrom(0.0, 8, 1.01), 1},
      {"ends before the picture", chunksFrom(0.0, 2, 1.0), 3},
      {"starts a lifetime before the picture", chunksFrom(-9e8, 4, 9e8), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({steady(8000, 1, 4), c.script, steady(8000, 1, 4)});
    const Extraction e = h.run(1.0f);
    EXPECT_EQ(*c.script.readsMade, c.reads);
    EXPECT_EQ(e.buffers[1], nullptr);
    ASSERT_NE(e.buffers[0], nullptr);
    ASSERT_NE(e.buffers[2], nullptr);
    EXPECT_FLOAT_EQ(e.commonLength, 1.0f);
    EXPECT_TRUE(h.syncer.convert);
  }
}

TEST(Extraction, ReadLoopStopsAndReports) {
  struct Case {
    const char* name;
    std::vector<Read> reads;
    float maxSeconds;
    const char* printed;
    std::size_t samples;  // held by the buffer (0: skipped)
    float common;
  };
  const Read chunk0{media::kOk, 0, 0.0, 800, true};
  const Read chunk1{media::kOk, 0, 0.1, 800, true};
  const Read chunk2{media::kOk, 0, 0.2, 800, true};
  const Case cases[] = {
      {"a gap, then a type change", {{media::kOk, media::kStreamTick, 0, 0, false}, chunk0, chunk1,
        {media::kOk, media::kCurrentTypeChanged, 0.2, 800, true}, chunk2},
       10.0f, "No sample this loop\nType change-Should not happen\n", 1600, 0.1f},
      {"stops after the first sample at maxSeconds", {chunk0, chunk1, chunk2}, 0.1f, "", 1600,
       0.1f},
      {"a failed read", {chunk0, {media::kFail, 0, 0.1, 800, true}, chunk2}, 10.0f, "", 800, 0.0f},
      {"an error flag", {chunk0, {media::kOk, media::kReadError, 0.1, 0, false}, chunk2}, 10.0f,
       "", 800, 0.0f},
      {"the end of the stream", {chunk0, chunk1}, 10.0f, "", 1600, 0.1f},
      {"a sample flagged as the end is not taken",
       {chunk0, {media::kOk, media::kEndOfStream, 0.1, 800, true}}, 10.0f, "", 800, 0.0f},
      {"nothing but gaps, then the end", {{media::kOk, media::kStreamTick, 0, 0, false}}, 10.0f,
       "No sample this loop\n", 0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script s;
    s.reads = c.reads;
    Harness h({s});
    testing::internal::CaptureStdout();
    const Extraction e = h.run(c.maxSeconds);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    if (c.samples == 0) {
      EXPECT_EQ(e.buffers[0], nullptr);
    } else {
      ASSERT_NE(e.buffers[0], nullptr);
      EXPECT_EQ(e.buffers[0]->view().samples(), c.samples);
      EXPECT_EQ(e.buffers[0]->view().at(0), 100);
    }
    EXPECT_FLOAT_EQ(e.commonLength, c.common);
  }
}

TEST(Extraction, OpenFailurePrintsThePathAndTheCodeInHex) {
  Syncer s;
  s.inputPaths = {u"/nowhere/cam\u00e9ra.mp4"};
  s.count = 1;
  testing::internal::CaptureStdout();
  const Extraction e =
      extractSounds(s, 1.0f, [](const std::u16string&, std::unique_ptr<media::SourceReader>*) {
        return media::kInvalidData;
      });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error opening input file: /nowhere/cam\xc3\xa9ra.mp4 8e010008\n");
  EXPECT_EQ(e.buffers[0], nullptr);
  EXPECT_TRUE(s.convert);
}

}  // namespace
}  // namespace vellara::audio

// Fuzz target: the sound extraction against readers that misbehave as the input dictates
// (odd native and output types, refusals, flags, sizes and time stamps of samples), then
// the estimation on what was extracted, as a synchronisation pass runs them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio/extraction.h"
#include "audio/offset_estimate.h"
#include "audio/syncer.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"
#include "media/platform/source_reader.h"

namespace {

using namespace vellara::media;

// A 32-bit value that is usually `usual`, sometimes 0, small or anything at all.
uint32_t oddValue(FuzzedDataProvider& in, uint32_t usual) {
    // Once the input is used up the provider returns the low end of a range, so case 0 is taken
    // and the usual value comes back.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return usual;
        case 1: return 0;
        case 2: return in.ConsumeIntegralInRange<uint32_t>(1, 16);
        default: return in.ConsumeIntegral<uint32_t>();
    }
}

// The synchronous reader of one input, every answer taken from the input bytes. An
// exhausted input reads as a stream that has ended.
class ScriptedReader final : public SourceReader {
public:
    explicit ScriptedReader(FuzzedDataProvider& in) : in_(in) {}

    MediaResult setStreamSelection(uint32_t, bool) override { return refusal(); }
    MediaResult getStreamSelection(uint32_t, bool* selected) override {
        // Also the answer once the bytes run out, so a caller that counts streams up to the first
        // invalid number comes to an end.
        if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) return kInvalidStreamNumber;
        if (selected) *selected = in_.ConsumeBool();
        return kOk;
    }
    MediaResult getNativeMediaType(uint32_t, uint32_t, MediaType* out) override {
        *out = native();
        // The type is written before the refusal is drawn, so a failing call leaves a filled type
        // behind.
        return refusal();
    }
    MediaResult getCurrentMediaType(uint32_t, MediaType* out) override {
        if (!outputSet_) {
            *out = native();
            return refusal();
        }
        MediaType t = asked_;
        // One answer in eight claims the sound is still AAC, whatever type was asked for.
        if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) t.subtype = Subtype::AAC;
        // A field the caller left at 0 falls back to what native() last drew: channels asked as 0
        // with 2 native channels makes 2 the usual value.
        t.channels = oddValue(in_, t.channels != 0 ? t.channels : nativeChannels_);
        t.samplesPerSecond = oddValue(in_, t.samplesPerSecond != 0 ? t.samplesPerSecond
                                                                   : nativeRate_);
        t.bitsPerSample = oddValue(in_, 16);
        *out = t;
        return refusal();
    }
    MediaResult setCurrentMediaType(uint32_t, const MediaType& partial) override {
        // Stored before the answer is drawn, so even a refused type becomes the base of later
        // getCurrentMediaType answers.
        asked_ = partial;
        outputSet_ = true;
        return in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? kTypeNotSupported : kOk;
    }
    MediaResult getDuration(int64_t* hns) override {
        // Half the answers have no duration; the others are within 600 seconds or any 64-bit
        // value, negative ones included.
        if (in_.ConsumeBool()) return kAttributeNotFound;
        *hns = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int64_t>(0, 600 * kHnsPerSecond)
                                 : in_.ConsumeIntegral<int64_t>();
        return kOk;
    }
    MediaResult getCharacteristics(uint32_t* c) override {
        *c = kCanSeek;
        return kOk;
    }
    // Seeking may fail although kCanSeek is claimed, and a seek that succeeds changes neither
    // time_ nor the bytes still to come.
    MediaResult setCurrentPosition(int64_t) override { return refusal(); }
    MediaResult readSample(uint32_t stream, uint32_t, uint32_t* actual, uint32_t* flags,
                           int64_t* timestamp, std::shared_ptr<MediaSample>* sample) override {
        if (actual) *actual = stream;
        if (flags) *flags = 0;
        if (sample) sample->reset();
        if (in_.remaining_bytes() == 0 || ++reads_ > kMaxReads) {
            if (flags) *flags = kEndOfStream;
            return kOk;
        }
        // Of the 256 kinds, 0 to 3 fail, 4 to 7 set one flag and still go on to deliver a sample,
        // 8 and 9 leave out the sample or its buffer, and the rest are ordinary.
        const uint8_t kind = in_.ConsumeIntegral<uint8_t>();
        if (kind < 4) return kFail;
        if (kind < 8 && flags) *flags = kind == 4 ? kReadError : kind == 5 ? kEndOfStream
                                       : kind == 6 ? kCurrentTypeChanged : kStreamTick;
        // Time stamps usually move on by a little, sometimes jump anywhere.
        if (in_.ConsumeIntegralInRange<int>(0, 15) == 0 ||
            __builtin_add_overflow(time_, in_.ConsumeIntegralInRange<int64_t>(-1000, 400000),
                                   &time_)) {
            // Reached by the one-in-16 jump, which skips the addition, or when the step overflows;
            // the wrapped sum is then overwritten here.
            time_ = in_.ConsumeIntegral<int64_t>();
        }
        if (timestamp) *timestamp = time_;
        if (kind == 8 || !sample) return kOk;  // a read that delivered no sample
        auto s = MediaSample::create();
        s->setTime(time_);
        if (kind != 9) {  // 9: a sample without a buffer
            // Lengths need not fit whole sound frames: 4099 bytes of 16-bit stereo are 1024 frames
            // and 3 bytes over. Near the end of the input fewer bytes come back than were asked
            // for, so the buffer is sized by what arrived.
            const std::vector<uint8_t> bytes =
                in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 4099));
            auto buffer = MediaBuffer::create(bytes.size());
            if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), buffer->data());
            buffer->setCurrentLength(bytes.size());
            s->addBuffer(std::move(buffer));
        }
        *sample = std::move(s);
        return kOk;
    }
    MediaResult flush(uint32_t) override { return kOk; }
    bool asynchronous() const override { return false; }

private:
    // Counted per reader: the 400th read is still answered from the input, the 401st is the end of
    // the stream.
    static constexpr int kMaxReads = 400;

    // Without bytes left the draw is 0, so every call that ends in a refusal then fails.
    MediaResult refusal() { return in_.ConsumeIntegralInRange<int>(0, 15) == 0 ? kFail : kOk; }
    MediaType native() {
        MediaType t;
        t.major = MajorType::Audio;
        t.subtype = Subtype::AAC;
        // Drawn anew on each call, so two questions about the same stream can get different
        // answers; the members keep the latest.
        nativeChannels_ = t.channels = oddValue(in_, 2);
        nativeRate_ = t.samplesPerSecond = oddValue(in_, 48000);
        return t;
    }

    // Shared with the other readers of the run and with the target itself, so bytes taken by one
    // are gone for the rest. It must outlive the reader.
    FuzzedDataProvider& in_;
    MediaType asked_;
    bool outputSet_ = false;
    uint32_t nativeChannels_ = 0, nativeRate_ = 0;
    int64_t time_ = 0;
    int reads_ = 0;
};

}  // namespace

// The bytes first choose the pass's settings and then answer the readers as the extraction calls
// them, so the order of its calls decides which bytes answer what.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    vellara::audio::Syncer syncer;
    syncer.count = in.ConsumeIntegralInRange<uint32_t>(1, 4);
    for (uint32_t i = 0; i < syncer.count; ++i) {
        // The names only tell the inputs apart: open ignores the path it is given.
        syncer.inputPaths.push_back(u"input" + std::u16string(1, char16_t(u'0' + i)));
    }
    syncer.convert = in.ConsumeIntegralInRange<int>(0, 3) != 0;
    const float kMaxSeconds[] = {1.0f, 2.0f, 0.25f, 0.0f, -1.0f,
                                 std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), 1e-30f};
    // The upper bound is the last index of the eight limits above and must move with them.
    const float maxSeconds = kMaxSeconds[in.ConsumeIntegralInRange<size_t>(0, 7)];

    auto open = [&in](const std::u16string&, std::unique_ptr<SourceReader>* out) {
        // A failed open leaves the caller's pointer untouched.
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return kFail;
        *out = std::make_unique<ScriptedReader>(in);
        return kOk;
    };
    const vellara::audio::Extraction sounds = vellara::audio::extractSounds(syncer, maxSeconds, open);
    std::vector<int32_t> shifts;
    // Runs on whatever the extraction returned, with no check in between. The shifts are not
    // looked at: a finding is a crash, a hang or a sanitizer report.
    vellara::audio::estimatePass(sounds.views(), sounds.analysisRate, sounds.commonLength, shifts);
    return 0;
}

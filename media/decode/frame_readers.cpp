// The frame reader pool: synchronous source readers that deliver the decoder's own 4:2:0
// pictures, one per slot, each slot behind its own lock; the pool's shape behind a
// shared lock, so that reads of different slots never wait for each other.
#include "media/decode/frame_readers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "media/platform/media_sample.h"
#include "media/platform/source_reader.h"

namespace vellara::decode {

namespace {

using namespace media;

// Reads that bring neither a picture nor the end (stream ticks) come at most once in a
// row at one position; this bound only guards against a reader that breaks that promise.
constexpr int kMaxEmptyReads = 64;

// Seconds to layer time; a negative time or a NaN is the start, a time past what the
// layer counts is its far end.
int64_t positionOf(double seconds) {
    if (!(seconds > 0.0)) return 0;
    const double hns = seconds * double(kHnsPerSecond);
    if (hns >= 9.2e18) return INT64_MAX;
    return static_cast<int64_t>(hns);
}

}  // namespace

struct FrameReaderPool::Slot {
    std::mutex mutex;
    std::unique_ptr<SourceReader> reader;
    FrameReaderInfo info;
    int64_t origin = 0;  // the first picture on the reader's clock, 100 ns
};

namespace {

MediaResult openSlot(FrameReaderPool::Slot& slot, const char16_t* path, int32_t threads) {
    SourceReaderOptions options;
    options.decoderThreads = frameReaderThreadsFor(threads, std::thread::hardware_concurrency());
    std::unique_ptr<SourceReader> reader;
    MediaResult r = createSourceReader(path, options, &reader);
    if (failed(r)) return r;
    MediaType native;
    r = reader->getNativeMediaType(kFirstVideoStream, 0, &native);
    if (failed(r)) return r;
    if (native.frameWidth == 0 || native.frameHeight == 0) return kTypeNotSupported;
    FrameReaderInfo info;
    info.hasSound = succeeded(reader->getNativeMediaType(kFirstAudioStream, 0, nullptr));
    // Only the pictures are read: sound packets are not even kept.
    reader->setStreamSelection(kAllStreams, false);
    r = reader->setStreamSelection(kFirstVideoStream, true);
    if (succeeded(r)) r = reader->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::Picture420));
    if (failed(r)) return r;
    info.width = static_cast<int32_t>(native.frameWidth);
    info.height = static_cast<int32_t>(native.frameHeight);
    if (native.hasFrameRate() && native.frameRateNumerator <= INT32_MAX &&
        native.frameRateDenominator <= INT32_MAX) {
        info.rateNumerator = static_cast<int32_t>(native.frameRateNumerator);
        info.rateDenominator = static_cast<int32_t>(native.frameRateDenominator);
    }
    int64_t hns = 0;
    if (succeeded(reader->getDuration(&hns))) info.duration = double(hns) / double(kHnsPerSecond);
    // The reader's clock starts with the earliest stream; pictures count from the first one.
    int64_t first = 0;
    if (succeeded(reader->getFirstSampleTime(kFirstVideoStream, &first)) && first > 0) {
        slot.origin = first;
        info.firstPictureTime = double(first) / double(kHnsPerSecond);
    }
    slot.reader = std::move(reader);
    slot.info = info;
    return kOk;
}

}  // namespace

FrameReaderPool::FrameReaderPool() = default;
FrameReaderPool::~FrameReaderPool() = default;

FrameReaderPool::Slot* FrameReaderPool::slotAt(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= slots_.size()) return nullptr;
    return slots_[static_cast<size_t>(index)].get();
}

void FrameReaderPool::setFrameReaderThreads(int32_t count) { threads_.store(std::max(count, 0)); }

int32_t frameReaderThreadsFor(int32_t setting, unsigned cores) {
    if (setting > 0) return std::min(setting, 64);
    // Frame threads of one decoder beyond about four add latency and memory more than
    // speed, and the host runs several inputs side by side.
    return static_cast<int32_t>(std::clamp(cores / 2, 1u, 4u));
}

void FrameReaderPool::initFrameReaders(int32_t count) {
    std::unique_lock<std::shared_mutex> lock(shape_);
    slots_.clear();
    for (int32_t i = 0; i < count; ++i) slots_.push_back(std::make_unique<Slot>());
}

int32_t FrameReaderPool::openFrameReader(const char16_t* path, int32_t index) {
    std::shared_lock<std::shared_mutex> shape(shape_);
    Slot* slot = slotAt(index);
    if (!slot) return kNoSuchSlot;
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->reader.reset();
    slot->info = {};
    slot->origin = 0;
    if (!path) return kInvalidArgument;
    const MediaResult r = openSlot(*slot, path, threads_.load());
    return failed(r) ? r : 0;
}

bool FrameReaderPool::frameReaderInfo(int32_t index, FrameReaderInfo* info) {
    std::shared_lock<std::shared_mutex> shape(shape_);
    Slot* slot = slotAt(index);
    if (!slot || !info) return false;
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (!slot->reader) return false;
    *info = slot->info;
    return true;
}

int32_t FrameReaderPool::readPicture(int32_t index, std::shared_ptr<Picture420>* picture,
                                     double* seconds) {
    std::shared_lock<std::shared_mutex> shape(shape_);
    Slot* slot = slotAt(index);
    if (!slot) return kNoSuchSlot;
    if (!picture) return kInvalidArgument;
    picture->reset();
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (!slot->reader) return kInvalidRequest;
    for (int empty = 0; empty <= kMaxEmptyReads; ++empty) {
        uint32_t flags = 0;
        std::shared_ptr<MediaSample> sample;
        const MediaResult r =
            slot->reader->readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample);
        if (failed(r)) return r;
        if (flags & kReadError) return kInvalidData;
        if (sample && sample->picture()) {
            *picture = sample->picture();
            if (seconds) *seconds = double(sample->time() - slot->origin) / double(kHnsPerSecond);
            return 1;
        }
        if (flags & kEndOfStream) return 0;
    }
    return kInvalidData;
}

int32_t FrameReaderPool::seekFrameReader(int32_t index, double seconds) {
    std::shared_lock<std::shared_mutex> shape(shape_);
    Slot* slot = slotAt(index);
    if (!slot) return kNoSuchSlot;
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (!slot->reader) return kInvalidRequest;
    const int64_t position = positionOf(seconds);
    const MediaResult r = slot->reader->setCurrentPosition(
        position > INT64_MAX - slot->origin ? INT64_MAX : position + slot->origin);
    return failed(r) ? r : 0;
}

void FrameReaderPool::deleteFrameReaders() {
    std::unique_lock<std::shared_mutex> lock(shape_);
    slots_.clear();
}

}  // namespace vellara::decode

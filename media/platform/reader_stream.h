// Inside the reader's engine: the state of one stream of the file, and the pool its
// picture buffers come from. Shared by reader_core.cpp (demuxing, decoding, positioning)
// and reader_convert.cpp (pictures and sound into the output type).
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "media/platform/av_handles.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"
#include "media/platform/reader_core.h"

namespace vellara::media {

constexpr AVRational kHnsBase{1, 10'000'000};

// The number in one of libav's enumeration fields. Demuxers copy some of them (colour
// matrix, range) from the file unchecked, so they may hold no value of their enumeration,
// and reading such a value as the enumeration is undefined.
template <typename Enum>
int enumFieldValue(const Enum& field) {
    static_assert(std::is_enum_v<Enum> && sizeof(Enum) == sizeof(int));
    int value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}
// Buffers a stream recycles once every sample made from them has been released.
constexpr size_t kBufferPoolSize = 6;

// Picture buffers go back to their stream's pool when the last sample holding one is
// released, on whichever thread that happens: a new picture then needs no fresh pages.
class BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    std::shared_ptr<MediaBuffer> get(size_t length) {
        std::unique_ptr<MediaBuffer> b;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (!free_.empty() && !b) {
                b = std::move(free_.back());
                free_.pop_back();
                if (b->maxLength() < length) b.reset();  // from before a size change
            }
        }
        if (!b) b = MediaBuffer::createUnique(length);
        b->unlock();  // a user that forgot to unlock does not poison the next one
        b->setCurrentLength(length);
        std::weak_ptr<BufferPool> home = weak_from_this();
        return std::shared_ptr<MediaBuffer>(b.release(), [home](MediaBuffer* p) {
            std::unique_ptr<MediaBuffer> owned(p);
            if (auto pool = home.lock()) pool->giveBack(std::move(owned));
        });
    }

private:
    void giveBack(std::unique_ptr<MediaBuffer> b) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.size() < kBufferPoolSize) free_.push_back(std::move(b));
    }
    std::mutex mutex_;
    std::vector<std::unique_ptr<MediaBuffer>> free_;
};

struct ReaderCore::Stream {
    int index = 0;
    AVStream* av = nullptr;
    bool selected = false;
    bool decoded = false;      // an output type is set: samples are decoded and converted
    MediaType native;
    MediaType current;
    av::CodecContextPtr codec;
    av::SwsPtr sws;
    av::SwrPtr swr;
    AVChannelLayout swrInLayout{};
    int swrInFormat = -1;
    int swrInRate = 0;
    std::deque<AVPacket*> queue;  // demuxed but not yet read
    std::shared_ptr<MediaSample> pending;  // read while positioning, delivered next
    bool draining = false;        // the decoder got its end-of-data packet
    bool endOfStream = false;
    int64_t firstPacketDts = AV_NOPTS_VALUE;  // of the packets read since the last position
    int64_t nextTime = 0;                     // where the next sample starts, for gaps in pts
    int decodeErrors = 0;
    bool tickGiven = false;  // the last read was a stream tick (on request)
    std::shared_ptr<BufferPool> pool = std::make_shared<BufferPool>();

    ~Stream() {
        clearQueue();
        av_channel_layout_uninit(&swrInLayout);
    }
    void clearQueue() {
        for (AVPacket* p : queue) av_packet_free(&p);
        queue.clear();
    }
    std::shared_ptr<MediaBuffer> buffer(size_t length) { return pool->get(length); }
};

}  // namespace vellara::media

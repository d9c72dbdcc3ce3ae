// Frame readers: a pool of input slots that decode into memory, without GL; a session owns
// one.
// Each read hands out the decoder's own 4:2:0 picture by reference, with its time in
// seconds from the input's start. Slots are independent: different slots may be read on
// different threads at once; the calls of one slot come from one thread at a time.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "media/platform/media_picture.h"

namespace vellara::decode {

// What a slot tells of its input.
struct FrameReaderInfo {
    int32_t width = 0;  // of the stream as stored (the first picture)
    int32_t height = 0;
    int32_t rateNumerator = 30;  // 30/1 when the file gives no rate
    int32_t rateDenominator = 1;
    double duration = 0.0;  // seconds; 0 when the file does not say
    bool hasSound = false;
    // Seconds from the file's earliest stream to its first picture (after 0 when the sound
    // starts first); pictures' times count from that picture.
    double firstPictureTime = 0.0;
};

// Result of a slot call outside the pool.
constexpr int32_t kNoSuchSlot = -1;

// The decoder threads a reader gets for a setting (0: the default choice), for `cores`
// cores: a few each, so that several inputs decode side by side.
int32_t frameReaderThreadsFor(int32_t setting, unsigned cores);

class FrameReaderPool {
public:
    FrameReaderPool();
    ~FrameReaderPool();
    FrameReaderPool(const FrameReaderPool&) = delete;
    FrameReaderPool& operator=(const FrameReaderPool&) = delete;

    // Decoder threads of each reader opened from now on; 0 (the default) chooses from the
    // machine's cores.
    void setFrameReaderThreads(int32_t count);
    // count empty slots (negative counts as 0), after closing the existing ones.
    void initFrameReaders(int32_t count);
    // 0 when the input opened with a video stream; kNoSuchSlot for an index outside the
    // pool; a negative result code of the media layer otherwise (the slot is then empty).
    int32_t openFrameReader(const char16_t* path, int32_t index);
    // True with info written for an open slot.
    bool frameReaderInfo(int32_t index, FrameReaderInfo* info);
    // 1 with the next picture and its time; 0 at the end of the input; negative on failure
    // (kNoSuchSlot, or a result code: a slot that is not open, a null out-pointer, a
    // decoding failure).
    int32_t readPicture(int32_t index, std::shared_ptr<media::Picture420>* picture, double* seconds);
    // Positions the slot: the next read gives the key frame at or before the time (a
    // negative time or a NaN counts as the start). 0, or negative as readPicture.
    int32_t seekFrameReader(int32_t index, double seconds);
    // Closes every slot; pictures already handed out stay valid while held.
    void deleteFrameReaders();

    struct Slot;  // one input, behind its own lock

private:
    Slot* slotAt(int32_t index);

    std::shared_mutex shape_;  // exclusive: init and delete; shared: every slot call
    std::vector<std::unique_ptr<Slot>> slots_;
    std::atomic<int32_t> threads_{0};
};

}  // namespace vellara::decode

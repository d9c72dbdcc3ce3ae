// Picture holds: a table of records that are never freed, each lent again after its hold is
// given back. An owner value is a record's address with the record's generation in the bits
// the address leaves free (its 64-byte alignment below, the unused top 16 bits of a user
// address above), so that a stale copy of a picture still names readable memory whose
// generation has moved on: it is refused, never followed.
#include "api/picture_hold.h"

#include <cassert>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace vellara::api {

namespace {

static_assert(sizeof(void*) == 8, "owner values carry a generation beside a 64-bit address");

constexpr uint32_t kRecordTag = 0x484c4456;
constexpr int kRecordsPerBlock = 64;
constexpr uint64_t kLowBits = 0x3f;                       // below the records' alignment
constexpr uint64_t kAddressBits = 0x0000ffffffffffc0ull;  // user addresses lie below 2^48
constexpr uint32_t kGenerationMask = (1u << 22) - 1;      // 6 low bits and 16 high ones

struct alignas(64) HoldRecord {
    uint32_t tag = kRecordTag;
    uint32_t generation = 0;  // moves on at every release
    bool lent = false;
    PictureHold hold;
};

// Never destroyed, and its blocks never freed: an owner value always names readable memory.
// Records given back are lent again oldest first, so that one record's generation comes
// round again only after millions of lends of every record.
struct HoldTable {
    std::mutex mutex;
    std::vector<HoldRecord*> blocks;
    std::deque<HoldRecord*> free;
    int32_t live = 0;
};

HoldTable& table() {
    static HoldTable* const t = new HoldTable;
    return *t;
}

void* ownerValue(const HoldRecord* record) {
    const uint64_t address = reinterpret_cast<uint64_t>(record);
    assert((address & ~kAddressBits) == 0);
    const uint64_t g = record->generation;
    return reinterpret_cast<void*>(address | (g & kLowBits) | ((g >> 6) << 48));
}

HoldRecord* recordOf(const void* owner) {
    const uint64_t value = reinterpret_cast<uint64_t>(owner);
    return reinterpret_cast<HoldRecord*>(value & kAddressBits);
}

uint32_t generationOf(const void* owner) {
    const uint64_t value = reinterpret_cast<uint64_t>(owner);
    return static_cast<uint32_t>((value & kLowBits) | ((value >> 48) << 6));
}

HoldState stateOf(const VellaraPicture* picture) {
    if (!picture || !picture->owner) return HoldState::None;
    const HoldRecord* record = recordOf(picture->owner);
    if (!record || record->tag != kRecordTag) return HoldState::None;
    return record->lent && record->generation == generationOf(picture->owner) ? HoldState::Held
                                                                              : HoldState::Stale;
}

HoldRecord* takeFreeRecord(HoldTable& t) {
    if (t.free.empty()) {
        auto* block = new HoldRecord[kRecordsPerBlock];
        t.blocks.push_back(block);
        for (int i = 0; i < kRecordsPerBlock; ++i) t.free.push_back(block + i);
    }
    HoldRecord* record = t.free.front();
    t.free.pop_front();
    return record;
}

}  // namespace

void lendPicture(std::shared_ptr<media::Picture420> picture, HoldKind kind, double time,
                 VellaraPicture* out) {
    std::memset(out, 0, sizeof(*out));
    out->format = picture->layout() == media::PictureLayout::NV12 ? VELLARA_PICTURE_NV12
                                                                  : VELLARA_PICTURE_I420;
    out->width = picture->width();
    out->height = picture->height();
    for (int i = 0; i < 3; ++i) {
        out->planes[i] = picture->plane(i);
        out->strides[i] = picture->stride(i);
    }
    out->time = time;
    HoldTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    HoldRecord* record = takeFreeRecord(t);
    record->hold = PictureHold{kind, std::move(picture)};
    record->lent = true;
    ++t.live;
    out->owner = ownerValue(record);
}

HoldState holdState(const VellaraPicture* picture) {
    std::lock_guard<std::mutex> lock(table().mutex);
    return stateOf(picture);
}

PictureHold* holdOf(const VellaraPicture* picture) {
    return stateOf(picture) == HoldState::Held ? &recordOf(picture->owner)->hold : nullptr;
}

bool copyHold(const VellaraPicture* picture, PictureHold* out) {
    std::lock_guard<std::mutex> lock(table().mutex);
    if (stateOf(picture) != HoldState::Held) return false;
    *out = recordOf(picture->owner)->hold;
    return true;
}

int32_t releaseHeldPicture(VellaraPicture* picture, PictureHold* taken) {
    PictureHold dropped;  // let go outside the lock: the last reference frees the frame
    {
        HoldTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        switch (stateOf(picture)) {
        case HoldState::None: return VELLARA_PICTURE_RELEASED;
        case HoldState::Stale: return VELLARA_PICTURE_STALE;
        case HoldState::Held: break;
        }
        HoldRecord* record = recordOf(picture->owner);
        dropped = std::move(record->hold);
        record->hold = {};
        record->lent = false;
        record->generation = (record->generation + 1) & kGenerationMask;
        t.free.push_back(record);
        --t.live;
    }
    std::memset(picture, 0, sizeof(*picture));
    if (taken) *taken = std::move(dropped);
    return VELLARA_PICTURE_RELEASED;
}

int32_t liveHoldCount() {
    std::lock_guard<std::mutex> lock(table().mutex);
    return table().live;
}

}  // namespace vellara::api

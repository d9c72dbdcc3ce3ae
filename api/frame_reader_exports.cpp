// The frame reader exports and releasePicture: thin entries into media/decode's reader
// pool, the pictures handed out under a hold.
#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "api/picture_hold.h"
#include "api/session_calls.h"
#include "media/decode/frame_readers.h"
#include "media/platform/media_result.h"

namespace d = vellara::decode;
namespace a = vellara::api;

namespace vellara::api {

// Passes the frame reader calls to a pool and turns what comes back into the C structs and status
// numbers of the exports. The two functions that fill a caller's struct take the pool as a
// parameter, so that a session handle can run the same code on its own pool; the plain exports use
// the default session's. A picture that was read leaves with a hold in its owner field, and
// releasePicture gives that hold back.
int32_t frameReaderInfoIn(decode::FrameReaderPool& readers, int32_t index, VellaraVideoInfo* info) {
    try {
        decode::FrameReaderInfo i;
        if (!info || !readers.frameReaderInfo(index, &i)) return 0;
        info->width = i.width;
        info->height = i.height;
        info->rateNumerator = i.rateNumerator;
        info->rateDenominator = i.rateDenominator;
        info->duration = i.duration;
        info->hasSound = i.hasSound ? 1 : 0;
        info->firstPictureTime = i.firstPictureTime;
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t readPictureIn(decode::FrameReaderPool& readers, int32_t index, VellaraPicture* picture) {
    try {
        // A null picture still reaches the pool, with null targets; its result goes back and no
        // hold is made.
        if (!picture) return readers.readPicture(index, nullptr, nullptr);
        std::shared_ptr<media::Picture420> p;
        double seconds = 0.0;
        const int32_t r = readers.readPicture(index, &p, &seconds);
        // Any result but 1 goes back unchanged, before the caller's struct is written.
        if (r != 1) return r;
        // The reference moves into the hold, so the picture object lives on until the hold is
        // given back.
        lendPicture(std::move(p), HoldKind::Reader, seconds, picture);
        return 1;
    } catch (...) {
        return media::kFail;
    }
}

}  // namespace vellara::api

namespace {
d::FrameReaderPool& readers() { return a::defaultSession().frameReaders; }
}  // namespace

extern "C" {

VELLARA_API void initFrameReaders(int32_t count) {
    try { readers().initFrameReaders(count); } catch (...) {}
}
VELLARA_API int32_t openFrameReader(const char16_t* path, int32_t index) {
    try { return readers().openFrameReader(path, index); } catch (...) { return vellara::media::kFail; }
}
VELLARA_API int32_t getFrameReaderInfo(int32_t index, VellaraVideoInfo* info) {
    return a::frameReaderInfoIn(readers(), index, info);
}
VELLARA_API int32_t readPicture(int32_t index, VellaraPicture* picture) {
    return a::readPictureIn(readers(), index, picture);
}
VELLARA_API int32_t seekFrameReader(int32_t index, double seconds) {
    try { return readers().seekFrameReader(index, seconds); } catch (...) { return vellara::media::kFail; }
}
VELLARA_API int32_t releasePicture(VellaraPicture* picture) {
    // The hold table is process-wide, so this also takes back pictures read through a session
    // handle.
    try { return a::releaseHeldPicture(picture); } catch (...) { return vellara::media::kFail; }
}
VELLARA_API void deleteFrameReaders(void) {
    try { readers().deleteFrameReaders(); } catch (...) {}
}
VELLARA_API void setFrameReaderThreads(int32_t count) {
    try { readers().setFrameReaderThreads(count); } catch (...) {}
}

}  // extern "C"

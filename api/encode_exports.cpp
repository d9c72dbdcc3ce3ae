// The encoding exports: thin entries into the encoder subsystem.
#include "api/VellaraEngine.h"

#include "api/default_session.h"
#include "api/picture_hold.h"
#include "api/session_calls.h"
#include "media/encode/encoder_slot.h"
#include "media/encode/encoder_discovery.h"
#include "media/platform/media_result.h"
#include "media/platform/sink_writer.h"

namespace vellara::api {

// Lends encoder pictures to the caller, takes filled ones back for encoding, and forwards the
// encoder's settings and life cycle to the default session's slot. A picture is acquired, filled,
// then passed to encodePictureIn, which tells lent pictures from the caller's own memory by their
// hold. Exceptions raised inside the guarded calls come back as result codes.
int32_t acquireEncoderPictureIn(vellara::encode::EncoderSlot& slot, VellaraPicture* picture) {
    try {
        if (!picture) return 0;
        std::shared_ptr<media::Picture420> p = slot.acquireEncoderPicture();
        if (!p) return 0;
        lendPicture(std::move(p), HoldKind::Encoder, 0.0, picture);
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t encodePictureIn(vellara::encode::EncoderSlot& slot, VellaraPicture* picture) {
    try {
        if (!picture) return 0;
        PictureHold hold;
        switch (holdState(picture)) {
        // A stale picture is refused before the slot is touched, so no frame is encoded and no
        // frame time passes.
        case HoldState::Stale: return VELLARA_PICTURE_STALE;
        case HoldState::None: {
            // Not a picture the encoder can take: the frame's time passes all the same.
            if (picture->format != VELLARA_PICTURE_I420) return slot.encodePicture(nullptr);
            // The caller's plane pointers are gathered as pointers to const for the copying call.
            // No hold is involved, so there is nothing to give back afterwards.
            const uint8_t* planes[3] = {picture->planes[0], picture->planes[1], picture->planes[2]};
            return slot.encodeCopiedPicture(planes, picture->strides, picture->width, picture->height);
        }
        case HoldState::Held: break;
        }
        // The encoder's own picture is given back before it is written, so that nothing stays
        // lent when the writing throws; a reader's stays the caller's.
        if (!copyHold(picture, &hold)) return VELLARA_PICTURE_STALE;
        // The copied hold keeps the picture alive once the caller's handle is released, so copying
        // has to come first. Both steps can still find the handle stale, for instance when another
        // thread released it after holdState looked; stopping there keeps one lent picture from
        // being encoded twice.
        if (hold.kind == HoldKind::Encoder &&
            releaseHeldPicture(picture) != VELLARA_PICTURE_RELEASED)
            return VELLARA_PICTURE_STALE;
        return slot.encodePicture(std::move(hold.picture));
    } catch (...) {
        return 0;
    }
}

}  // namespace vellara::api

namespace {
vellara::encode::EncoderSlot& slot() { return vellara::api::defaultSession().encoder; }
}  // namespace

extern "C" {

int32_t encodersAvailable(int32_t codec) {
    try {
        return vellara::encode::encodersAvailable(codec);
    } catch (...) {
        return 0;
    }
}

const char* getGPU(int32_t* length) {
    try {
        return vellara::encode::getGPU(length);
    } catch (...) {
        return nullptr;
    }
}

int32_t setEncoderLayout(int32_t layout, int32_t flipped) {
    try {
        return slot().setEncoderLayout(layout, flipped);
    } catch (...) {
        return 0;
    }
}

// Unlike initEncoderAtRate, this one also passes the session's decoder pool and takes no frame
// rate. An exception gives 1 in both, not the 0 that encode gives.
int32_t initEncoder(const char16_t* outputPath, int32_t width, int32_t height,
                    int32_t keepFrameRate, int32_t codec, const char16_t* audioSourcePath,
                    float audioStart, bool copyAac) {
    try {
        return vellara::encode::initEncoder(slot(), vellara::api::defaultSession().decoders,
                                            outputPath, width, height, keepFrameRate, codec,
                                            audioSourcePath, audioStart, copyAac);
    } catch (...) {
        return 1;
    }
}

int32_t encode(void) {
    try {
        return slot().encode();
    } catch (...) {
        return 0;
    }
}

// An exception is reported as kFail, so the caller must read the result as a media result code and
// not as the 1 or 0 of setEncoderComment.
int32_t finalizeEncode(void) {
    try {
        return slot().finalizeEncode();
    } catch (...) {
        return vellara::media::kFail;
    }
}

void deleteEncoder(void) {
    try {
        slot().deleteEncoder();
    } catch (...) {
    }
}

// A null path gives 0 without being looked at, because the test for null comes first and the
// conditional applies to both tests together.
int32_t videoContainerForName(const char* path) {
    try {
        return path && vellara::media::nameGivesVideoContainer(path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void setEncoderGrowingFile(int32_t growing) {
    try {
        slot().setGrowingFile(growing != 0);
    } catch (...) {
    }
}

// A null text is passed on as an empty one, so it counts as success and returns 1; 0 means an
// exception.
int32_t setEncoderComment(const char* text) {
    try {
        slot().setComment(text ? text : "");
        return 1;
    } catch (...) {
        return 0;
    }
}

void setEncoderThreads(int32_t count) {
    try {
        slot().setEncoderThreads(count);
    } catch (...) {
    }
}

// The rate is a fraction, so rates that are no whole number stay exact: 30000 over 1001 is about
// 29.97 frames a second.
int32_t initEncoderAtRate(const char16_t* outputPath, int32_t width, int32_t height,
                          int32_t rateNumerator, int32_t rateDenominator, int32_t keepFrameRate,
                          int32_t codec, const char16_t* audioSourcePath, float audioStart,
                          bool copyAac) {
    try {
        return slot().initEncoderAtGivenRate(outputPath, width, height, rateNumerator,
                                                       rateDenominator, keepFrameRate, codec,
                                                       audioSourcePath, audioStart, copyAac);
    } catch (...) {
        return 1;
    }
}

int32_t acquireEncoderPicture(VellaraPicture* picture) {
    return vellara::api::acquireEncoderPictureIn(slot(), picture);
}

int32_t encodePicture(VellaraPicture* picture) {
    return vellara::api::encodePictureIn(slot(), picture);
}

}  // extern "C"

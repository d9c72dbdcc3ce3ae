// The exports on a session handle: the same work as the exports on the default session, on
// the handle's own rig, readers, renderer, encoder and syncer.
#include "api/VellaraEngine.h"
#include "api/session_calls.h"
#include "api/session_handles.h"
#include "audio/offset_estimate.h"
#include "audio/syncer.h"
#include "media/platform/media_result.h"
#include "render/remap_texture.h"
#include "rig/load_result.h"

namespace a = vellara::api;

extern "C" {

// Runs the library's work on sessions that the caller creates, each with its own parts, so that
// calls on one handle do not use the state of another. Past creation and destruction, each export
// looks its handle up with sessionOf and, when that gives null, answers with a fixed value instead
// of doing the work. That value differs between exports, 0 in many and 1, 3, -1 or a media code in
// others, so a host has to read each result by its own rule.
VELLARA_API VellaraSession* createSession(void) {
    try { return a::createSessionHandle(); } catch (...) { return nullptr; }
}
VELLARA_API int32_t destroySession(VellaraSession* session) {
    // Pictures already read keep their holds, as the hold table belongs to no session; they still
    // have to go back through releasePicture.
    try { return a::destroySessionHandle(session) ? 1 : 0; } catch (...) { return 0; }
}

VELLARA_API int32_t session_load(VellaraSession* session, const char* path, int32_t count, int32_t* order) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // The same code answers for a handle without a session and for an exception, so the caller
        // cannot tell these from a wrong image count.
        if (!s) return vellara::kWrongImageCount;
        // The load gets the marks as they stand now, so session_setMarks has to come first for its
        // choice to be seen here.
        return vellara::loadRigWithTextures(s->glEngine, s->rig, path, count, order, s->publish.marks);
    } catch (...) {
        return vellara::kWrongImageCount;
    }
}

VELLARA_API int32_t session_cpu_setThreads(VellaraSession* session, int32_t count) {
    try {
        vellara::Session* s = a::sessionOf(session);
        if (s) s->cpuRenderer.setThreads(count);
        // A 1 says that the handle was good and nothing was thrown; it does not tell whether the
        // count was taken as given.
        return s ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
VELLARA_API int32_t session_cpu_setFilter(VellaraSession* session, int32_t filter) {
    try {
        vellara::Session* s = a::sessionOf(session);
        if (s) s->cpuRenderer.setFilter(filter);
        return s ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
VELLARA_API int32_t session_cpu_prepare(VellaraSession* session, int32_t width, int32_t height, int32_t layout,
                                        float verticalScale) {
    vellara::Session* s = a::sessionOf(session);
    // Here 1 answers for a handle without a session, while session_cpu_render below uses 0.
    return s ? a::cpuPrepareIn(*s, width, height, layout, verticalScale) : 1;
}
VELLARA_API int32_t session_cpu_render(VellaraSession* session, const VellaraPicture* inputs, VellaraPicture* output) {
    vellara::Session* s = a::sessionOf(session);
    return s ? a::cpuRenderIn(*s, inputs, output) : 0;
}
VELLARA_API int32_t session_cpu_clean(VellaraSession* session) {
    try {
        vellara::Session* s = a::sessionOf(session);
        if (s) s->cpuRenderer.clean();
        return s ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

VELLARA_API int32_t session_estimateGains(VellaraSession* session, const VellaraPicture* inputs, int32_t setCount,
                                          float* gains, int32_t gainCount) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // The rig is passed as const and the gains go to the caller's array alone;
        // session_setGains is the call that stores them in the session. A result of -1 can mean a
        // handle without a session, and -3 an exception.
        return s ? a::estimateGains(s->rig, inputs, setCount, gains, gainCount) : -1;
    } catch (...) {
        return -3;
    }
}
VELLARA_API int32_t session_setGains(VellaraSession* session, const float* gains, int32_t count) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // A 0 covers both a handle without a session and gains that the setting refused.
        return s && s->publish.gains.set(gains, count) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
VELLARA_API int32_t session_setMarks(VellaraSession* session, int32_t logo, int32_t bands) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // Both marks are replaced together, and any value but 0 switches one on: a logo of 2 with
        // bands of 0 gives the logo alone.
        if (s) s->publish.marks = {logo != 0, bands != 0};
        return s ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
VELLARA_API int32_t session_setNadir(VellaraSession* session, const VellaraPicture* image, float sizeDegrees) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // A handle without a session and an exception both give 3.
        return s ? a::setNadir(s->publish.nadir, image, sizeDegrees) : 3;
    } catch (...) {
        return 3;
    }
}

VELLARA_API int32_t session_initFrameReaders(VellaraSession* session, int32_t count) {
    try {
        vellara::Session* s = a::sessionOf(session);
        if (s) s->frameReaders.initFrameReaders(count);
        return s ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
VELLARA_API int32_t session_openFrameReader(VellaraSession* session, const char16_t* path, int32_t index) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // A handle without a session gives kInvalidArgument and an exception kFail, so the two can
        // be told apart; the read, seek and finalize calls keep the same split.
        return s ? s->frameReaders.openFrameReader(path, index) : vellara::media::kInvalidArgument;
    } catch (...) {
        return vellara::media::kFail;
    }
}
VELLARA_API int32_t session_getFrameReaderInfo(VellaraSession* session, int32_t index, VellaraVideoInfo* info) {
    vellara::Session* s = a::sessionOf(session);
    return s ? a::frameReaderInfoIn(s->frameReaders, index, info) : 0;
}
VELLARA_API int32_t session_readPicture(VellaraSession* session, int32_t index, VellaraPicture* picture) {
    vellara::Session* s = a::sessionOf(session);
    return s ? a::readPictureIn(s->frameReaders, index, picture) : vellara::media::kInvalidArgument;
}
VELLARA_API int32_t session_seekFrameReader(VellaraSession* session, int32_t index, double seconds) {
    try {
        vellara::Session* s = a::sessionOf(session);
        return s ? s->frameReaders.seekFrameReader(index, seconds) : vellara::media::kInvalidArgument;
    } catch (...) {
        return vellara::media::kFail;
    }
}
VELLARA_API int32_t session_deleteFrameReaders(VellaraSession* session) {
    try {
        vellara::Session* s = a::sessionOf(session);
        if (s) s->frameReaders.deleteFrameReaders();
        return s ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

VELLARA_API int32_t session_setEncoderSettings(VellaraSession* session, int32_t layout, int32_t flipped,
                                               int32_t threads, int32_t growing, const char* comment) {
    try {
        vellara::Session* s = a::sessionOf(session);
        if (!s) return 0;
        // The settings are applied one after another, so an exception in a later one returns 0
        // with the earlier ones already changed.
        s->encoder.setEncoderLayout(layout, flipped);
        s->encoder.setEncoderThreads(threads);
        s->encoder.setGrowingFile(growing != 0);
        // A null comment is replaced here, so setComment is not handed a null pointer.
        s->encoder.setComment(comment ? comment : "");
        return 1;
    } catch (...) {
        return 0;
    }
}
VELLARA_API int32_t session_initEncoderAtRate(VellaraSession* session, const char16_t* outputPath, int32_t width,
                                              int32_t height, int32_t rateNumerator, int32_t rateDenominator,
                                              int32_t keepFrameRate, int32_t codec,
                                              const char16_t* audioSourcePath, float audioStart, bool copyAac) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // 1 answers for a missing session and for an exception, although in
        // session_setEncoderSettings above 1 means success.
        if (!s) return 1;
        // The rate goes on as a fraction, so that 29.97 frames a second can be given exactly as
        // 30000 over 1001.
        return s->encoder.initEncoderAtGivenRate(outputPath, width, height, rateNumerator, rateDenominator,
                                                 keepFrameRate, codec, audioSourcePath, audioStart, copyAac);
    } catch (...) {
        return 1;
    }
}
VELLARA_API int32_t session_acquireEncoderPicture(VellaraSession* session, VellaraPicture* picture) {
    vellara::Session* s = a::sessionOf(session);
    return s ? a::acquireEncoderPictureIn(s->encoder, picture) : 0;
}
VELLARA_API int32_t session_encodePicture(VellaraSession* session, VellaraPicture* picture) {
    vellara::Session* s = a::sessionOf(session);
    return s ? a::encodePictureIn(s->encoder, picture) : 0;
}
VELLARA_API int32_t session_finalizeEncode(VellaraSession* session) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // The result of finishing is told only here; session_deleteEncoder reports no more than
        // whether the handle was good and nothing was thrown.
        return s ? s->encoder.finalizeEncode() : vellara::media::kInvalidArgument;
    } catch (...) {
        return vellara::media::kFail;
    }
}
VELLARA_API int32_t session_deleteEncoder(VellaraSession* session) {
    try {
        vellara::Session* s = a::sessionOf(session);
        if (s) s->encoder.deleteEncoder();
        return s ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

VELLARA_API int32_t session_audioSync(VellaraSession* session, const char16_t* const* paths, uint32_t count) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // Fills the session's syncer, which session_processAudios then works on and
        // session_getAudioShiftAt reads. The 1 below does not tell how the paths fared.
        if (s) vellara::audio::createSyncer(s->syncer, paths, count);
        return s ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
VELLARA_API int32_t session_processAudios(VellaraSession* session, float maxSeconds) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // A handle without a session reads as a pass with no inputs, and an exception as out of
        // memory.
        return s ? vellara::audio::processSyncer(s->syncer, maxSeconds) : vellara::audio::kPassNoInputs;
    } catch (...) {
        return vellara::audio::kPassOutOfMemory;
    }
}
VELLARA_API float session_getAudioShiftAt(VellaraSession* session, int32_t index) {
    try {
        vellara::Session* s = a::sessionOf(session);
        // A 0 can be a true shift as well as the answer for a handle without a session, so the
        // result of session_processAudios is the one to check for failure.
        return s ? vellara::audio::syncerShiftAt(s->syncer, index) : 0.0f;
    } catch (...) {
        return 0.0f;
    }
}

}  // extern "C"

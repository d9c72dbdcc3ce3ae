// The decoding exports: thin entries into media/decode.
#include "api/VellaraEngine.h"

#include "api/default_session.h"
#include "media/decode/decoder_pool.h"
#include "media/decode/frame_grab.h"

namespace d = vellara::decode;

namespace {
// Forwards C calls to the video decoders and turns exceptions into fallback values, so that none
// crosses the C boundary. Most calls go to the one decoder pool of the default session, where an
// index picks the video; starting, closing and grabbing a raw image use free functions that take
// no pool. The encoder's set-up is given the same pool, so changes made here are seen there.
d::DecoderPool& decoders() { return vellara::api::defaultSession().decoders; }
}  // namespace

extern "C" {

// A throw gives -1 here and in the calls for sizes, times, rates and states; the calls that hand
// out frames or answer whether something is possible give 0 instead.
VELLARA_API int32_t startDecoder(void) {
    try { return d::startDecoder(); } catch (...) { return -1; }
}
VELLARA_API void closeDecoder(void) {
    try { d::closeDecoder(); } catch (...) {}
}
VELLARA_API uint32_t getRawImageFromVideoAtTime(const char16_t* path, float seconds, int32_t* width) {
    try { return d::getRawImageFromVideoAtTime(path, seconds, width); } catch (...) { return 0; }
}
VELLARA_API void initDecoders(int32_t count) {
    try { decoders().initDecoders(count); } catch (...) {}
}
// An exception is dropped and nothing is returned, so a caller cannot learn from this call alone
// that opening failed.
VELLARA_API void initDecoder(const char16_t* path, int32_t index) {
    try { decoders().initDecoder(path, index); } catch (...) {}
}
VELLARA_API int32_t canDecode(void) {
    try { return decoders().canDecode(); } catch (...) { return 0; }
}
VELLARA_API void deleteDecoders(void) {
    try { decoders().deleteDecoders(); } catch (...) {}
}
VELLARA_API int32_t getVideoWidth(int32_t index) {
    try { return decoders().getVideoWidth(index); } catch (...) { return -1; }
}
VELLARA_API int32_t getVideoHeight(int32_t index) {
    try { return decoders().getVideoHeight(index); } catch (...) { return -1; }
}
VELLARA_API float getVideoDuration(int32_t index) {
    try { return decoders().getVideoDuration(index); } catch (...) { return -1.0f; }
}
VELLARA_API float getVideoFrameRate(int32_t index) {
    try { return decoders().getVideoFrameRate(index); } catch (...) { return -1.0f; }
}
VELLARA_API float getSingleFrameDuration(void) {
    try { return decoders().getSingleFrameDuration(); } catch (...) { return -1.0f; }
}
// The fallback of -1 is nonzero, so a plain truth test would take an exception for the end of the
// stream.
VELLARA_API int32_t isEndOfStream(int32_t index) {
    try { return decoders().isEndOfStream(index); } catch (...) { return -1; }
}
VELLARA_API int32_t getDecoderError(int32_t index) {
    try { return decoders().getDecoderError(index); } catch (...) { return -1; }
}
// After an exception the result is 0 and this wrapper writes nothing to chroma, so check the
// result before using it.
VELLARA_API uint32_t getFrameAt(int32_t index, float seconds, uint32_t* chroma) {
    try { return decoders().getFrameAt(index, seconds, chroma); } catch (...) { return 0; }
}
VELLARA_API uint32_t getNextFrame(int32_t index, uint32_t* chroma, bool skipUpload) {
    try { return decoders().getNextFrame(index, chroma, skipUpload); } catch (...) { return 0; }
}
VELLARA_API void seekToTime(int32_t index, float seconds) {
    try { decoders().seekToTime(index, seconds); } catch (...) {}
}
VELLARA_API float getCurrTime(int32_t index) {
    try { return decoders().getCurrTime(index); } catch (...) { return -1.0f; }
}
VELLARA_API float getFirstFrameTime(int32_t index) {
    try { return decoders().getFirstFrameTime(index); } catch (...) { return -1.0f; }
}
VELLARA_API int32_t hasAudioFile(int32_t index) {
    try { return decoders().hasAudioFile(index); } catch (...) { return 0; }
}
VELLARA_API void draw(uint32_t luma, uint32_t chroma, double angle) {
    try { decoders().draw(luma, chroma, angle); } catch (...) {}
}

}  // extern "C"

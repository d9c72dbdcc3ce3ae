// The pool of decoders behind the decoding exports: one slot per input video, addressed by
// index, and `draw`, which shows one decoded frame with a rotation. A session owns one.
//
// Behaviour hosts rely on:
// - initDecoder shows frame 0 at once and leaves the reader so that the first getNextFrame
//   returns frame 1 (or frame 0 again when the file's first time stamp lies more than half
//   a frame after 0).
// - getFrameAt(t) shows the frame after the one nearest t, and getCurrTime then reports
//   that frame's time; a negative t counts as the start (the frame nearest it is frame 0).
//   A NaN is refused like a time past the end (0); seekToTime takes it as the start.
// - getNextFrame that runs into the end returns the texture names with getCurrTime -1.0
//   (the textures keep the last frame); the call after that returns 0.
// Invalid indices give -1 (integer getters), -1.0 (float getters) or 0.
#pragma once

#include <cstdint>
#include <memory>

namespace vellara::decode {

class KynDecoder;

// The pool's GL objects, for tests of their lifetime (0 when none).
struct PoolGlObjects {
    uint32_t vertexShader = 0;
    uint32_t program = 0;
    uint32_t quadBuffer = 0;
};

// Used on the thread whose GL context is current, one call at a time. Its GL objects are
// released by deleteDecoders (and a new initDecoders); destroying the pool releases whatever
// is left, so a pool that holds GL objects is destroyed on the GL thread, or never (the
// process-wide default one).
class DecoderPool {
public:
    DecoderPool();
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // Loads the GL entry points, builds the draw program and quad, creates `count` empty
    // slots. Over an existing pool it first releases that pool and its GL objects.
    void initDecoders(int32_t count);
    // Opens input `index` (0 <= index < count; others are ignored) and uploads its first
    // frame. A filled slot is released first.
    void initDecoder(const char16_t* path, int32_t index);
    int32_t canDecode() const;
    // Releases every slot, the pool, and the draw program, its vertex shader and quad buffer.
    void deleteDecoders();

    int32_t getVideoWidth(int32_t index) const;
    int32_t getVideoHeight(int32_t index) const;
    float getVideoDuration(int32_t index) const;
    float getVideoFrameRate(int32_t index) const;
    float getSingleFrameDuration() const;
    int32_t isEndOfStream(int32_t index) const;
    // 0 while the slot's reading has not failed, else the failure's negative code (the end of
    // the stream is no failure); -1 for an index outside the slots.
    int32_t getDecoderError(int32_t index) const;
    uint32_t getFrameAt(int32_t index, float seconds, uint32_t* chroma);
    uint32_t getNextFrame(int32_t index, uint32_t* chroma, bool skipUpload);
    void seekToTime(int32_t index, float seconds);
    float getCurrTime(int32_t index) const;
    float getFirstFrameTime(int32_t index) const;
    int32_t hasAudioFile(int32_t index) const;
    void draw(uint32_t luma, uint32_t chroma, double angle) const;

    // The decoder of a usable slot (it exists and opened), or null: for the encoder, which
    // takes its frame rate from slot 0.
    const KynDecoder* poolDecoder(int32_t index) const;
    PoolGlObjects poolGlObjects() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vellara::decode

// The pictures the stitch passes between its stages, each owning its hold on the library's
// memory: an input's picture from a frame reader, an output picture lent by the encoder, and
// the textures the GL renderer draws the inputs' pictures from.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "api/VellaraEngine.h"
#include "host/frame_pipeline.h"

namespace vellara::host {

// A picture of a frame reader, given back when the last output frame that shows it is done.
struct HeldPicture {
    VellaraPicture picture{};
    HeldPicture() = default;
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;
    ~HeldPicture() { releasePicture(&picture); }
};

using PicturePtr = std::shared_ptr<const HeldPicture>;

// One frame reader slot as the input cursor reads it. A negative result is a read error, not
// the end: only 0 ends the input.
struct ReaderSource {
    using Picture = HeldPicture;
    int32_t slot = 0;
    ReadOutcome read(PicturePtr& out) {
        auto held = std::make_shared<HeldPicture>();
        const int32_t got = readPicture(slot, &held->picture);
        if (got == 1) {
            out = std::move(held);
            return {ReadOutcome::Kind::Picture, 0};
        }
        held->picture = VellaraPicture{};  // nothing was lent
        if (got == 0) return {ReadOutcome::Kind::End, 0};
        return {ReadOutcome::Kind::Failed, got};
    }
    int32_t seek(double seconds) { return seekFrameReader(slot, seconds); }
    static double timeOf(const HeldPicture& p) { return p.picture.time; }
};

// An output frame in the encoder's own memory: lent by acquire, handed back by encode (which
// the encoder takes whether or not it could write it) or by the destructor when the run ends
// before it is encoded.
class EncoderFrame {
public:
    EncoderFrame() = default;
    EncoderFrame(EncoderFrame&& o) noexcept : picture_(o.picture_), held_(o.held_) { o.held_ = false; }
    EncoderFrame& operator=(EncoderFrame&& o) noexcept {
        std::swap(picture_, o.picture_);
        std::swap(held_, o.held_);
        return *this;
    }
    ~EncoderFrame() {
        if (held_) releasePicture(&picture_);
    }
    bool acquire() { return held_ = acquireEncoderPicture(&picture_) == 1; }
    VellaraPicture* picture() { return &picture_; }
    bool encode() {
        held_ = false;
        return encodePicture(&picture_) == 1;
    }

private:
    VellaraPicture picture_{};
    bool held_ = false;
};

// The textures eng_render draws from, in eng_render's order: n luma, n chroma, the output.
// The inputs' textures are made by their first upload and deleted with this object, which
// lives inside the GL context's lifetime. A picture shown again is not uploaded again.
class GlPictureTextures {
public:
    GlPictureTextures(int32_t inputs, uint32_t output);
    ~GlPictureTextures();
    GlPictureTextures(const GlPictureTextures&) = delete;
    GlPictureTextures& operator=(const GlPictureTextures&) = delete;

    // Uploads every input picture not in its textures yet. False when one cannot be.
    bool show(const std::vector<PicturePtr>& pictures);
    const uint32_t* names() const { return names_.data(); }

private:
    int32_t inputs_;
    std::vector<uint32_t> names_;
    std::vector<PicturePtr> shown_;  // held, so that no other picture takes its address
};

}  // namespace vellara::host

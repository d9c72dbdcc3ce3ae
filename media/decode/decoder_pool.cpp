// The decoder pool and draw.
#include "media/decode/decoder_pool.h"

#include <memory>
#include <vector>

#include "gl/frame_draw.h"
#include "gl/frame_texts.h"
#include "gl/gl_context.h"
#include "gl/shader_program.h"
#include "media/decode/draw_matrices.h"
#include "media/decode/kyn_decoder.h"
#include "media/platform/source_reader.h"

namespace vellara::decode {

namespace {

// One input of the pool. A slot whose file did not open is kept, with openFailed other than 0, so
// that it can still be asked about. currentTime is -1 until getFrameAt or getNextFrame stores a
// time.
struct DecoderSlot {
    std::unique_ptr<KynDecoder> decoder;
    float currentTime = -1.0f;
    int32_t openFailed = 0;
};

}  // namespace

// exists, decoderCount and slots change together in initDecoders and deleteDecoders: validSlot
// checks an index against decoderCount alone, so slots must have exactly that many entries.
struct DecoderPool::State {
    bool exists = false;
    std::vector<std::unique_ptr<DecoderSlot>> slots;
    int32_t decoderCount = 0;
    Shader decoderVertexShader;
    std::unique_ptr<ShaderProgram> decoderDrawProgram;
    Buffer decoderQuadBuffer;

    // Null also for an index in range whose initDecoder has not run yet, because its entry is
    // still an empty pointer.
    DecoderSlot* validSlot(int32_t index) const {
        if (!exists || index < 0 || index >= decoderCount) return nullptr;
        return slots[static_cast<size_t>(index)].get();
    }
    // The stricter test, for calls that read frames or sound. The getters for size, duration and
    // rate use validSlot and so also ask a decoder whose file failed to open.
    DecoderSlot* usableSlot(int32_t index) const {
        DecoderSlot* s = validSlot(index);
        return s && s->openFailed == 0 ? s : nullptr;
    }
    void releaseGlObjects() {
        decoderDrawProgram.reset();
        decoderVertexShader.reset();
        decoderQuadBuffer.reset();
    }
};

DecoderPool::DecoderPool() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because the unique_ptr needs the whole type to delete it.
DecoderPool::~DecoderPool() = default;

void DecoderPool::initDecoders(int32_t count) {
    // Comes first because deleting the earlier pool's objects and building the new ones both call
    // GL. A current GL context is needed for all of it.
    loadGlEntryPoints();
    deleteDecoders();
    State& p = *state_;
    p.decoderVertexShader = compileVertexShader(kQuadVertexText);
    p.decoderDrawProgram = buildShaderProgram(kFrameFragmentText, p.decoderVertexShader.get());
    p.decoderQuadBuffer = makeQuadBuffer(kQuadCorners);

    // A negative count makes an empty pool. A count of 4 makes entries 0 to 3, each empty until
    // initDecoder fills it.
    p.decoderCount = count < 0 ? 0 : count;
    p.slots.clear();
    p.slots.resize(static_cast<size_t>(p.decoderCount));
    // Set last: if a step above throws, the pool still counts as absent and every index is
    // refused.
    p.exists = true;
}

void DecoderPool::initDecoder(const char16_t* path, int32_t index) {
    State& p = *state_;
    if (!p.exists || index < 0 || index >= p.decoderCount) return;
    auto& entry = p.slots[static_cast<size_t>(index)];
    entry.reset();  // no reader, thread or texture of the earlier file stays behind
    auto slot = std::make_unique<DecoderSlot>();
    slot->decoder = std::make_unique<KynDecoder>();
    // Worked on as a local, so that if opening throws, the entry stays empty and the index is
    // treated as having no slot.
    slot->decoder->openVideo(path, &slot->openFailed);
    // Puts the decoder at the start of the file, so getNextFrame can follow without a seek by the
    // caller.
    if (slot->openFailed == 0) slot->decoder->seekFrame(0.0f);
    entry = std::move(slot);
}

// Answers for input 0 only; a failure to open any other input does not show here.
int32_t DecoderPool::canDecode() const {
    const DecoderSlot* s = state_->validSlot(0);
    return s && s->openFailed == 0 ? 1 : 0;
}

void DecoderPool::deleteDecoders() {
    State& p = *state_;
    p.slots.clear();  // each slot's decoder goes with it
    p.decoderCount = 0;
    p.exists = false;
    p.releaseGlObjects();
}

int32_t DecoderPool::getVideoWidth(int32_t index) const {
    const DecoderSlot* s = state_->validSlot(index);
    return s ? static_cast<int32_t>(s->decoder->frameWidth()) : -1;
}

int32_t DecoderPool::getVideoHeight(int32_t index) const {
    const DecoderSlot* s = state_->validSlot(index);
    return s ? static_cast<int32_t>(s->decoder->frameHeight()) : -1;
}

float DecoderPool::getVideoDuration(int32_t index) const {
    const DecoderSlot* s = state_->validSlot(index);
    return s ? s->decoder->duration() : -1.0f;
}

float DecoderPool::getVideoFrameRate(int32_t index) const {
    const DecoderSlot* s = state_->validSlot(index);
    return s ? s->decoder->frameRate() : -1.0f;
}

float DecoderPool::getSingleFrameDuration() const {
    const DecoderSlot* s = state_->validSlot(0);
    return s ? s->decoder->frameDuration() : -1.0f;
}

// A missing slot gives -1, which is not 0: a caller that only tests for non-zero would take it for
// the end of the stream.
int32_t DecoderPool::isEndOfStream(int32_t index) const {
    const DecoderSlot* s = state_->validSlot(index);
    return s ? s->decoder->endOfStream() : -1;
}

int32_t DecoderPool::getDecoderError(int32_t index) const {
    const DecoderSlot* s = state_->validSlot(index);
    return s ? s->decoder->readError() : -1;
}

// Returns the luma texture's name, or 0 when there is no frame to give, which GL never uses as the
// name of a generated texture. On a refusal chroma is left untouched, so the return value has to
// be checked first.
uint32_t DecoderPool::getFrameAt(int32_t index, float seconds, uint32_t* chroma) {
    DecoderSlot* s = state_->usableSlot(index);
    // Written so that a NaN, which is no time in the file, is refused like a time past
    // the end.
    if (!s || !(seconds < s->decoder->duration())) return 0;
    s->decoder->seekFrame(seconds);
    s->currentTime = s->decoder->fetchFrame(false);
    if (chroma) *chroma = s->decoder->chromaTexture();
    return s->decoder->lumaTexture();
}

uint32_t DecoderPool::getNextFrame(int32_t index, uint32_t* chroma, bool skipUpload) {
    DecoderSlot* s = state_->usableSlot(index);
    // The end is tested before fetching, so a finished stream keeps its last currentTime.
    if (!s || s->decoder->endOfStream()) return 0;
    s->currentTime = s->decoder->fetchFrame(skipUpload);
    if (chroma) *chroma = s->decoder->chromaTexture();
    return s->decoder->lumaTexture();
}

void DecoderPool::seekToTime(int32_t index, float seconds) {
    DecoderSlot* s = state_->usableSlot(index);
    if (!s) return;
    s->decoder->seekFrame(seconds);
    s->decoder->fetchFrame(false);
}

float DecoderPool::getFirstFrameTime(int32_t index) const {
    const DecoderSlot* s = state_->validSlot(index);
    return s ? s->decoder->firstFrameTime() : -1.0f;
}

float DecoderPool::getCurrTime(int32_t index) const {
    const DecoderSlot* s = state_->validSlot(index);
    return s ? s->currentTime : -1.0f;
}

int32_t DecoderPool::hasAudioFile(int32_t index) const {
    const DecoderSlot* s = state_->usableSlot(index);
    if (!s) return 0;
    media::MediaType t;
    // Only whether the reader has a type for its first audio stream matters; the type itself is
    // not used.
    return media::succeeded(s->decoder->reader()->getCurrentMediaType(media::kFirstAudioStream, &t)) ? 1 : 0;
}

void DecoderPool::draw(uint32_t luma, uint32_t chroma, double angle) const {
    const State& p = *state_;
    if (!p.decoderDrawProgram) return;  // no pool: nothing to draw with
    const std::array<float, 16> m = drawRotation(angle);
    const std::array<float, 9> mm = drawTexCoordMatrix();
    drawFrameQuad(p.decoderDrawProgram->program(), p.decoderQuadBuffer.get(), luma, chroma,
                  m.data(), mm.data());
}

// The pointer is borrowed: it dangles once initDecoder runs again for this index or the pool is
// deleted or rebuilt.
const KynDecoder* DecoderPool::poolDecoder(int32_t index) const {
    const DecoderSlot* s = state_->usableSlot(index);
    return s ? s->decoder.get() : nullptr;
}

// The pool keeps ownership of these names, and deleteDecoders or a new initDecoders makes them
// stale. Without a pool the program's name is 0.
PoolGlObjects DecoderPool::poolGlObjects() const {
    const State& p = *state_;
    return {p.decoderVertexShader.get(), p.decoderDrawProgram ? p.decoderDrawProgram->program() : 0u,
            p.decoderQuadBuffer.get()};
}

}  // namespace vellara::decode

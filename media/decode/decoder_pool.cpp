// The decoder pool and draw.
#include "media/decode/decoder_pool.h"

#include <GL/glew.h>

#include <memory>
#include <vector>

#include "media/decode/draw_matrices.h"
#include "media/decode/kyn_decoder.h"
#include "media/platform/source_reader.h"
#include "render/shader_program.h"
#include "render/shader_texts.h"

namespace vellara::decode {

namespace {

struct DecoderSlot {
    media::Ref<KynDecoder> decoder;
    float currentTime = -1.0f;
    int32_t openFailed = 0;
};

// Process-wide and never destroyed: its GL owners are released only by deleteDecoders (and a
// new initDecoders) on the GL thread, never at process exit, when no context is current.
struct Pool {
    bool exists = false;
    std::vector<std::unique_ptr<DecoderSlot>> slots;
    int32_t decoderCount = 0;
    Shader decoderVertexShader;
    std::unique_ptr<ShaderProgram> decoderDrawProgram;
    Buffer decoderQuadBuffer;
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

DecoderSlot* validSlot(int32_t index) {
    Pool& p = pool();
    if (!p.exists || index < 0 || index >= p.decoderCount) return nullptr;
    return p.slots[static_cast<size_t>(index)].get();
}

DecoderSlot* usableSlot(int32_t index) {
    DecoderSlot* s = validSlot(index);
    return s && s->openFailed == 0 ? s : nullptr;
}

void releaseGlObjects() {
    Pool& p = pool();
    p.decoderDrawProgram.reset();
    p.decoderVertexShader.reset();
    p.decoderQuadBuffer.reset();
}

}  // namespace

void initDecoders(int32_t count) {
    glewInit();  // answers 4 without a display after loading everything: not a failure
    deleteDecoders();
    Pool& p = pool();
    p.decoderVertexShader = Shader::create(GL_VERTEX_SHADER);
    const GLuint vertexShader = p.decoderVertexShader.get();
    const char* text = kQuadVertexText;
    glShaderSource(vertexShader, 1, &text, nullptr);
    glCompileShader(vertexShader);
    GLint compiled = 0;  // queried, not acted upon
    glGetShaderiv(vertexShader, GL_COMPILE_STATUS, &compiled);
    p.decoderDrawProgram = buildShaderProgram(kFrameFragmentText, vertexShader);

    p.decoderQuadBuffer = Buffer::create();
    glBindBuffer(GL_ARRAY_BUFFER, p.decoderQuadBuffer.get());
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadCorners, kQuadCorners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);

    p.decoderCount = count < 0 ? 0 : count;
    p.slots.clear();
    p.slots.resize(static_cast<size_t>(p.decoderCount));
    p.exists = true;
}

void initDecoder(const char16_t* path, int32_t index) {
    Pool& p = pool();
    if (!p.exists || index < 0 || index >= p.decoderCount) return;
    auto& entry = p.slots[static_cast<size_t>(index)];
    entry.reset();  // no reader, thread or texture of the earlier file stays behind
    auto slot = std::make_unique<DecoderSlot>();
    slot->decoder = KynDecoder::create();
    slot->decoder->openVideo(path, &slot->openFailed);
    if (slot->openFailed == 0) slot->decoder->seekFrame(0.0f);
    entry = std::move(slot);
}

int32_t canDecode() {
    const DecoderSlot* s = validSlot(0);
    return s && s->openFailed == 0 ? 1 : 0;
}

void deleteDecoders() {
    Pool& p = pool();
    p.slots.clear();  // each slot's decoder goes with its last owner
    p.decoderCount = 0;
    p.exists = false;
    releaseGlObjects();
}

int32_t getVideoWidth(int32_t index) {
    const DecoderSlot* s = validSlot(index);
    return s ? static_cast<int32_t>(s->decoder->frameWidth()) : -1;
}

int32_t getVideoHeight(int32_t index) {
    const DecoderSlot* s = validSlot(index);
    return s ? static_cast<int32_t>(s->decoder->frameHeight()) : -1;
}

float getVideoDuration(int32_t index) {
    const DecoderSlot* s = validSlot(index);
    return s ? s->decoder->duration() : -1.0f;
}

float getVideoFrameRate(int32_t index) {
    const DecoderSlot* s = validSlot(index);
    return s ? s->decoder->frameRate() : -1.0f;
}

float getSingleFrameDuration() {
    const DecoderSlot* s = validSlot(0);
    return s ? s->decoder->frameDuration() : -1.0f;
}

int32_t isEndOfStream(int32_t index) {
    const DecoderSlot* s = validSlot(index);
    return s ? s->decoder->endOfStream() : -1;
}

int32_t getDecoderError(int32_t index) {
    const DecoderSlot* s = validSlot(index);
    return s ? s->decoder->readError() : -1;
}

uint32_t getFrameAt(int32_t index, float seconds, uint32_t* chroma) {
    DecoderSlot* s = usableSlot(index);
    // Written so that a NaN, which is no time in the file, is refused like a time past
    // the end.
    if (!s || !(seconds < s->decoder->duration())) return 0;
    s->decoder->seekFrame(seconds);
    s->currentTime = s->decoder->fetchFrame(false);
    if (chroma) *chroma = s->decoder->chromaTexture();
    return s->decoder->lumaTexture();
}

uint32_t getNextFrame(int32_t index, uint32_t* chroma, bool skipUpload) {
    DecoderSlot* s = usableSlot(index);
    if (!s || s->decoder->endOfStream()) return 0;
    s->currentTime = s->decoder->fetchFrame(skipUpload);
    if (chroma) *chroma = s->decoder->chromaTexture();
    return s->decoder->lumaTexture();
}

void seekToTime(int32_t index, float seconds) {
    DecoderSlot* s = usableSlot(index);
    if (!s) return;
    s->decoder->seekFrame(seconds);
    s->decoder->fetchFrame(false);
}

float getFirstFrameTime(int32_t index) {
    const DecoderSlot* s = validSlot(index);
    return s ? s->decoder->firstFrameTime() : -1.0f;
}

float getCurrTime(int32_t index) {
    const DecoderSlot* s = validSlot(index);
    return s ? s->currentTime : -1.0f;
}

int32_t hasAudioFile(int32_t index) {
    const DecoderSlot* s = usableSlot(index);
    if (!s) return 0;
    media::MediaType t;
    return media::succeeded(s->decoder->reader()->getCurrentMediaType(media::kFirstAudioStream, &t)) ? 1 : 0;
}

void draw(uint32_t luma, uint32_t chroma, double angle) {
    const Pool& p = pool();
    if (!p.decoderDrawProgram) return;  // no pool: nothing to draw with
    const std::array<float, 16> m = drawRotation(angle);
    const std::array<float, 9> mm = drawTexCoordMatrix();
    const GLuint program = p.decoderDrawProgram->program();
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "tex0"), 0);
    glUniform1i(glGetUniformLocation(program, "tex1"), 1);
    glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, m.data());
    glUniformMatrix3fv(glGetUniformLocation(program, "mm"), 1, GL_FALSE, mm.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, luma);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, chroma);
    glBindBuffer(GL_ARRAY_BUFFER, p.decoderQuadBuffer.get());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

const KynDecoder* poolDecoder(int32_t index) {
    const DecoderSlot* s = usableSlot(index);
    return s ? s->decoder.get() : nullptr;
}

PoolGlObjects poolGlObjects() {
    const Pool& p = pool();
    return {p.decoderVertexShader.get(), p.decoderDrawProgram ? p.decoderDrawProgram->program() : 0u,
            p.decoderQuadBuffer.get()};
}

}  // namespace vellara::decode

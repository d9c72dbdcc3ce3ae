// Encoding speed: `encode` on frames of a rendered panorama in a GL framebuffer, with the
// read-back and the writer's own time apart. bench/encode_vs_ffmpeg.sh runs it beside ffmpeg
// encoding the same frames from raw BGRA.
//
//   encode_bench raw FRAMES.raw [W H DISTINCT]    writes DISTINCT frames, BGRA, top row first
//   encode_bench encode OUT.mp4 [W H DISTINCT TOTAL]
//                                                 encodes TOTAL frames (the DISTINCT ones in a
//                                                 loop) at 30/1 with codec 0
//   encode_bench pictures OUT_DIR [W H DISTINCT TOTAL THREADS]
//                                                 the same frames through encode (BGRA read
//                                                 back) and then as I420 pictures lent by the
//                                                 encoder (encodePicture), side by side; THREADS
//                                                 is the encoder's thread count (0: x264's)
// With VELLARA_BENCH_GRAIN=1 in the environment every frame carries its own fine grain, so
// that the bit rate, not the content, limits the quality.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "host/headless_gl.h"
#include "media/encode/encoder_slot.h"
#include "media/encode/kyn_encoder.h"
#include "media/platform/platform.h"
#include "media/platform/utf16_path.h"
#include "synth/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// The encoder slot measured, never destroyed.
vellara::encode::EncoderSlot& slot() {
    static auto* const s = new vellara::encode::EncoderSlot;
    return *s;
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The panorama turned by k * 16 pixels of azimuth: a slow pan, so that the encoder sees
// motion everywhere, as in a stitched rig that turns.
std::vector<std::vector<uint8_t>> panFrames(int w, int h, int count) {
    const vellara::synth::RgbImage pano =
        vellara::synth::renderEquirect(vellara::synth::Scene(), w, h);
    std::vector<uint8_t> base(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vellara::synth::Rgb& c = pano.at(x, y);
            uint8_t* p = &base[(size_t(y) * w + x) * 4];
            auto byte = [](float v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255)); };
            p[0] = byte(c.b);
            p[1] = byte(c.g);
            p[2] = byte(c.r);
            p[3] = 255;
        }
    std::vector<std::vector<uint8_t>> frames(count, std::vector<uint8_t>(base.size()));
    const size_t stride = size_t(w) * 4;
    const char* grainWanted = std::getenv("VELLARA_BENCH_GRAIN");
    const bool grain = grainWanted && *grainWanted == '1';
    for (int k = 0; k < count; ++k) {
        const size_t shift = size_t(k * 16 % w) * 4;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = &base[y * stride];
            uint8_t* out = &frames[k][y * stride];
            std::memcpy(out, row + shift, stride - shift);
            std::memcpy(out + stride - shift, row, shift);
        }
        if (!grain) continue;
        uint32_t seed = 2654435761u * uint32_t(k + 1);
        for (size_t i = 0; i < frames[k].size(); i += 4) {
            seed = seed * 1664525u + 1013904223u;
            const int g = int(seed >> 28) - 8;  // -8..7
            for (int c = 0; c < 3; ++c)
                frames[k][i + c] = uint8_t(std::min(255, std::max(0, frames[k][i + c] + g)));
        }
    }
    return frames;
}

int writeRaw(const std::string& path, int w, int h, int distinct) {
    const auto frames = panFrames(w, h, distinct);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    for (const auto& frame : frames) std::fwrite(frame.data(), 1, frame.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}

// The headless context with a w x h framebuffer bound, its colour texture bound too, for
// frames to go up into and encode to read back.
struct BoundFramebuffer {
    std::unique_ptr<vellara::HeadlessGlContext> gl;
    GLuint texture = 0, framebuffer = 0;
    bool make(int w, int h) {
        std::string why;
        gl = vellara::HeadlessGlContext::create(&why);
        if (!gl) {
            std::fprintf(stderr, "no GL context: %s\n", why.c_str());
            return false;
        }
        glewInit();  // answers 4 headless after loading everything
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // The renderer keeps the picture's top row in GL row 0: frames go up as they are.
        return true;
    }
    ~BoundFramebuffer() {
        if (!gl) return;
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
};

int encodeFrames(const std::string& path, int w, int h, int distinct, int total) {
    BoundFramebuffer target;
    if (!target.make(w, h)) return 1;
    const auto frames = panFrames(w, h, distinct);

    vellara::media::startPlatform();
    const std::u16string out = *vellara::media::utf8ToUtf16(path);
    if (slot().initEncoderAtRate(out.c_str(), w, h, 1, 0, nullptr, 0, false,
                                           vellara::encode::FrameRate{30, 1}) != 0)
        return 1;
    double encodeSeconds = 0;
    for (int k = 0; k < total; ++k) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                        frames[k % distinct].data());
        const auto t = Clock::now();
        if (slot().encode() != 1) return 1;
        encodeSeconds += secondsSince(t);
    }
    const auto t = Clock::now();
    const int32_t finished = slot().finalizeEncode();
    const double finalizeSeconds = secondsSince(t);
    const auto timings = slot().currentEncoder()->timings();
    slot().deleteEncoder();
    if (finished != 0) return 1;

    const double all = encodeSeconds + finalizeSeconds;
    std::printf("frames %d size %dx%d\n", total, w, h);
    std::printf("encode_total_s %.3f fps %.2f\n", all, total / all);
    std::printf("readback_ms_per_frame %.2f writer_ms_per_frame %.2f finalize_s %.3f\n",
                timings.readBack / 1e6 / total, timings.write / 1e6 / total, finalizeSeconds);
    return 0;
}

// The frames as I420 planes, converted as the writer converts BGRA (bicubic, BT.601).
struct I420Frame {
    std::vector<uint8_t> planes[3];
    int strides[3];
};
std::vector<I420Frame> toI420(const std::vector<std::vector<uint8_t>>& frames, int w, int h) {
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    std::vector<I420Frame> out(frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        I420Frame& f = out[k];
        f.strides[0] = w;
        f.strides[1] = f.strides[2] = w / 2;
        f.planes[0].resize(size_t(w) * h);
        f.planes[1].resize(size_t(w / 2) * (h / 2));
        f.planes[2].resize(size_t(w / 2) * (h / 2));
        const uint8_t* src[1] = {frames[k].data()};
        const int srcStride[1] = {w * 4};
        uint8_t* dst[3] = {f.planes[0].data(), f.planes[1].data(), f.planes[2].data()};
        sws_scale(sws, src, srcStride, 0, h, dst, f.strides);
    }
    sws_freeContext(sws);
    return out;
}

// encode against encodePicture on the same frames, one after the other in one process.
int encodeBothWays(const std::string& dir, int w, int h, int distinct, int total, int threads) {
    BoundFramebuffer target;
    if (!target.make(w, h)) return 1;
    const auto frames = panFrames(w, h, distinct);
    const auto pictures = toI420(frames, w, h);
    vellara::media::startPlatform();
    slot().setEncoderThreads(threads);

    double seconds[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
        const std::string path = dir + (way == 0 ? "/bgra.mp4" : "/pictures.mp4");
        const std::u16string out = *vellara::media::utf8ToUtf16(path);
        if (slot().initEncoderAtRate(out.c_str(), w, h, 1, 0, nullptr, 0, false,
                                               vellara::encode::FrameRate{30, 1}) != 0)
            return 1;
        for (int k = 0; k < total; ++k) {
            if (way == 0) {
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                                frames[k % distinct].data());
                const auto t = Clock::now();
                if (slot().encode() != 1) return 1;
                seconds[way] += secondsSince(t);
                continue;
            }
            // Drawing the picture is the renderer's work, outside the time, as the upload
            // is for encode.
            std::shared_ptr<vellara::media::Picture420> p = slot().acquireEncoderPicture();
            if (!p) return 1;
            const I420Frame& f = pictures[k % distinct];
            for (int i = 0; i < 3; ++i) {
                const int rows = i == 0 ? h : h / 2, bytes = i == 0 ? w : w / 2;
                for (int y = 0; y < rows; ++y)
                    std::memcpy(p->plane(i) + size_t(y) * p->stride(i),
                                &f.planes[i][size_t(y) * f.strides[i]], size_t(bytes));
            }
            const auto t = Clock::now();
            if (slot().encodePicture(std::move(p)) != 1) return 1;
            seconds[way] += secondsSince(t);
        }
        const auto t = Clock::now();
        const int32_t finished = slot().finalizeEncode();
        seconds[way] += secondsSince(t);
        slot().deleteEncoder();
        if (finished != 0) return 1;
    }
    std::printf("frames %d size %dx%d encoder threads %d\n", total, w, h, threads);
    std::printf("encode (BGRA read back) fps %.2f\n", total / seconds[0]);
    std::printf("encodePicture (I420) fps %.2f\n", total / seconds[1]);
    std::printf("ratio encodePicture / encode %.3f\n", seconds[0] / seconds[1]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s raw FILE [W H DISTINCT] | encode OUT [W H DISTINCT TOTAL]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], path = argv[2];
    const int w = argc > 3 ? std::atoi(argv[3]) : 4096;
    const int h = argc > 4 ? std::atoi(argv[4]) : 2048;
    const int distinct = argc > 5 ? std::atoi(argv[5]) : 30;
    const int total = argc > 6 ? std::atoi(argv[6]) : 300;
    if (mode == "raw") return writeRaw(path, w, h, distinct);
    if (mode == "encode") return encodeFrames(path, w, h, distinct, total);
    if (mode == "pictures") return encodeBothWays(path, w, h, distinct, total, argc > 7 ? std::atoi(argv[7]) : 0);
    return 2;
}

// Decoding speed: six 1920 x 1920 H.264 inputs at 30 frames a second, 10 s each, through
// getNextFrame with the upload (bench/decode_vs_ffmpeg.sh sets this beside `ffmpeg -f null`
// on the same files), a random getFrameAt against decoding one group of pictures with
// libav directly, and the frame readers' readPicture, each input on a thread of its own
// (bench/frame_readers_vs_ffmpeg.sh sets it beside six `ffmpeg -f null` at once).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "host/headless_gl.h"
#include <thread>

#include "media/decode/decoder_pool.h"
#include "media/decode/frame_readers.h"
#include "media/decode/frame_grab.h"
#include "media/platform/utf16_path.h"
#include "synth/frame_index_code.h"
#include "synth/media_writer.h"

namespace {

using namespace vellara;

// The pools measured, never destroyed (their GL objects belong to the benchmark's context).
decode::DecoderPool& decoders() {
    static auto* const pool = new decode::DecoderPool;
    return *pool;
}
decode::FrameReaderPool& readers() {
    static auto* const pool = new decode::FrameReaderPool;
    return *pool;
}

constexpr int kInputs = 6;
constexpr int kSize = 1920;
constexpr int kFrames = 300;  // 10 s at 30/1
constexpr int kGop = 30;

std::string benchDir() {
    const char* d = std::getenv("VELLARA_BENCH_DIR");
    return d ? d : "/tmp/vellara_decode_bench";
}

std::string inputPath(int i) { return benchDir() + "/input" + std::to_string(i) + ".mp4"; }

// Camera-like content: the frame index in large cells under a moving gradient and fine
// grain, so that the decoder has real work (flat cells alone decode almost for free).
void paint(int64_t k, const synth::YuvPlanes& p, int input) {
    synth::drawFrameIndex(int(k), p);
    uint32_t seed = uint32_t(k * 7919 + input * 104729);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = p.data[0] + y * p.stride[0];
        for (int x = 0; x < p.width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const int wave = ((x + y + int(k) * 8) & 63) / 8 - 4;
            row[x] = uint8_t(std::clamp(int(row[x]) + grain + wave, 16, 235));
        }
    }
}

void makeInputs() {
    std::filesystem::create_directories(benchDir());
    for (int i = 0; i < kInputs; ++i) {
        if (std::filesystem::exists(inputPath(i))) continue;
        synth::VideoTrack v;
        v.width = v.height = kSize;
        v.frameRate = {30, 1};
        v.frameCount = kFrames;
        v.gopSize = kGop;
        v.crf = 23;
        const synth::Status s = synth::writeMedia(
            inputPath(i), v, [i](int64_t k, const synth::YuvPlanes& p) { paint(k, p, i); }, std::nullopt);
        if (!s.ok()) {
            std::fprintf(stderr, "cannot write %s: %s\n", inputPath(i).c_str(), s.error().c_str());
            std::exit(1);
        }
    }
}

struct Setup {
    Setup() {
        makeInputs();
        std::string error;
        context = HeadlessGlContext::create(&error);
        if (!context) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            std::exit(1);
        }
        glewInit();  // 4 without a display, after loading everything
        decode::startDecoder();
    }
    std::unique_ptr<HeadlessGlContext> context;
};

Setup& setup() {
    static Setup s;
    return s;
}

void openAll() {
    decoders().initDecoders(kInputs);
    for (int i = 0; i < kInputs; ++i) decoders().initDecoder(media::utf8ToUtf16(inputPath(i))->c_str(), i);
}

// All six in turn, one frame each, as a host stitching them does.
void BM_NextFrameSixInputsRoundRobin(benchmark::State& state) {
    setup();
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        openAll();
        state.ResumeTiming();
        bool any = true;
        while (any) {
            any = false;
            for (int i = 0; i < kInputs; ++i) {
                uint32_t chroma = 0;
                if (decoders().getNextFrame(i, &chroma, false) != 0 && decoders().getCurrTime(i) >= 0) {
                    ++frames;
                    any = true;
                }
            }
        }
        glFinish();
        state.PauseTiming();
        decoders().deleteDecoders();
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_NextFrameSixInputsRoundRobin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// One input after the other, as the ffmpeg baseline decodes them.
void BM_NextFrameSixInputsOneAfterTheOther(benchmark::State& state) {
    setup();
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        openAll();
        state.ResumeTiming();
        for (int i = 0; i < kInputs; ++i) {
            uint32_t chroma = 0;
            while (decoders().getNextFrame(i, &chroma, false) != 0)
                if (decoders().getCurrTime(i) >= 0) ++frames;
        }
        glFinish();
        state.PauseTiming();
        decoders().deleteDecoders();
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NextFrameSixInputsOneAfterTheOther)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// One input alone (the argument), so that a script can set each file beside ffmpeg's
// decoding of the same file, measured right before it.
void BM_NextFrameOneInput(benchmark::State& state) {
    setup();
    const int i = static_cast<int>(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        decoders().initDecoders(1);
        decoders().initDecoder(media::utf8ToUtf16(inputPath(i))->c_str(), 0);
        state.ResumeTiming();
        uint32_t chroma = 0;
        while (decoders().getNextFrame(0, &chroma, false) != 0)
            if (decoders().getCurrTime(0) >= 0) ++frames;
        glFinish();
        state.PauseTiming();
        decoders().deleteDecoders();
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NextFrameOneInput)->DenseRange(0, kInputs - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RandomFrameAt(benchmark::State& state) {
    setup();
    decoders().initDecoders(1);
    decoders().initDecoder(media::utf8ToUtf16(inputPath(0))->c_str(), 0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pick(0.0f, (kFrames - 2) / 30.0f);
    for (auto _ : state) {
        uint32_t chroma = 0;
        benchmark::DoNotOptimize(decoders().getFrameAt(0, pick(rng), &chroma));
    }
    glFinish();
    decoders().deleteDecoders();
}
BENCHMARK(BM_RandomFrameAt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// The baseline of a random access: libav alone positioned at a key frame, decoding one
// group of pictures (30 frames) with its default threading.
void BM_DecodeOneGroupOfPicturesLibav(benchmark::State& state) {
    setup();
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, inputPath(0).c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(fmt, nullptr) < 0) {
        state.SkipWithError("cannot open input");
        return;
    }
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = fmt->streams[si];
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    ctx->thread_count = 0;
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gop(0, kFrames / kGop - 1);
    for (auto _ : state) {
        const int64_t ts = av_rescale_q(int64_t(gop(rng)) * kGop, AVRational{1, 30}, st->time_base);
        av_seek_frame(fmt, si, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(ctx);
        int got = 0;
        bool drained = false;
        while (got < kGop) {
            int r = avcodec_receive_frame(ctx, frame);
            if (r == 0) {
                ++got;
                av_frame_unref(frame);
                continue;
            }
            if (r != AVERROR(EAGAIN) || drained) break;
            if (av_read_frame(fmt, pkt) < 0) {
                avcodec_send_packet(ctx, nullptr);
                drained = true;
                continue;
            }
            if (pkt->stream_index == si) avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
}
BENCHMARK(BM_DecodeOneGroupOfPicturesLibav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Reads input `slot` of the frame readers to its end; the number of pictures.
int64_t readToTheEnd(int32_t slot) {
    int64_t frames = 0;
    std::shared_ptr<media::Picture420> picture;
    double seconds = 0;
    while (readers().readPicture(slot, &picture, &seconds) == 1) ++frames;
    return frames;
}

// The six inputs at once, one thread each, as a pipeline reads them; the argument is the
// decoder threads of each reader.
void BM_ReadPictureSixInputsInParallel(benchmark::State& state) {
    setup();
    readers().setFrameReaderThreads(static_cast<int32_t>(state.range(0)));
    int64_t frames = 0;
    for (auto _ : state) {
        // Opening counts too, as ffmpeg's start does in the baseline.
        readers().initFrameReaders(kInputs);
        std::vector<int64_t> counts(kInputs, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kInputs; ++i)
            threads.emplace_back([i, &counts] {
                readers().openFrameReader(media::utf8ToUtf16(inputPath(i))->c_str(), i);
                counts[i] = readToTheEnd(i);
            });
        for (auto& t : threads) t.join();
        for (int64_t c : counts) frames += c;
        state.PauseTiming();
        readers().deleteFrameReaders();
        state.ResumeTiming();
    }
    readers().setFrameReaderThreads(0);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadPictureSixInputsInParallel)->Arg(1)->Arg(2)->Arg(3)->Arg(4)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One input alone: (input, decoder threads).
void BM_ReadPictureOneInput(benchmark::State& state) {
    setup();
    readers().setFrameReaderThreads(static_cast<int32_t>(state.range(1)));
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        readers().initFrameReaders(1);
        readers().openFrameReader(media::utf8ToUtf16(inputPath(int(state.range(0))))->c_str(), 0);
        state.ResumeTiming();
        frames += readToTheEnd(0);
        state.PauseTiming();
        readers().deleteFrameReaders();
        state.ResumeTiming();
    }
    readers().setFrameReaderThreads(0);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadPictureOneInput)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

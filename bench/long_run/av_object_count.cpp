// Each counting function looks up the libav function of the same name that comes after this
// program (RTLD_NEXT) and tells a call of the library apart from others by its return address.
#include "bench/long_run/av_object_count.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vellara::bench {
namespace {

// Stands between the engine library and libav to keep, per kind of object, a live count and a
// count of all ever made. Each wrapper finds the real function once, passes the call on and
// reports to made or freed, which act only when the call came from the library's mapped segments.
// Making is judged after the real call, when the result is known; freeing mostly before it, while
// the pointer can still be read. The counters are shared atomics, since the calls may come from
// several threads, and avObjectCount copies them out.
constexpr const char* kLibraryName = "libVellaraEngine.so";
// In the order of AvKind, because text() uses one index for names and counts; a new kind needs an
// entry here and a larger kAvKinds.
constexpr const char* kKindNames[kAvKinds] = {
    "frames", "packets", "codec contexts", "format contexts", "I/O contexts",
    "scaling contexts", "resampling contexts", "audio FIFOs", "buffer pools"};

std::atomic<int64_t> liveCounts[kAvKinds];
std::atomic<int64_t> createdCounts[kAvKinds];
std::atomic<bool> librarySeen{false};

struct Range {
    uintptr_t begin, end;
};

// Callback of dl_iterate_phdr, which goes on while it gets 0 and stops at the 1 returned for the
// library. The name is searched for as a part, since dlpi_name usually holds a path. Segment
// addresses are relative to the load base: base 0x70000000 with p_vaddr 0x1000 and p_memsz 0x500
// gives 0x70001000 up to, but not including, 0x70001500.
int collectLibrary(dl_phdr_info* info, size_t, void* out) {
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, kLibraryName)) return 0;
    auto* ranges = static_cast<std::vector<Range>*>(out);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD)
            ranges->push_back({info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz});
    }
    return 1;
}

// The ranges are gathered at the first call and kept for good, so the library has to be loaded by
// then and stay where it is.
bool fromLibrary(const void* returnAddress) {
    static const std::vector<Range> ranges = [] {
        std::vector<Range> r;
        dl_iterate_phdr(collectLibrary, &r);
        return r;
    }();
    const auto a = reinterpret_cast<uintptr_t>(returnAddress);
    for (const Range& r : ranges)
        if (a >= r.begin && a < r.end) {
            // Relaxed order is enough: the flag only goes from false to true and no other data is
            // published through it.
            librarySeen.store(true, std::memory_order_relaxed);
            return true;
        }
    return false;
}

// Takes the whole condition as a flag, so that a wrapper can pass its null checks and the caller
// test in one expression.
void made(AvKind k, bool counted) {
    if (!counted) return;
    liveCounts[int(k)].fetch_add(1, std::memory_order_relaxed);
    createdCounts[int(k)].fetch_add(1, std::memory_order_relaxed);
}
void freed(AvKind k, bool counted) {
    if (counted) liveCounts[int(k)].fetch_sub(1, std::memory_order_relaxed);
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// The static makes the lookup happen once per wrapper, and decltype takes the signature from the
// libav header. RTLD_NEXT matters here: a plain lookup by name could find the wrapper itself and
// recurse without end.
#define VELLARA_NEXT(fn) static const auto real = next<decltype(&::fn)>(#fn)
// Has to be a macro: the builtin must be evaluated in the wrapper's own frame. Inside a helper
// function it would give an address in the wrapper, and no call would seem to come from the
// library.
#define VELLARA_CALLER fromLibrary(__builtin_return_address(0))

}  // namespace

int64_t AvObjectCount::liveTotal() const {
    int64_t s = 0;
    for (int64_t v : live) s += v;
    return s;
}
int64_t AvObjectCount::createdTotal() const {
    int64_t s = 0;
    for (int64_t v : created) s += v;
    return s;
}
std::string AvObjectCount::text() const {
    std::string s;
    for (int k = 0; k < kAvKinds; ++k) {
        if (k) s += ", ";
        s += std::string(kKindNames[k]) + " " + std::to_string(live[k]) + " (made " +
             std::to_string(created[k]) + ")";
    }
    return s;
}

// The counters are read one after another, not as one snapshot, so the figures of different kinds
// agree only while no other thread makes or frees objects.
AvObjectCount avObjectCount() {
    AvObjectCount c;
    for (int k = 0; k < kAvKinds; ++k) {
        c.live[k] = liveCounts[k].load();
        c.created[k] = createdCounts[k].load();
    }
    return c;
}

// Stays false until a wrapper has recognised a first call of the library, so ask only after the
// library has done some work.
bool avCountingInEffect() { return librarySeen.load(); }

}  // namespace vellara::bench

using vellara::bench::AvKind;
using vellara::bench::freed;
using vellara::bench::made;
using vellara::bench::next;
using vellara::bench::fromLibrary;

// The build hides symbols by default; these must be seen by the library's lookups.
#pragma GCC visibility push(default)
extern "C" {

AVFrame* av_frame_alloc(void) {
    VELLARA_NEXT(av_frame_alloc);
    AVFrame* f = real();
    // The null test comes first, so a failed allocation counts nothing.
    made(AvKind::Frame, f && VELLARA_CALLER);
    return f;
}
void av_frame_free(AVFrame** f) {
    VELLARA_NEXT(av_frame_free);
    // Must come before the real call, which sets *f to null. A null f or *f frees nothing and is
    // not counted.
    freed(AvKind::Frame, f && *f && VELLARA_CALLER);
    real(f);
}

AVPacket* av_packet_alloc(void) {
    VELLARA_NEXT(av_packet_alloc);
    AVPacket* p = real();
    made(AvKind::Packet, p && VELLARA_CALLER);
    return p;
}
void av_packet_free(AVPacket** p) {
    VELLARA_NEXT(av_packet_free);
    freed(AvKind::Packet, p && *p && VELLARA_CALLER);
    real(p);
}

AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
    VELLARA_NEXT(avcodec_alloc_context3);
    AVCodecContext* c = real(codec);
    made(AvKind::CodecContext, c && VELLARA_CALLER);
    return c;
}
void avcodec_free_context(AVCodecContext** c) {
    VELLARA_NEXT(avcodec_free_context);
    freed(AvKind::CodecContext, c && *c && VELLARA_CALLER);
    real(c);
}

// An input context is the library's once the open succeeds; a failed open frees it itself.
int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                        AVDictionary** options) {
    VELLARA_NEXT(avformat_open_input);
    // Read before the call, because libav writes through ps: a new context on success, null on
    // failure.
    const bool given = ps && *ps;
    const int r = real(ps, url, fmt, options);
    const bool caller = VELLARA_CALLER;
    if (r >= 0 && !given) made(AvKind::FormatContext, caller);
    if (r < 0 && given) freed(AvKind::FormatContext, caller);
    return r;
}
void avformat_close_input(AVFormatContext** s) {
    VELLARA_NEXT(avformat_close_input);
    freed(AvKind::FormatContext, s && *s && VELLARA_CALLER);
    real(s);
}
int avformat_alloc_output_context2(AVFormatContext** ctx, const AVOutputFormat* oformat,
                                   const char* formatName, const char* filename) {
    VELLARA_NEXT(avformat_alloc_output_context2);
    const int r = real(ctx, oformat, formatName, filename);
    made(AvKind::FormatContext, r >= 0 && ctx && *ctx && VELLARA_CALLER);
    return r;
}
void avformat_free_context(AVFormatContext* s) {
    VELLARA_NEXT(avformat_free_context);
    // avformat_close_input also ends here inside libav, but that call's return address lies in
    // libav, so a closed input is not counted off twice.
    freed(AvKind::FormatContext, s && VELLARA_CALLER);
    real(s);
}

int avio_open(AVIOContext** s, const char* url, int flags) {
    VELLARA_NEXT(avio_open);
    const int r = real(s, url, flags);
    made(AvKind::IoContext, r >= 0 && s && *s && VELLARA_CALLER);
    return r;
}
int avio_closep(AVIOContext** s) {
    VELLARA_NEXT(avio_closep);
    // Counted off whatever the close returns, since the context is gone even when the last write
    // fails.
    freed(AvKind::IoContext, s && *s && VELLARA_CALLER);
    return real(s);
}

SwsContext* sws_alloc_context(void) {
    VELLARA_NEXT(sws_alloc_context);
    SwsContext* c = real();
    made(AvKind::ScaleContext, c && VELLARA_CALLER);
    return c;
}
// Returns the context given when it still fits; otherwise frees it and makes another.
SwsContext* sws_getCachedContext(SwsContext* context, int srcW, int srcH, AVPixelFormat srcFormat,
                                 int dstW, int dstH, AVPixelFormat dstFormat, int flags,
                                 SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param) {
    VELLARA_NEXT(sws_getCachedContext);
    SwsContext* c = real(context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter,
                         dstFilter, param);
    const bool caller = VELLARA_CALLER;
    // From null to A adds one; from A to B takes one off and adds one, so live stays and created
    // grows; from A to null, a failure, takes one off. The same pointer back leaves live as it
    // was.
    if (c != context) {
        freed(AvKind::ScaleContext, context && caller);
        made(AvKind::ScaleContext, c && caller);
    }
    return c;
}
void sws_freeContext(SwsContext* c) {
    VELLARA_NEXT(sws_freeContext);
    freed(AvKind::ScaleContext, c && VELLARA_CALLER);
    real(c);
}

// Makes a context when *ps is null; on failure frees the one it was given or made. (FFmpeg 5.1
// declares the layouts without const.)
int swr_alloc_set_opts2(SwrContext** ps, AVChannelLayout* outLayout, AVSampleFormat outFormat,
                        int outRate, AVChannelLayout* inLayout, AVSampleFormat inFormat,
                        int inRate, int logOffset, void* logContext) {
    VELLARA_NEXT(swr_alloc_set_opts2);
    const bool given = ps && *ps;
    const int r = real(ps, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset,
                       logContext);
    // The pointer before and after decides, not r: null to set is a new context, set to null is
    // one freed on failure, and set to set is a context reused.
    const bool after = ps && *ps;
    const bool caller = VELLARA_CALLER;
    if (!given && after) made(AvKind::ResampleContext, caller);
    if (given && !after) freed(AvKind::ResampleContext, caller);
    return r;
}
void swr_free(SwrContext** s) {
    VELLARA_NEXT(swr_free);
    freed(AvKind::ResampleContext, s && *s && VELLARA_CALLER);
    real(s);
}

AVAudioFifo* av_audio_fifo_alloc(AVSampleFormat format, int channels, int samples) {
    VELLARA_NEXT(av_audio_fifo_alloc);
    AVAudioFifo* f = real(format, channels, samples);
    made(AvKind::AudioFifo, f && VELLARA_CALLER);
    return f;
}
void av_audio_fifo_free(AVAudioFifo* f) {
    VELLARA_NEXT(av_audio_fifo_free);
    freed(AvKind::AudioFifo, f && VELLARA_CALLER);
    real(f);
}

// A pool given up stays until its last buffer comes back; the owner's part ends here.
AVBufferPool* av_buffer_pool_init(size_t size, AVBufferRef* (*alloc)(size_t size)) {
    VELLARA_NEXT(av_buffer_pool_init);
    AVBufferPool* p = real(size, alloc);
    made(AvKind::BufferPool, p && VELLARA_CALLER);
    return p;
}
void av_buffer_pool_uninit(AVBufferPool** pool) {
    VELLARA_NEXT(av_buffer_pool_uninit);
    // Counted off at once, even while buffers of the pool are still in use elsewhere.
    freed(AvKind::BufferPool, pool && *pool && VELLARA_CALLER);
    real(pool);
}

}  // extern "C"
#pragma GCC visibility pop

// The reader's conversions: decoded pictures into NV12 or BGRX buffers of the negotiated
// size (a picture of another size is scaled back to it), decoded sound into 16-bit PCM at the
// negotiated rate and channel count.
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

#include "media/platform/fault_injection.h"
#include "media/platform/reader_core.h"
#include "media/platform/reader_stream.h"

namespace vellara::media {

namespace {
// Rounds up to a multiple of 16: 1080 becomes 1088 and 1920 stays as it is.
uint32_t round16(uint32_t v) { return (v + 15u) & ~15u; }
}  // namespace

// Even sizes are packed tightly. One odd side is enough to round both up, so 853x480 becomes
// 864x480; that keeps U/V pairs whole and the chroma plane at exactly half the luma rows.
Nv12Layout nv12LayoutFor(uint32_t width, uint32_t height, bool forcePadding) {
    if (!forcePadding && width % 2 == 0 && height % 2 == 0) return {width, height};
    return {round16(width), round16(height)};
}

std::shared_ptr<MediaSample> ReaderCore::videoSample(Stream& s, const AVFrame* frame) {
    if (s.current.subtype == Subtype::Picture420) return pictureSample(s, frame);
    const uint32_t w = s.current.frameWidth;
    const uint32_t h = s.current.frameHeight;
    const bool nv12 = s.current.subtype == Subtype::NV12;
    const AVPixelFormat dstFormat = nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGR0;
    const bool scaled = frame->width != static_cast<int>(w) || frame->height != static_cast<int>(h);
    s.sws.reset(sws_getCachedContext(s.sws.release(), frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), static_cast<int>(w),
                                     static_cast<int>(h), dstFormat,
                                     scaled ? SWS_BICUBIC : SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!s.sws) return nullptr;
    if (!nv12) {
        // The picture's own matrix and range; pictures that do not say are taken as BT.601.
        const int cs = enumFieldValue(frame->colorspace) == AVCOL_SPC_BT709 ? SWS_CS_ITU709
                                                                            : SWS_CS_ITU601;
        const int srcRange = enumFieldValue(frame->color_range) == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(s.sws.get(), sws_getCoefficients(cs), srcRange,
                                 sws_getCoefficients(cs), 1, 0, 1 << 16, 1 << 16);
    }

    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    std::shared_ptr<MediaBuffer> buffer;
    BufferPlanes planes;
    if (nv12) {
        Nv12Layout layout = nv12LayoutFor(w, h, faultActive(kFaultPadPictures));
        // Even plane heights, so that the chroma rows of an odd height fit.
        if (faultActive(kFaultWideRows)) layout = {(w + 63u) & ~63u, (h + 1u) & ~1u};
        buffer = s.buffer(layout.length());
        planes = {2, {0, size_t(layout.pitch) * layout.planeHeight},
                  {static_cast<int32_t>(layout.pitch), static_cast<int32_t>(layout.pitch)}};
        dst[0] = buffer->data();
        dst[1] = buffer->data() + size_t(layout.pitch) * layout.planeHeight;
        dstStride[0] = dstStride[1] = static_cast<int>(layout.pitch);
        if (layout.pitch != w || layout.planeHeight != h) {
            // Padding is never shown, but it is not left uninitialised either.
            std::memset(buffer->data(), 16, size_t(layout.pitch) * layout.planeHeight);
            std::memset(dst[1], 128, size_t(layout.pitch) * layout.planeHeight / 2);
        }
    } else {
        const uint32_t rows = faultActive(kFaultPadPictures) ? (h + 15u) & ~15u : h;
        buffer = s.buffer(size_t(w) * rows * 4);
        if (rows != h) std::memset(buffer->data() + size_t(w) * h * 4, 0, size_t(w) * (rows - h) * 4);
        dst[0] = buffer->data();
        dstStride[0] = static_cast<int>(w * 4);
        planes = {1, {0, 0}, {dstStride[0], 0}};
    }
    sws_scale(s.sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    if (faultActive(kFaultShortPictures)) buffer->setCurrentLength(buffer->currentLength() / 2);

    auto sample = MediaSample::create();
    sample->addBuffer(std::move(buffer));
    sample->setPlanes(planes);
    stampPicture(s, frame, *sample);
    return sample;
}

// Times the sample and moves s.nextTime to its end. A frame without a timestamp starts where the
// previous one ended, so frames must be stamped in output order.
void ReaderCore::stampPicture(Stream& s, const AVFrame* frame, MediaSample& sample) {
    const int64_t pts = frame->best_effort_timestamp;
    sample.setTime(pts != AV_NOPTS_VALUE ? toHns(pts, s.av->time_base) : s.nextTime);
    // The packet's duration comes first, then one frame period at the stream's native rate:
    // 30000/1001 gives 333,667 units. With neither, the duration stays 0.
    int64_t duration = frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, s.av->time_base, kHnsBase) : 0;
    if (duration == 0 && s.native.hasFrameRate())
        duration = av_rescale(kHnsPerSecond, s.native.frameRateDenominator, s.native.frameRateNumerator);
    // Cleared before s.nextTime is computed, so under this fault the predicted time does not
    // advance past the sample's own start.
    if (faultActive(kFaultNoSampleDurations)) duration = 0;
    sample.setDuration(duration);
    sample.setKeyFrame(frame->key_frame != 0);
    s.nextTime = sample.time() + duration;
}

// The usual case shares the decoder's memory without copying pixels. The sample is not scaled to
// s.current, so its size can change from one picture to the next.
std::shared_ptr<MediaSample> ReaderCore::pictureSample(Stream& s, const AVFrame* frame) {
    std::shared_ptr<Picture420> picture = Picture420::reference(frame);
    if (!picture) {
        // 4:2:2, 4:4:4, more than 8 bits, full range, ...: converted to I420 once, at the
        // picture's size (a full-range picture into video range, as for NV12 output).
        s.sws.reset(sws_getCachedContext(s.sws.release(), frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), frame->width,
                                         frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr));
        if (!s.sws) return nullptr;
        av::FramePtr converted(av_frame_alloc());
        if (!converted) return nullptr;
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = frame->width;
        converted->height = frame->height;
        // Format and size must be set before this call, which derives the plane sizes from them.
        if (av_frame_get_buffer(converted.get(), 0) < 0) return nullptr;
        sws_scale(s.sws.get(), frame->data, frame->linesize, 0, frame->height, converted->data,
                  converted->linesize);
        picture = Picture420::adopt(converted.release());
        if (!picture) return nullptr;
    }
    auto sample = MediaSample::create();
    sample->setPicture(std::move(picture));
    // Stamped from the decoded frame, since the converted one received pixels but no timestamps.
    stampPicture(s, frame, *sample);
    return sample;
}

// With drain set, pulls out what the resampler still holds, and frame is not read. Null covers
// failure as well as having nothing to deliver yet; in both cases s.nextTime stays put.
std::shared_ptr<MediaSample> ReaderCore::audioSample(Stream& s, const AVFrame* frame, bool drain) {
    const int outRate = static_cast<int>(s.current.samplesPerSecond);
    const int outChannels = static_cast<int>(s.current.channels);
    if (drain && !s.swr) return nullptr;
    if (!drain) {
        // The resampler is built on the first frame and again when the input's format, rate or
        // channel layout changes; the s.swrIn fields record what the present one was built for.
        const bool changed = !s.swr || s.swrInFormat != frame->format || s.swrInRate != frame->sample_rate ||
                             av_channel_layout_compare(&s.swrInLayout, &frame->ch_layout) != 0;
        if (changed) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, outChannels);
            SwrContext* swr = nullptr;
            int ret = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate,
                                          const_cast<AVChannelLayout*>(&frame->ch_layout),
                                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                          0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (ret < 0 || !swr) return nullptr;
            // Owned from here, so a failed swr_init frees the new context, and s.swr and its
            // recorded input stay as they were.
            av::SwrPtr owned(swr);
            // A mono target takes the mean of the channels rather than their sum.
            if (outChannels == 1) av_opt_set_int(swr, "rematrix_maxval", 1, 0);
            // Options take effect at initialisation, so the mono setting has to come before this.
            if (swr_init(swr) < 0) return nullptr;
            s.swr = std::move(owned);
            s.swrInFormat = frame->format;
            s.swrInRate = frame->sample_rate;
            av_channel_layout_uninit(&s.swrInLayout);
            av_channel_layout_copy(&s.swrInLayout, &frame->ch_layout);
        }
    }
    const int inSamples = drain ? 0 : frame->nb_samples;
    // An upper bound that counts samples held from earlier calls; it sizes the buffer, and
    // swr_convert reports the real number.
    const int maxOut = swr_get_out_samples(s.swr.get(), inSamples);
    if (maxOut <= 0) return nullptr;
    // Samples leave the resampler this much later than they went in.
    const int64_t delayHns = swr_get_delay(s.swr.get(), kHnsPerSecond);
    // Used when draining or when the frame has no timestamp. Otherwise the frame's time is moved
    // back by the delay, which is read before swr_convert changes it: with 3,333 units held, a
    // frame at 1,000,000 starts at 996,667.
    int64_t start = s.nextTime;
    if (!drain && frame->best_effort_timestamp != AV_NOPTS_VALUE)
        start = toHns(frame->best_effort_timestamp, s.av->time_base) - delayHns;
    auto buffer = MediaBuffer::create(size_t(maxOut) * outChannels * 2);
    uint8_t* outPlanes[1] = {buffer->data()};
    // Null input with a count of 0 tells the resampler to flush. Packed S16 output needs one plane
    // whatever the channel count.
    const int n = swr_convert(s.swr.get(), outPlanes, maxOut,
                              drain ? nullptr : const_cast<const uint8_t**>(frame->extended_data), inSamples);
    // Zero is not an error: the resampler may have kept all the input for a later call.
    if (n <= 0) return nullptr;
    buffer->setCurrentLength(size_t(n) * outChannels * 2);
    auto sample = MediaSample::create();
    sample->addBuffer(std::move(buffer));
    sample->setTime(start);
    // Taken from the samples actually produced, at the output rate: 1024 at 48000 Hz last 213,333
    // units.
    const int64_t duration = av_rescale(n, kHnsPerSecond, outRate);
    sample->setDuration(faultActive(kFaultNoSampleDurations) ? 0 : duration);
    sample->setKeyFrame(true);
    // Uses the real duration even when the fault above reports 0 in the sample, so later untimed
    // sound still follows on.
    s.nextTime = start + duration;
    return sample;
}

}  // namespace vellara::media

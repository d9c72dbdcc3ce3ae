// The writer's sound: PCM input resampled with libswresample into the audio encoder's
// format and rate, gathered in a FIFO and encoded in runs of the encoder's frame size.
#include <algorithm>
#include <vector>

#include "media/platform/encoder_enum.h"
#include "media/platform/sink_stream.h"

namespace vellara::media::sink {

// Either marks the stream for copying or builds encoder, resampler, FIFO and frame in that order,
// since the later ones take their format, layout and run length from the opened encoder. The
// encoder moves into s.encoder only at the end; after a failure setInputMediaType resets whatever
// was already stored.
MediaResult LibavSinkWriter::openAudioEncoder(Stream& s) {
    const MediaType& out = s.outputType;
    const MediaType& in = s.inputType;
    // A compressed input of the output's own kind is written as it comes.
    if (in.subtype == out.subtype && out.subtype == Subtype::AAC) {
        // The rate becomes the stream's time base and userData its extradata in beginWriting, so
        // neither may be missing.
        if (in.samplesPerSecond == 0 || in.channels == 0 || in.userData.empty())
            return kTypeNotSupported;
        s.copy = true;
        return kOk;
    }
    // A bitsPerSample of 0 is accepted and read as 16. writePcm relies on this check: it counts
    // two bytes per sample and divides by the channel count.
    if (in.subtype != Subtype::PCM || in.samplesPerSecond == 0 || in.channels == 0 ||
        (in.bitsPerSample != 0 && in.bitsPerSample != 16) || out.samplesPerSecond == 0 ||
        out.channels == 0 || in.channels > 8 || out.channels > 8)
        return kTypeNotSupported;
    const AVCodec* codec = chooseEncoder(out.subtype);
    if (!codec) return kEncoderNotFound;
    av::CodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) return kOutOfMemory;
    enc->sample_rate = static_cast<int>(out.samplesPerSecond);
    av_channel_layout_default(&enc->ch_layout, static_cast<int>(out.channels));
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // Bytes to bits: 16000 bytes per second give 128000 bits per second.
    enc->bit_rate = static_cast<int64_t>(out.avgBytesPerSecond) * 8;
    // One tick per output sample, so drainFifo can advance the time by plain sample counts.
    enc->time_base = {1, enc->sample_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) return kTypeNotSupported;

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, static_cast<int>(in.channels));
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate,
                            &inLayout, AV_SAMPLE_FMT_S16,
                            static_cast<int>(in.samplesPerSecond), 0, nullptr) < 0)
        return kOutOfMemory;
    s.swr.reset(swr);
    if (swr_init(swr) < 0) return kTypeNotSupported;

    // Encoders that take any run length (PCM) get runs of 1024 samples.
    s.frameSamples = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 0
                         ? 1024
                         : enc->frame_size;
    // The size is only a start: the FIFO grows when a write needs more room.
    s.fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, s.frameSamples));
    s.frame = av::makeFrame();
    if (!s.fifo || !s.frame) return kOutOfMemory;
    s.frame->format = enc->sample_fmt;
    s.frame->nb_samples = s.frameSamples;
    s.frame->sample_rate = enc->sample_rate;
    if (av_channel_layout_copy(&s.frame->ch_layout, &enc->ch_layout) < 0 ||
        av_frame_get_buffer(s.frame.get(), 0) < 0)
        return kOutOfMemory;
    s.encoder = std::move(enc);
    return kOk;
}

// Without all, a remainder shorter than a run waits for more sound. With runs of 1024 and 2500
// samples queued, two runs go out and 452 stay; with all, those 452 follow as a short last run.
MediaResult LibavSinkWriter::drainFifo(Stream& s, bool all) {
    while (av_audio_fifo_size(s.fifo.get()) >= (all ? 1 : s.frameSamples)) {
        const int n = std::min(av_audio_fifo_size(s.fifo.get()), s.frameSamples);
        // The encoder may still hold a reference to the previous run's data, which must not be
        // overwritten.
        if (av_frame_make_writable(s.frame.get()) < 0) return kOutOfMemory;
        s.frame->nb_samples = n;
        if (av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(s.frame->data), n) != n)
            return kFail;
        s.frame->pts = s.nextAudioPts;
        s.nextAudioPts += n;
        const MediaResult r = encodeAndWrite(s, s.frame.get());
        if (failed(r)) return r;
    }
    return kOk;
}

MediaResult LibavSinkWriter::writePcm(Stream& s, const MediaSample& sample) {
    std::shared_ptr<MediaBuffer> buffer;
    MediaResult r = sample.convertToContiguousBuffer(&buffer);
    if (failed(r)) return r;
    const int inChannels = static_cast<int>(s.inputType.channels);
    const int inRate = static_cast<int>(s.inputType.samplesPerSecond);
    const uint8_t* data = buffer->data();
    // Counts whole sample frames, one value per channel: 4103 bytes of stereo give 1025, and the
    // last 3 bytes are left out.
    int64_t count = static_cast<int64_t>(buffer->currentLength()) / (2 * inChannels);
    if (!s.audioStarted) {
        int64_t t = sample.time();
        // Sound before output time 0 is cut off here, so that the source's sound at the
        // audio start plays at 0 in every container (some cannot hold negative times).
        if (t < 0) {
            // Sound starting 10 ms before 0 at 48000 Hz loses 480 frames, or 1920 bytes in stereo.
            const int64_t skip = av_rescale(-t, inRate, kHnsPerSecond);
            // audioStarted stays false, so the next sample's time is tested in turn.
            if (skip >= count) return kOk;
            data += skip * 2 * inChannels;
            count -= skip;
            t = 0;
        }
        s.nextAudioPts = av_rescale_q(t, kHnsBase, s.encoder->time_base);
        s.audioStarted = true;
    }
    if (count == 0) return kOk;
    // An upper bound that includes what the resampler already holds; swr_convert returns the true
    // number.
    const int outCount = swr_get_out_samples(s.swr.get(), static_cast<int>(count));
    if (outCount < 0) return kFail;
    // One pointer per channel for planar formats; a packed format uses only the first.
    std::vector<uint8_t*> planes(static_cast<size_t>(s.encoder->ch_layout.nb_channels), nullptr);
    if (av_samples_alloc(planes.data(), nullptr, s.encoder->ch_layout.nb_channels,
                         std::max(outCount, 1), s.encoder->sample_fmt, 0) < 0)
        return kOutOfMemory;
    const uint8_t* in[1] = {data};
    const int converted = swr_convert(s.swr.get(), planes.data(), outCount, in,
                                      static_cast<int>(count));
    r = kOk;
    // Failures are kept in r rather than returned here, so that the planes are freed first.
    if (converted < 0) {
        r = kFail;
    } else if (converted > 0 &&
               av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(planes.data()),
                                   converted) != converted) {
        r = kOutOfMemory;
    }
    // av_samples_alloc makes one block for all planes, so freeing the first pointer frees them
    // all.
    av_freep(&planes[0]);
    if (failed(r)) return r;
    return drainFifo(s, false);
}

// finishFile calls this before sending the encoder its null frame, after which no more sound could
// be encoded.
MediaResult LibavSinkWriter::drainResampler(Stream& s) {
    const int held = swr_get_out_samples(s.swr.get(), 0);
    if (held > 0) {
        std::vector<uint8_t*> planes(static_cast<size_t>(s.encoder->ch_layout.nb_channels));
        if (av_samples_alloc(planes.data(), nullptr, s.encoder->ch_layout.nb_channels, held,
                             s.encoder->sample_fmt, 0) >= 0) {
            // Null input tells the resampler that no more sound comes and makes it give up its
            // delayed samples.
            const int n = swr_convert(s.swr.get(), planes.data(), held, nullptr, 0);
            if (n > 0) av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(planes.data()), n);
            av_freep(&planes[0]);
        }
    }
    // Needed even when the resampler held nothing, as the FIFO may still keep a short run.
    return drainFifo(s, true);
}

}  // namespace vellara::media::sink

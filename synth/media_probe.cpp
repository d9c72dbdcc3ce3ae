// Demuxing and decoding media files for checks, on libav directly.
#include "synth/media_probe.h"

#include <algorithm>

#include "synth/av_ptr.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
#include <libswscale/swscale.h>
}

namespace vellara::synth {
namespace {

// Reads media files back through libav, as a list of streams and packets or as decoded pictures
// and sound. The readers start with openInput; the two that decode then choose a stream with
// openDecoder and let decodeStream push its packets through. Decoded frames reach a lambda that
// must copy what it wants to keep, because the frame is unreferenced and reused right after the
// call. Failures travel up as a Status, and the libav handles live no longer than the call that
// opened them.
std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// `in` takes the context over as soon as opening succeeds, so the later failure returns need no
// cleanup. Before that there is nothing to release: avformat_open_input frees its context when it
// fails.
Status openInput(const std::string& path, av::InputFormatPtr& in) {
  AVFormatContext* ic = nullptr;
  int rc = avformat_open_input(&ic, path.c_str(), nullptr, nullptr);
  if (rc < 0) return Status::failure("cannot open " + path + ": " + avError(rc));
  in.reset(ic);
  // Some containers, such as MPEG-TS, reveal codec details only in their packets, so this reads
  // ahead. The packets it consumed are buffered and still come out of av_read_frame later.
  rc = avformat_find_stream_info(ic, nullptr);
  if (rc < 0) return Status::failure("cannot read the streams of " + path + ": " + avError(rc));
  if (ic->nb_streams == 0) return Status::failure(path + " has no streams");
  return {};
}

uint64_t fnv1a(const uint8_t* data, int size) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// A missing time stamp becomes 0, which callers cannot tell from a real 0. Otherwise 3000 ticks of
// 1/90000 give 0.0333 seconds.
double seconds(int64_t ts, AVRational tb) { return ts == AV_NOPTS_VALUE ? 0.0 : double(ts) * av_q2d(tb); }

Status openDecoder(AVFormatContext* ic, AVMediaType type, int& streamIndex, av::CodecContextPtr& dec) {
  const AVCodec* codec = nullptr;
  // Asking for the codec as well makes libav pass over streams it has no decoder for.
  streamIndex = av_find_best_stream(ic, type, -1, -1, &codec, 0);
  if (streamIndex < 0 || !codec) return Status::failure("no decodable stream of that kind");
  dec.reset(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(dec.get(), ic->streams[streamIndex]->codecpar);
  // The decoder needs the time base to move a frame's time stamp forward when it drops
  // encoder-delay samples; decodeSound's firstTime depends on it.
  dec->pkt_timebase = ic->streams[streamIndex]->time_base;
  if (int rc = avcodec_open2(dec.get(), codec, nullptr); rc < 0) return Status::failure("cannot open decoder: " + avError(rc));
  return {};
}

// Feeds every packet of one stream through the decoder and calls onFrame for each frame.
Status decodeStream(AVFormatContext* ic, int streamIndex, AVCodecContext* dec, const std::function<void(AVFrame*)>& onFrame) {
  av::PacketPtr pkt(av_packet_alloc());
  av::FramePtr frame(av_frame_alloc());
  // One packet can yield no frame or several, so this empties the decoder. EAGAIN (wants more
  // input) and EOF (fully flushed) are both normal ends, not failures.
  auto receive = [&]() -> Status {
    for (;;) {
      const int rc = avcodec_receive_frame(dec, frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return Status::failure("decoding failed: " + avError(rc));
      onFrame(frame.get());
      av_frame_unref(frame.get());
    }
  };
  // The loop ends on any negative result, so a file whose data stops early ends like a complete
  // one, with the frames decoded so far.
  while (av_read_frame(ic, pkt.get()) >= 0) {
    if (pkt->stream_index == streamIndex) {
      // A damaged packet is refused by the decoder; carry on with the next, as players do.
      if (avcodec_send_packet(dec, pkt.get()) >= 0) {
        if (Status s = receive(); !s) {
          av_packet_unref(pkt.get());
          return s;
        }
      }
    }
    av_packet_unref(pkt.get());
  }
  // A null packet starts the flush: frames the decoder still holds, for instance for B-frame
  // reordering, come out in the last receive().
  avcodec_send_packet(dec, nullptr);
  return receive();
}

// True for formats whose first plane is 8-bit limited-range luma, one byte per pixel.
bool hasPlainLuma(AVPixelFormat format) {
  // Formats not listed, including the full-range YUVJ ones, are converted by decodeVideo before
  // their luma is copied.
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
      return true;
    default:
      return false;
  }
}

}  // namespace

Status probeMedia(const std::string& path, MediaInfo& info) {
  av::InputFormatPtr in;
  if (Status s = openInput(path, in); !s) return s;
  AVFormatContext* ic = in.get();
  info = MediaInfo{};
  info.format = ic->iformat->name;
  // Container times count in AV_TIME_BASE units, microseconds: 1500000 becomes 1.5 seconds. Stream
  // time stamps use the stream's own time base instead.
  info.startTime = ic->start_time == AV_NOPTS_VALUE ? 0.0 : double(ic->start_time) / AV_TIME_BASE;
  info.duration = ic->duration == AV_NOPTS_VALUE ? 0.0 : double(ic->duration) / AV_TIME_BASE;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    const AVCodecParameters* par = st->codecpar;
    StreamInfo s;
    s.isVideo = par->codec_type == AVMEDIA_TYPE_VIDEO;
    s.isAudio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    s.codec = avcodec_get_name(par->codec_id);
    if (const char* p = avcodec_profile_name(par->codec_id, par->profile)) s.profile = p;
    s.width = par->width;
    s.height = par->height;
    s.frameRate = {st->avg_frame_rate.num, st->avg_frame_rate.den};
    s.sampleRate = par->sample_rate;
    s.channels = par->ch_layout.nb_channels;
    s.bitRate = par->bit_rate;
    for (int k = 0; k < st->nb_side_data; ++k) {
      const AVPacketSideData& sd = st->side_data[k];
      s.sideDataTypes.push_back(uint8_t(sd.type));
      // The size is checked first so that the cast cannot read past a shorter block.
      if (sd.type == AV_PKT_DATA_SPHERICAL && sd.size >= sizeof(AVSphericalMapping))
        s.spherical = av_spherical_projection_name(reinterpret_cast<const AVSphericalMapping*>(sd.data)->projection);
      if (sd.type == AV_PKT_DATA_STEREO3D && sd.size >= sizeof(AVStereo3D))
        s.stereo = av_stereo3d_type_name(reinterpret_cast<const AVStereo3D*>(sd.data)->type);
    }
    info.streams.push_back(std::move(s));
  }
  av::PacketPtr pkt(av_packet_alloc());
  while (av_read_frame(ic, pkt.get()) >= 0) {
    // Entries were pushed in container order, so a packet's stream index selects its entry
    // directly.
    StreamInfo& s = info.streams[size_t(pkt->stream_index)];
    ++s.packets;
    // Packets come in file order, so with B-frames these presentation times need not ascend.
    s.packetTimes.push_back(seconds(pkt->pts, ic->streams[pkt->stream_index]->time_base));
    s.packetSizes.push_back(pkt->size);
    s.packetHashes.push_back(fnv1a(pkt->data, pkt->size));
    av_packet_unref(pkt.get());
  }
  return {};
}

Status decodeVideo(const std::string& path, bool wantRgb, const std::function<void(const DecodedPicture&)>& onPicture) {
  av::InputFormatPtr in;
  if (Status s = openInput(path, in); !s) return s;
  int index = -1;
  av::CodecContextPtr dec;
  if (Status s = openDecoder(in.get(), AVMEDIA_TYPE_VIDEO, index, dec); !s) return s;
  const AVRational tb = in->streams[index]->time_base;
  int64_t count = 0;
  // Both converters are kept across frames and rebuilt by sws_getCachedContext only when the size
  // or format changes. They are plain pointers, so they are freed after decoding, also when it
  // failed.
  SwsContext* sws = nullptr;
  SwsContext* toYuv = nullptr;
  av::FramePtr yuv(av_frame_alloc());
  Status status = decodeStream(in.get(), index, dec.get(), [&](AVFrame* f) {
    DecodedPicture p;
    p.index = count++;
    p.time = seconds(f->best_effort_timestamp, tb);
    p.keyFrame = f->key_frame;
    p.width = f->width;
    p.height = f->height;
    p.luma.resize(size_t(f->width) * size_t(f->height));
    const uint8_t* lumaPlane = f->data[0];
    int lumaStride = f->linesize[0];
    if (!hasPlainLuma(AVPixelFormat(f->format))) {
      // RGB (e.g. a PNG) or a deeper format: its limited-range luma, as a video decoder gives it.
      toYuv = sws_getCachedContext(toYuv, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      // The previous picture's buffer is dropped and a new one allocated, since the frame size may
      // have changed.
      av_frame_unref(yuv.get());
      yuv->format = AV_PIX_FMT_YUV420P;
      yuv->width = f->width;
      yuv->height = f->height;
      if (!toYuv || av_frame_get_buffer(yuv.get(), 0) < 0) return;
      sws_scale(toYuv, f->data, f->linesize, 0, f->height, yuv->data, yuv->linesize);
      lumaPlane = yuv->data[0];
      lumaStride = yuv->linesize[0];
    }
    // Rows are copied one by one because a plane's stride may exceed its width: 90 pixels may sit
    // in rows of 96 bytes, while p.luma has no gaps.
    for (int y = 0; y < f->height; ++y)
      std::copy_n(lumaPlane + y * lumaStride, f->width, p.luma.data() + size_t(y) * size_t(f->width));
    if (wantRgb) {
      sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                 AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                 nullptr, nullptr);
      if (sws) {
        p.rgb.resize(size_t(f->width) * size_t(f->height) * 3);
        uint8_t* dst[4] = {p.rgb.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {f->width * 3, 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
      }
    }
    // p is local to this call, so a callback that wants the pixels later must copy them.
    onPicture(p);
  });
  sws_freeContext(sws);
  sws_freeContext(toYuv);
  return status;
}

Status decodeSound(const std::string& path, DecodedSound& sound) {
  av::InputFormatPtr in;
  if (Status s = openInput(path, in); !s) return s;
  int index = -1;
  av::CodecContextPtr dec;
  if (Status s = openDecoder(in.get(), AVMEDIA_TYPE_AUDIO, index, dec); !s) return s;
  const AVRational tb = in->streams[index]->time_base;
  sound = DecodedSound{};
  bool first = true;
  Status status = decodeStream(in.get(), index, dec.get(), [&](AVFrame* f) {
    const int channels = f->ch_layout.nb_channels;
    if (first) {
      sound.sampleRate = f->sample_rate;
      sound.channels = channels;
      // Taken from the first frame the decoder delivers, not from the first packet, so skipped
      // encoder delay is already accounted for.
      sound.firstTime = seconds(f->best_effort_timestamp, tb);
      first = false;
    }
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (int i = 0; i < f->nb_samples; ++i) {
      double sum = 0;
      for (int ch = 0; ch < channels; ++ch) {
        // Planar formats hold one array per channel, indexed by sample. Interleaved ones share
        // array 0: in stereo, sample 5 of channel 1 is element 11.
        const int k = planar ? i : i * channels + ch;
        const uint8_t* base = f->extended_data[planar ? ch : 0];
        switch (fmt) {
          case AV_SAMPLE_FMT_FLT:
          case AV_SAMPLE_FMT_FLTP: sum += reinterpret_cast<const float*>(base)[k]; break;
          case AV_SAMPLE_FMT_S16:
          case AV_SAMPLE_FMT_S16P: sum += reinterpret_cast<const int16_t*>(base)[k] / 32768.0; break;
          case AV_SAMPLE_FMT_S32:
          case AV_SAMPLE_FMT_S32P: sum += reinterpret_cast<const int32_t*>(base)[k] / 2147483648.0; break;
          case AV_SAMPLE_FMT_DBL:
          case AV_SAMPLE_FMT_DBLP: sum += reinterpret_cast<const double*>(base)[k]; break;
          default: break;
        }
      }
      // The mix is the mean of the channels, so it cannot exceed the loudest one: 16-bit stereo
      // values 16384 and 0 become 0.5 and 0, giving 0.25.
      sound.mono.push_back(float(sum / channels));
    }
  });
  // Decoding can succeed without delivering a frame; `first` is then still true and the empty
  // result is reported as a failure.
  if (status && first) return Status::failure("no sound decoded from " + path);
  return status;
}

void quietLibavLog() { av_log_set_level(AV_LOG_ERROR); }

}  // namespace vellara::synth

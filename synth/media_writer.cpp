// The libav side of the synthetic media: encoders, muxer, interleaving, damage.
#include "synth/media_writer.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "synth/av_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
#include <libswscale/swscale.h>
}

namespace vellara::synth {
namespace {

// H.264 time stamps in MP4/MOV/MKV carry 1/100 of a frame, so a first frame at a fraction of a
// frame can be expressed; AVI and ASF derive their frame rate from the time base and need 1/rate.
constexpr int kSubTicks = 100;

// Encodes painted pictures and generated sound into one media file. writeMedia creates a Writer
// and calls open, which picks the container, opens the encoders, adds the streams and writes the
// header; only then may run be called. run goes through the pictures in order, encoding the sound
// due before the end of a picture ahead of that picture, then flushes the encoders and writes the
// trailer. Packets of both kinds pass through drain, which converts their time stamps and hands
// them to the muxer. Picture times come from subTicks and firstTick throughout, so that sound and
// pictures agree.
std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Only the part after the last dot counts, in lower case: "Clip.MP4" gives "mp4", a path without a
// dot gives an empty string. The lambda takes unsigned char because tolower is undefined for
// negative values.
std::string lowerExtension(const std::string& path) {
  const auto dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

bool frameBasedContainer(const std::string& path) {
  const std::string ext = lowerExtension(path);
  return ext == "avi" || ext == "asf" || ext == "wmv";
}

// Codecs other than H.264 get one tick per frame. For MPEG-4 a finer base would fail at
// 30000/1001: its encoder refuses a time-base denominator above 65535, and 100 sub-ticks would
// make it 3000000.
int subTicks(const VideoTrack& v, const std::string& path) {
  return v.codec == VideoCodec::H264 && !frameBasedContainer(path) ? kSubTicks : 1;
}

// The start is rounded to a whole tick. At 30/1, 0.01 s is tick 30 of 1/3000 s with sub-ticks;
// with one tick per frame it is 0.3 and becomes 0.
int64_t firstTick(const VideoTrack& v, const std::string& path) {
  return std::llround(v.firstTime * v.frameRate.value() * subTicks(v, path));
}

Status fail(const std::string& what, int code) { return Status::failure(what + ": " + avError(code)); }

// Meant for one file: open once, then run once. A track that was not asked for leaves its encoder
// pointer null, and run and soundUpTo test that pointer to skip it.
class Writer {
 public:
  Writer(const std::string& path, const WriteOptions& options) : path_(path), options_(options) {}

  Status open(const std::optional<VideoTrack>& video, const std::optional<SoundTrack>& sound);
  Status run(const FramePainter& paint);

 private:
  Status openVideo(const VideoTrack& v);
  Status openSound(const SoundTrack& s);
  Status addPanoramaMetadata();
  Status writeHeader();
  Status encodeVideo(AVFrame* frame);
  Status encodeSound(AVFrame* frame);
  Status soundUpTo(double seconds);
  Status drain(AVCodecContext* enc, AVStream* st, bool video);
  void damage(AVPacket* pkt);

  std::string path_;
  WriteOptions options_;
  av::OutputFormatPtr out_;
  std::optional<VideoTrack> video_;
  std::optional<SoundTrack> sound_;
  av::CodecContextPtr venc_, aenc_;
  AVStream* vst_ = nullptr;
  AVStream* ast_ = nullptr;
  // Shared by both encoders. This works because drain passes a packet to the muxer, which leaves
  // it blank, before it receives the next.
  av::PacketPtr pkt_{av_packet_alloc()};
  // Counts video packets in the order the encoder emits them, which with B-frames is not display
  // order.
  int64_t videoPackets_ = 0;
  // Sound: next sample to encode (counted from the track's first), and the track's length.
  int64_t soundNext_ = 0, soundTotal_ = 0, soundStart_ = 0;
  // Samples by which the encoder's first input is moved on, so that its first packet (which
  // starts with the encoder's delay) is stamped exactly at the track's start; see openSound.
  int64_t soundDelay_ = 0;
  std::optional<SoundSignal> signal_;
  // Seeded from the options in open, so the same seed yields the same sequence of damage bytes.
  std::mt19937_64 damageRng_;
};

Status Writer::open(const std::optional<VideoTrack>& video, const std::optional<SoundTrack>& sound) {
  video_ = video;
  sound_ = sound;
  damageRng_.seed(options_.damage.seed);
  if (!video && !sound) return Status::failure("nothing to write: neither picture nor sound");
  std::string ext = lowerExtension(path_);
  // These two extensions name their muxer explicitly; for others the null name lets libavformat
  // choose by the path.
  const char* shortName = ext == "m4a" ? "ipod" : (ext == "wmv" ? "asf" : nullptr);
  AVFormatContext* oc = nullptr;
  int rc = avformat_alloc_output_context2(&oc, nullptr, shortName, path_.c_str());
  if (rc < 0 || !oc) return fail("no container for " + path_, rc < 0 ? rc : AVERROR_MUXER_NOT_FOUND);
  out_.reset(oc);
  // Streams must exist before the header is written. Video goes first, so it is stream 0 when both
  // tracks are present.
  if (video) {
    Status s = openVideo(*video);
    if (!s) return s;
  }
  if (sound) {
    Status s = openSound(*sound);
    if (!s) return s;
  }
  return writeHeader();
}

Status Writer::openVideo(const VideoTrack& v) {
  if (v.width <= 0 || v.height <= 0 || v.frameCount < 0 || v.frameRate.num <= 0 || v.frameRate.den <= 0)
    return Status::failure("invalid video size, frame count or frame rate");
  // 4:2:0 chroma needs even dimensions, so an H.264 picture of, say, 321x240 is encoded as 4:4:4
  // instead.
  const bool odd = (v.width % 2) || (v.height % 2);
  const AVCodec* codec = nullptr;
  switch (v.codec) {
    case VideoCodec::H264: codec = avcodec_find_encoder_by_name("libx264"); break;
    case VideoCodec::Mpeg4: codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4); break;
    case VideoCodec::Raw: codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO); break;
    case VideoCodec::Wmv1: codec = avcodec_find_encoder(AV_CODEC_ID_WMV1); break;
    case VideoCodec::Png: codec = avcodec_find_encoder(AV_CODEC_ID_PNG); break;
  }
  if (!codec) return Status::failure("video encoder not available");
  // 0 is a refusal; a negative answer (MPEG-TS) means the container does not say.
  if (avformat_query_codec(out_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
    return Status::failure(std::string("container of ") + path_ + " cannot hold " + codec->name);
  venc_.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = venc_.get();
  c->width = v.width;
  c->height = v.height;
  c->pix_fmt = v.codec == VideoCodec::Png                ? AV_PIX_FMT_RGB24
               : (v.codec == VideoCodec::H264 && odd) ? AV_PIX_FMT_YUV444P
                                                      : AV_PIX_FMT_YUV420P;
  c->framerate = {v.frameRate.num, v.frameRate.den};
  // One tick is a frame's duration divided by the sub-ticks: 30000/1001 with 100 sub-ticks gives
  // 1001/3000000, and successive frames lie 100 ticks apart.
  c->time_base = {v.frameRate.den, v.frameRate.num * subTicks(v, path_)};
  c->gop_size = std::max(1, v.gopSize);
  c->keyint_min = c->gop_size;
  c->max_b_frames = v.bFrames ? 2 : 0;
  // These fields only label the picture as limited-range BT.601; they convert nothing, so the
  // painter has to deliver samples of that kind.
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_SMPTE170M;
  c->color_primaries = AVCOL_PRI_SMPTE170M;
  c->color_trc = AVCOL_TRC_SMPTE170M;
  // Containers with this flag keep the codec's parameter sets in their header. The encoder must
  // know before it is opened, or it would put them in the packets.
  if (out_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* opts = nullptr;
  if (v.codec == VideoCodec::H264) {
    av_dict_set(&opts, "preset", "veryfast", 0);
    av_dict_set_int(&opts, "crf", v.crf, 0);
    // Key frames exactly every gopSize frames: the decoding tests rely on where they are.
    av_dict_set(&opts, "x264-params", "scenecut=0:open-gop=0", 0);
  } else if (v.codec != VideoCodec::Raw && v.codec != VideoCodec::Png) {
    // Encodes at a constant quantiser of 3 instead of towards a bit rate.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 3;
  }
  const int rc = avcodec_open2(c, codec, &opts);
  // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed on
  // success and failure alike.
  av_dict_free(&opts);
  if (rc < 0) return fail(std::string("cannot open the ") + codec->name + " encoder", rc);
  vst_ = avformat_new_stream(out_.get(), nullptr);
  if (!vst_) return Status::failure("cannot add a video stream");
  vst_->time_base = c->time_base;
  vst_->avg_frame_rate = c->framerate;
  // Must follow avcodec_open2, because the encoder's header data, which this copies to the stream,
  // exists only once it is open.
  if (int r = avcodec_parameters_from_context(vst_->codecpar, c); r < 0) return fail("video parameters", r);
  return addPanoramaMetadata();
}

// Runs after the video stream is created and before the header is written, since the muxer reads
// the side data while writing the file.
Status Writer::addPanoramaMetadata() {
  if (options_.spherical) {
    size_t size = 0;
    AVSphericalMapping* map = av_spherical_alloc(&size);
    if (!map) return Status::failure("out of memory for spherical metadata");
    map->projection = AV_SPHERICAL_EQUIRECTANGULAR;
    // The stream takes the buffer over on success only.
    if (int rc = av_stream_add_side_data(vst_, AV_PKT_DATA_SPHERICAL, reinterpret_cast<uint8_t*>(map), size); rc < 0) {
      av_free(map);
      return fail("cannot attach spherical metadata", rc);
    }
    // libavformat's MP4 muxer writes the spherical boxes only when compliance is relaxed to this
    // level.
    out_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  }
  if (options_.stereo != Stereo::None) {
    AVStereo3D* stereo = av_stereo3d_alloc();
    if (!stereo) return Status::failure("out of memory for stereo metadata");
    stereo->type = options_.stereo == Stereo::SideBySide ? AV_STEREO3D_SIDEBYSIDE : AV_STEREO3D_TOPBOTTOM;
    if (int rc = av_stream_add_side_data(vst_, AV_PKT_DATA_STEREO3D, reinterpret_cast<uint8_t*>(stereo), sizeof(*stereo));
        rc < 0) {
      av_free(stereo);
      return fail("cannot attach stereo metadata", rc);
    }
  }
  return {};
}

Status Writer::openSound(const SoundTrack& s) {
  if (s.sampleRate <= 0 || s.channels < 1 || s.channels > 8) return Status::failure("invalid sound rate or channels");
  if (s.startTime < 0) return Status::failure("sound cannot start before 0");
  if (s.startTime > 0 && frameBasedContainer(path_))
    return Status::failure("AVI and ASF cannot express a sound that starts after 0");
  // A negative duration means "until the pictures end". frameTime at frameCount is the end of the
  // last frame: 60 frames at 30/1 with sound from 0.5 s give 1.5 s, or 72000 samples at 48 kHz.
  double duration = s.duration;
  if (duration < 0) {
    if (!video_) return Status::failure("a file without video needs a sound duration");
    duration = frameTime(*video_, path_, video_->frameCount) - s.startTime;
  }
  soundStart_ = firstSoundSample(s);
  // Sound that would start after the last picture ends gets a negative length here, which is
  // raised to 0 samples.
  soundTotal_ = std::max<int64_t>(0, std::llround(duration * s.sampleRate));
  signal_.emplace(s.signal);
  const bool matroska = lowerExtension(path_) == "mkv";
  const bool transport = lowerExtension(path_) == "ts";
  const AVCodecID id = s.codec == AudioCodec::Aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE;
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return Status::failure("sound encoder not available");
  if (avformat_query_codec(out_->oformat, id, FF_COMPLIANCE_NORMAL) == 0)
    return Status::failure(std::string("container of ") + path_ + " cannot hold " + codec->name);
  aenc_.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = aenc_.get();
  c->sample_rate = s.sampleRate;
  av_channel_layout_default(&c->ch_layout, s.channels);
  c->sample_fmt = id == AV_CODEC_ID_PCM_S16LE ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
  // 64 kbit/s per channel, but counted for two at most: mono gets 64000, while stereo and six
  // channels both get 128000.
  c->bit_rate = id == AV_CODEC_ID_PCM_S16LE ? 0 : 64000 * std::min(s.channels, 2);
  c->time_base = {1, s.sampleRate};
  if (out_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int rc = avcodec_open2(c, codec, nullptr); rc < 0) return fail(std::string("cannot open the ") + codec->name + " encoder", rc);
  // A track from 0 has its encoder delay skipped by the container (an edit list or codec delay),
  // so the decoded sound is the signal from 0 on. A later start cannot be expressed that way by
  // the muxers: there the first packet is stamped at the start itself, its first samples are the
  // encoder's delay, and the signal follows at the same file times as everywhere else.
  // Matroska keeps time stamps in milliseconds, so a negative first stamp (the delay) would be
  // rounded and the sound moved by a fraction of a millisecond: there the start is always stamped
  // (and the start itself rounded to a millisecond). A transport stream, which cannot skip the
  // delay, is stamped so as well.
  if (matroska) soundStart_ = std::llround(std::round(s.startTime * 1000.0) / 1000.0 * s.sampleRate);
  if (soundStart_ > 0 || matroska || transport) {
    // The encoder stamps its first packet initial_padding samples before its first input. With
    // 1024 samples of padding and a start of 0, input begins at 1024 and the packet lands on 0.
    // The total shrinks by the same amount, 48000 to 46976, so the track's end stays put. An
    // encoder without padding changes nothing here.
    soundDelay_ = c->initial_padding;
    soundTotal_ = std::max<int64_t>(0, soundTotal_ - soundDelay_);
  }
  ast_ = avformat_new_stream(out_.get(), nullptr);
  if (!ast_) return Status::failure("cannot add a sound stream");
  ast_->time_base = c->time_base;
  if (int r = avcodec_parameters_from_context(ast_->codecpar, c); r < 0) return fail("sound parameters", r);
  return {};
}

Status Writer::writeHeader() {
  // Formats flagged AVFMT_NOFILE, such as image2, open their output themselves and must not be
  // given a handle.
  if (!(out_->oformat->flags & AVFMT_NOFILE)) {
    if (int rc = avio_open(&out_->pb, path_.c_str(), AVIO_FLAG_WRITE); rc < 0) return fail("cannot create " + path_, rc);
  }
  AVDictionary* opts = nullptr;
  // The index is then moved to the front when the trailer is written. A muxer that does not know
  // this option leaves it in the dictionary, which is freed below.
  if (options_.indexFirst) av_dict_set(&opts, "movflags", "+faststart", 0);
  // A still picture: one file, rewritten by every frame, rather than a numbered sequence.
  if (std::string(out_->oformat->name) == "image2") av_dict_set(&opts, "update", "1", 0);
  const int rc = avformat_write_header(out_.get(), &opts);
  av_dict_free(&opts);
  if (rc < 0) return fail("cannot write the header of " + path_, rc);
  return {};
}

void Writer::damage(AVPacket* pkt) {
  // The count advances before the range test, so undamaged packets are numbered too.
  const int64_t k = videoPackets_++;
  const Damage& d = options_.damage;
  // A negative first packet turns damage off. Otherwise the range is half open: first 10 and count
  // 10 affect packets 10 to 19.
  if (d.firstCorruptPacket < 0 || k < d.firstCorruptPacket || k >= d.firstCorruptPacket + d.corruptPacketCount) return;
  // The payload may be shared with the encoder, so a private copy is needed before overwriting it.
  // If that fails, the packet stays intact.
  if (av_packet_make_writable(pkt) < 0) return;
  // The first four bytes and the size are kept; only the rest is replaced. A packet of four bytes
  // or fewer is unchanged.
  for (int i = 4; i < pkt->size; ++i) pkt->data[i] = uint8_t(damageRng_());
}

Status Writer::drain(AVCodecContext* enc, AVStream* st, bool video) {
  for (;;) {
    // EAGAIN means the encoder wants more input and EOF that it is flushed; both end the loop
    // successfully.
    int rc = avcodec_receive_packet(enc, pkt_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
    if (rc < 0) return fail("encoding failed", rc);
    // Damage has to happen before the write, which takes the packet's data away.
    if (video) damage(pkt_.get());
    // Writing the header may have replaced the stream's time base, so encoder ticks are converted:
    // 100 ticks of 1/3000 become 400 if the muxer chose 1/12000. Without this the file would play
    // at the wrong speed.
    av_packet_rescale_ts(pkt_.get(), enc->time_base, st->time_base);
    pkt_->stream_index = st->index;
    rc = av_interleaved_write_frame(out_.get(), pkt_.get());
    if (rc < 0) return fail("cannot write a packet to " + path_, rc);
  }
}

// A null frame starts the flush; drain then collects the packets held back, and the encoder takes
// no further frames. encodeSound works the same way.
Status Writer::encodeVideo(AVFrame* frame) {
  if (int rc = avcodec_send_frame(venc_.get(), frame); rc < 0) return fail("video encoder refused a frame", rc);
  return drain(venc_.get(), vst_, true);
}

Status Writer::encodeSound(AVFrame* frame) {
  if (int rc = avcodec_send_frame(aenc_.get(), frame); rc < 0) return fail("sound encoder refused a frame", rc);
  return drain(aenc_.get(), ast_, false);
}

// Encodes sound frames until the next one would start at or after `seconds` (file time).
Status Writer::soundUpTo(double seconds) {
  if (!aenc_) return {};
  AVCodecContext* c = aenc_.get();
  const bool variable = c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
  // PCM encoders report a frame size of 0 because they accept any length; they are fed blocks of
  // 1024 samples.
  const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  av::FramePtr frame(av_frame_alloc());
  // The test looks at where a block starts, so the last one may reach past `seconds`. At 48 kHz
  // with 1024-sample blocks and a limit of 1/30 s (sample 1600), blocks 0 and 1024 are encoded and
  // 2048 waits for the next call.
  while (soundNext_ < soundTotal_ && double(soundStart_ + soundDelay_ + soundNext_) / c->sample_rate < seconds) {
    const int64_t left = soundTotal_ - soundNext_;
    const bool shortLast = left < frameSize;
    // 48000 samples in blocks of 1024 make 46 full blocks and a rest of 896; the rest goes in as
    // it is unless the encoder insists on full frames.
    int n = int(std::min<int64_t>(frameSize, left));
    // Encoders with a fixed frame size take a padded last frame (the sound ends in silence).
    if (shortLast && !variable && !(c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) n = frameSize;
    av_frame_unref(frame.get());
    frame->nb_samples = n;
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
      return Status::failure("out of memory for sound");
    const int64_t real = std::min<int64_t>(n, left);
    const int64_t pts = soundStart_ + soundDelay_ + soundNext_;
    // The signal is sampled by file time, delay included, so a given file time carries the same
    // sound whether or not the input was moved on. With worldStart 5, sample 24000 at 48 kHz is
    // rendered for 5.5 s.
    const double t0 = sound_->worldStart + double(pts) / c->sample_rate;
    std::vector<float> samples = signal_->render(t0, c->sample_rate, real);
    // Only `real` samples belong to the track; a padded last block is filled up with zeros.
    samples.resize(size_t(n), 0.0f);
    const int channels = c->ch_layout.nb_channels;
    if (c->sample_fmt == AV_SAMPLE_FMT_S16) {
      auto* dst = reinterpret_cast<int16_t*>(frame->data[0]);
      for (int i = 0; i < n; ++i) {
        // Clamping keeps loud samples at the limit: 1.2 would scale to 39320, which does not fit
        // into 16 bits.
        const auto v = int16_t(std::clamp(std::lround(samples[size_t(i)] * 32767.0), -32768L, 32767L));
        // The one rendered signal goes to all channels, interleaved here and as separate planes in
        // the float branch.
        for (int ch = 0; ch < channels; ++ch) dst[i * channels + ch] = v;
      }
    } else {
      for (int ch = 0; ch < channels; ++ch)
        std::copy(samples.begin(), samples.end(), reinterpret_cast<float*>(frame->extended_data[ch]));
    }
    frame->pts = pts;
    // Padding counts as well, so after a padded last block soundNext_ passes soundTotal_ and the
    // loop ends.
    soundNext_ += n;
    Status s = encodeSound(frame.get());
    if (!s) return s;
  }
  return {};
}

Status Writer::run(const FramePainter& paint) {
  if (venc_) {
    const VideoTrack& v = *video_;
    av::FramePtr frame(av_frame_alloc());
    frame->format = venc_->pix_fmt;
    frame->width = v.width;
    frame->height = v.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return Status::failure("out of memory for a picture");
    // An RGB encoder gets the painted 4:4:4 picture converted (BT.601, limited range in).
    const bool rgb = venc_->pix_fmt == AV_PIX_FMT_RGB24;
    av::FramePtr painted(av_frame_alloc());
    SwsContext* toRgb = nullptr;
    if (rgb) {
      painted->format = AV_PIX_FMT_YUV444P;
      painted->width = v.width;
      painted->height = v.height;
      toRgb = sws_getContext(v.width, v.height, AV_PIX_FMT_YUV444P, v.width, v.height, AV_PIX_FMT_RGB24,
                             SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      if (!toRgb || av_frame_get_buffer(painted.get(), 0) < 0) {
        sws_freeContext(toRgb);
        return Status::failure("cannot set up the RGB conversion");
      }
    }
    // The painter draws into this frame: straight into the encoder's input, or into the 4:4:4
    // picture that is converted afterwards.
    AVFrame* target = rgb ? painted.get() : frame.get();
    const int64_t tick0 = firstTick(v, path_), ticks = subTicks(v, path_);
    for (int64_t k = 0; k < v.frameCount; ++k) {
      // The encoder may still hold the previous picture's buffer, for instance for B-frames. This
      // gives the frame a buffer of its own before it is painted over, and the plane pointers are
      // taken anew below because it may have changed.
      if (av_frame_make_writable(frame.get()) < 0) {
        sws_freeContext(toRgb);
        return Status::failure("out of memory for a picture");
      }
      YuvPlanes planes;
      planes.width = v.width;
      planes.height = v.height;
      // 4:2:0 halves the chroma planes both ways (shift 1), 4:4:4 keeps them at full size (shift
      // 0).
      planes.chromaShiftX = planes.chromaShiftY = target->format == AV_PIX_FMT_YUV444P ? 0 : 1;
      for (int i = 0; i < 3; ++i) {
        planes.data[i] = target->data[i];
        planes.stride[i] = target->linesize[i];
      }
      if (paint) paint(k, planes);
      if (rgb) sws_scale(toRgb, painted->data, painted->linesize, 0, v.height, frame->data, frame->linesize);
      frame->pts = tick0 + k * ticks;
      // Sound is encoded up to the start of the next picture, which is the end of this one, so
      // both tracks advance together and the interleaving muxer has little to hold back.
      Status s = soundUpTo(frameTime(v, path_, k + 1));
      if (s) s = encodeVideo(frame.get());
      if (!s) {
        sws_freeContext(toRgb);
        return s;
      }
    }
    sws_freeContext(toRgb);
    if (Status s = encodeVideo(nullptr); !s) return s;
  }
  // No time limit: this encodes sound that outlasts the pictures, or the whole track when there is
  // no video.
  if (Status s = soundUpTo(INFINITY); !s) return s;
  if (aenc_) {
    // Flushes the samples the encoder still holds; without it the end of the sound would be lost.
    if (Status s = encodeSound(nullptr); !s) return s;
  }
  // Has to come after both flushes, as it writes out queued packets and completes the file; an
  // MP4's index is written here, so a run that failed earlier leaves none.
  if (int rc = av_write_trailer(out_.get()); rc < 0) return fail("cannot finish " + path_, rc);
  return {};
}

}  // namespace

// Gives the time stamp run assigns to frame k, rounding of the start included. At 30/1 with 100
// sub-ticks and a start of 0.01 s, frame 3 is at (30 + 300) / 3000 = 0.11 s. k may equal the frame
// count, which yields the end of the video.
double frameTime(const VideoTrack& v, const std::string& path, int64_t k) {
  const int ticks = subTicks(v, path);
  return double(firstTick(v, path) + k * ticks) * v.frameRate.den / (double(v.frameRate.num) * ticks);
}

// Rounded to the nearest sample: 0.5 s at 48 kHz is sample 24000. For Matroska, openSound replaces
// this with a start rounded to milliseconds.
int64_t firstSoundSample(const SoundTrack& s) { return std::llround(s.startTime * s.sampleRate); }

Status writeMedia(const std::string& path, const std::optional<VideoTrack>& video, const FramePainter& paint,
                  const std::optional<SoundTrack>& sound, const WriteOptions& options) {
  Writer w(path, options);
  Status s = w.open(video, sound);
  if (!s) return s;
  return w.run(paint);
}

}  // namespace vellara::synth

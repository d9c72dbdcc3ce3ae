// Bad media from good: byte-level damage, packet-level surgery through libavformat, and the
// set of bad files that every reader of the project must survive.
#include "synth/bad_media.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "synth/av_ptr.h"
#include "synth/frame_index_video.h"

namespace vellara::synth {

namespace {

// Turns good media into bad media and lists the results with what a reader may expect of them. The
// helpers work either on a whole file held as a string (cut, flip, join, patch the size) or on
// packets through libavformat (find their places, drop some). writeBadMediaSet runs writeDamaged,
// which aims its cuts and flips by measured packet positions, and then writeOddStreams, which
// builds files with unusual but deliberate contents. Both append a BadFile only after its file has
// been written, and the first failing Status ends the run.
Status readAll(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::failure("cannot read " + path);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return {};
}

Status writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? Status{} : Status::failure("cannot write " + path);
}

// The new context goes into the owning handle before the stream probe, so the later failure
// returns still close the input. On success the stream index is zero or more; on failure it may be
// negative and must not be used.
Status openInput(const std::string& path, av::InputFormatPtr& in, int& stream) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
    return Status::failure("cannot open " + path);
  in.reset(raw);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return Status::failure("no stream info in " + path);
  stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  return stream < 0 ? Status::failure("no video in " + path) : Status{};
}

}  // namespace

// Reads the file to its end and keeps the packets of the best video stream only. A read error ends
// the loop just as the end of the file does, so a damaged input gives the places found so far. A
// successful result has at least one entry, which lets callers use front() and back() unchecked.
Status videoPacketPlaces(const std::string& path, std::vector<PacketPlace>& places) {
  places.clear();
  av::InputFormatPtr in;
  int stream = -1;
  if (Status s = openInput(path, in, stream); !s) return s;
  av::PacketPtr pkt(av_packet_alloc());
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    // libavformat reports an unknown position as -1; such a packet gives nowhere to aim a cut.
    if (pkt->stream_index == stream && pkt->pos >= 0)
      places.push_back({pkt->pos, pkt->size, (pkt->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(pkt.get());
  }
  // Packets arrive in the demuxer's order, which need not be file order. Sorting by offset makes
  // first, middle and last mean places in the file.
  std::sort(places.begin(), places.end(),
            [](const PacketPlace& a, const PacketPlace& b) { return a.offset < b.offset; });
  return places.empty() ? Status::failure("no video packet with a position in " + path) : Status{};
}

Status writeCut(const std::string& from, const std::string& to, int64_t bytes) {
  std::string data;
  if (Status s = readAll(from, data); !s) return s;
  // The clamp means a cut can shorten but not lengthen: for a 100-byte file, -5 gives an empty
  // file, 60 gives 60 bytes and 500 gives a full copy.
  data.resize(static_cast<size_t>(std::clamp<int64_t>(bytes, 0, static_cast<int64_t>(data.size()))));
  return writeAll(to, data);
}

Status writeFlipped(const std::string& from, const std::string& to, int64_t at, int64_t count) {
  std::string data;
  if (Status s = readAll(from, data); !s) return s;
  // The range may end exactly at the end of the file: in 100 bytes, at 90 with count 10 passes and
  // count 11 fails, before the target is touched.
  if (at < 0 || at + count > static_cast<int64_t>(data.size()))
    return Status::failure("the bytes to flip lie outside " + from);
  // XOR with 0xFF inverts all eight bits, so a touched byte is sure to differ from before, and
  // flipping the same range twice restores the file.
  for (int64_t i = at; i < at + count; ++i) data[static_cast<size_t>(i)] ^= '\xFF';
  return writeAll(to, data);
}

// Remuxes the chosen video packets into Matroska without decoding them. Kept packets hold their
// time stamps, so a dropped one leaves a gap in time. Frames that refer to a dropped packet would
// lose their reference, so the source should have only key frames if the result is to decode
// properly.
Status writeKeptPackets(const std::string& from, const std::string& to,
                        const std::function<bool(int64_t)>& keep) {
  av::InputFormatPtr in;
  int stream = -1;
  if (Status s = openInput(from, in, stream); !s) return s;
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "matroska", to.c_str()) < 0 || !raw)
    return Status::failure("no Matroska muxer");
  av::OutputFormatPtr out(raw);
  AVStream* os = avformat_new_stream(out.get(), nullptr);
  const AVStream* is = in->streams[stream];
  if (!os || avcodec_parameters_copy(os->codecpar, is->codecpar) < 0)
    return Status::failure("cannot copy the video stream of " + from);
  // The tag belongs to the source container; zero lets the Matroska muxer choose its own.
  os->codecpar->codec_tag = 0;
  // This is only a request: writing the header may replace the time base, which is why packets are
  // rescaled afterwards from the input's base to the one the output then has.
  os->time_base = is->time_base;
  if (avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out.get(), nullptr) < 0)
    return Status::failure("cannot start " + to);
  av::PacketPtr pkt(av_packet_alloc());
  int64_t index = 0;
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    // The index advances only for video packets, because the stream test comes first and
    // short-circuits. The filter therefore sees 0, 1, 2 and so on, whatever sound packets lie
    // between.
    if (pkt->stream_index == stream && keep(index++)) {
      pkt->stream_index = 0;
      av_packet_rescale_ts(pkt.get(), is->time_base, os->time_base);
      // The old byte position means nothing in the new file.
      pkt->pos = -1;
      if (av_interleaved_write_frame(out.get(), pkt.get()) < 0) return Status::failure("cannot write " + to);
    }
    // Needed for the skipped packets; a written one has already been handed over and left blank by
    // the muxer, so this does nothing to it.
    av_packet_unref(pkt.get());
  }
  return av_write_trailer(out.get()) < 0 ? Status::failure("cannot finish " + to) : Status{};
}

// Plain concatenation of bytes, which suits MPEG-TS because it has no file-wide header or index.
// The target is written only after the last part has been read.
Status writeJoined(const std::vector<std::string>& parts, const std::string& to) {
  std::string all;
  for (const std::string& p : parts) {
    std::string data;
    if (Status s = readAll(p, data); !s) return s;
    all += data;
  }
  return writeAll(to, all);
}

// Changes only the declared sizes; the stored frames and chunk lengths stay as they were, so
// header and data disagree. Both headers are patched, since a reader may take the size from
// either.
Status writeDeclaredSizeAvi(const std::string& from, const std::string& to, uint32_t width,
                            uint32_t height) {
  std::string data;
  if (Status s = readAll(from, data); !s) return s;
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(v >> (8 * i));  // little-endian
  };
  // 'avih' + size, then dwWidth and dwHeight at 32 and 36; 'strf' + size, then a
  // BITMAPINFOHEADER with biWidth and biHeight at 4 and 8.
  const size_t avih = data.find("avih"), strf = data.find("strf");
  // The last byte written for biHeight is at strf + 19 (8 for name and size, 8 for the field's
  // offset, 4 for the value), hence the bound of 20.
  if (avih == std::string::npos || strf == std::string::npos || strf + 20 > data.size())
    return Status::failure(from + " has no AVI main header or video format");
  put32(avih + 8 + 32, width);
  put32(avih + 8 + 36, height);
  put32(strf + 8 + 4, width);
  put32(strf + 8 + 8, height);
  return writeAll(to, data);
}

namespace {

// The good files the damaged ones start from.
FrameIndexVideo goodVideo(int frames, bool sound) {
  FrameIndexVideo v;
  v.video.width = 64;
  v.video.height = 48;
  v.video.frameCount = frames;
  v.video.gopSize = 10;
  if (sound) v.sound = SoundTrack{};
  return v;
}

Status writeDamaged(const std::string& dir, std::vector<BadFile>& files) {
  constexpr int kFrames = 30;
  const std::string good = dir + "/good.mkv";
  if (Status s = writeFrameIndexVideo(good, goodVideo(kFrames, true)); !s) return s;
  std::vector<PacketPlace> places;
  if (Status s = videoPacketPlaces(good, places); !s) return s;
  // These are copies, so they outlive the reuse of the list for the MP4 below. With 30 packets the
  // middle one is index 15.
  const PacketPlace first = places.front(), middle = places[places.size() / 2], last = places.back();
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(good));

  struct Cut { const char* name; int64_t bytes; Certainty opens; };
  const Cut cuts[] = {
      {"cut in the header", std::min<int64_t>(40, first.offset / 2), Certainty::No},
      {"cut in the first key frame", first.offset + first.size / 2, Certainty::Maybe},
      {"cut in the middle", middle.offset + middle.size / 2, Certainty::Maybe},
      {"cut in the last packet", last.offset + last.size / 2, Certainty::Maybe},
      {"cut one byte short", size - 1, Certainty::Maybe},
  };
  int n = 0;
  for (const Cut& c : cuts) {
    // Files are numbered by their place in the table, so inserting an entry renames those after
    // it.
    const std::string path = dir + "/cut" + std::to_string(n++) + ".mkv";
    if (Status s = writeCut(good, path, c.bytes); !s) return s;
    files.push_back({c.name, path, c.opens, Certainty::Maybe, kFrames});
  }

  struct Flip { const char* name; int64_t at, count; };
  const Flip flips[] = {
      {"bytes flipped in the header", 8, 16},
      {"bytes flipped in the stream parameters", first.offset / 2, 8},
      {"bytes flipped in the first key frame", first.offset + first.size / 3, 32},
      {"bytes flipped in the middle of the stream", middle.offset + 4, std::min<int64_t>(64, middle.size - 4)},
  };
  n = 0;
  for (const Flip& f : flips) {
    const std::string path = dir + "/flip" + std::to_string(n++) + ".mkv";
    if (Status s = writeFlipped(good, path, f.at, f.count); !s) return s;
    files.push_back({f.name, path, Certainty::Maybe, Certainty::Maybe, kFrames});
  }

  // The same cuts through an MP4 with its index first, whose reader trusts the index.
  FrameIndexVideo indexed = goodVideo(kFrames, true);
  indexed.options.indexFirst = true;
  const std::string goodMp4 = dir + "/good_index_first.mp4";
  if (Status s = writeFrameIndexVideo(goodMp4, indexed); !s) return s;
  if (Status s = videoPacketPlaces(goodMp4, places); !s) return s;
  const std::string mp4Middle = dir + "/cut_mp4_middle.mp4";
  if (Status s = writeCut(goodMp4, mp4Middle, places[places.size() / 2].offset + 3); !s) return s;
  files.push_back({"index-first MP4 cut in the middle", mp4Middle, Certainty::Maybe, Certainty::Maybe, kFrames});
  // Halfway through the index box, whose 32-bit size stands just before its name.
  std::string bytes;
  if (Status s = readAll(goodMp4, bytes); !s) return s;
  // With the index first, the name is found before the search reaches picture data, whose bytes
  // could match by chance.
  const size_t moov = bytes.find("moov");
  if (moov == std::string::npos || moov < 4) return Status::failure("no index box in " + goodMp4);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + moov - 4);
  // MP4 box sizes are big-endian and count the size and name fields too. With the name at 36 the
  // box starts at 32, and a size of 1000 cuts at 532.
  const int64_t moovSize = int64_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
  const std::string mp4Index = dir + "/cut_mp4_index.mp4";
  if (Status s = writeCut(goodMp4, mp4Index, static_cast<int64_t>(moov) - 4 + moovSize / 2); !s) return s;
  files.push_back({"index-first MP4 cut in its index", mp4Index, Certainty::Maybe, Certainty::Maybe, kFrames});
  return {};
}

Status writeOddStreams(const std::string& dir, std::vector<BadFile>& files) {
  const std::string empty = dir + "/empty.mp4";
  if (Status s = writeBrokenFile(empty, BrokenKind::Empty); !s) return s;
  files.push_back({"zero bytes", empty, Certainty::No, Certainty::No, 0});

  FrameIndexVideo raw = goodVideo(2, false);
  // Two uncompressed 64 x 48 frames keep the file small, however large a picture the patched
  // headers claim.
  raw.video.codec = VideoCodec::Raw;
  const std::string rawAvi = dir + "/raw.avi";
  if (Status s = writeFrameIndexVideo(rawAvi, raw); !s) return s;
  struct Declared { const char* name; uint32_t width, height; };
  const Declared declared[] = {
      {"declared 8192 x 8192, holding 64 x 48", 8192, 8192},
      {"declared 20000 x 12000, beyond GL textures", 20000, 12000},
      {"declared 60000 x 60000", 60000, 60000},
      {"declared 2 x 2147483646", 2, 2147483646u},
      {"declared 4294967295 x 4294967295", 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  int n = 0;
  for (const Declared& d : declared) {
    const std::string path = dir + "/declared" + std::to_string(n++) + ".avi";
    // BITMAPINFOHEADER holds signed sizes: 2147483646 still fits as a positive number, while
    // 4294967295 reads there as -1.
    if (Status s = writeDeclaredSizeAvi(rawAvi, path, d.width, d.height); !s) return s;
    files.push_back({d.name, path, Certainty::Maybe, Certainty::No, 2});
  }

  // One MPEG-TS stream of two parts: the second has another picture size, another sound
  // rate, and continues the first one's time line.
  FrameIndexVideo a = goodVideo(15, true), b = goodVideo(15, true);
  b.video.width = 96;
  b.video.height = 64;
  // Fifteen frames at 30 a second last 0.5 s, so the second part starts where the first ends;
  // change the frame count and these times together.
  b.video.firstTime = 0.5;
  b.sound->sampleRate = 22050;
  b.sound->startTime = 0.5;
  b.sound->worldStart = 0.5;
  const std::string partA = dir + "/part_a.ts", partB = dir + "/part_b.ts", joined = dir + "/changes.ts";
  if (Status s = writeFrameIndexVideo(partA, a); !s) return s;
  if (Status s = writeFrameIndexVideo(partB, b); !s) return s;
  if (Status s = writeJoined({partA, partB}, joined); !s) return s;
  files.push_back({"picture size and sound rate change part-way", joined, Certainty::Yes, Certainty::Yes, 30});
  // The same parts the other way round: the first part's time line starts again at the join.
  const std::string back = dir + "/time_back.ts";
  if (Status s = writeJoined({partB, partA}, back); !s) return s;
  files.push_back({"time stamps that jump back part-way", back, Certainty::Yes, Certainty::Yes, 30});

  FrameIndexVideo keys = goodVideo(30, false);
  // Each packet must stand alone, because the filter below removes some from between others.
  keys.video.gopSize = 1;
  const std::string allKeys = dir + "/all_keys.mkv", vfr = dir + "/vfr.mkv";
  if (Status s = writeFrameIndexVideo(allKeys, keys); !s) return s;
  // Gaps of 1, 2 and 4 frames: durations from 1/30 s to 5/30 s.
  if (Status s = writeKeptPackets(allKeys, vfr, [](int64_t k) { return k % 8 != 3 && k % 8 != 5 && k % 8 != 6; }); !s)
    return s;
  // Of each eight packets the filter keeps 0, 1, 2, 4 and 7, so the steps are 1, 1, 2, 3 and 1
  // frames. The 30 is the source's frame count, of which 19 remain.
  files.push_back({"variable frame rate", vfr, Certainty::Yes, Certainty::No, 30});

  const std::string one = dir + "/one_frame.mp4";
  if (Status s = writeFrameIndexVideo(one, goodVideo(1, true)); !s) return s;
  files.push_back({"one frame", one, Certainty::Yes, Certainty::Yes, 1});

  const std::string soundOnly = dir + "/sound_only.m4a";
  if (Status s = writeBrokenFile(soundOnly, BrokenKind::AudioOnly); !s) return s;
  files.push_back({"sound without video", soundOnly, Certainty::No, Certainty::Yes, 0});

  const std::string silent = dir + "/no_sound.mp4";
  if (Status s = writeFrameIndexVideo(silent, goodVideo(20, false)); !s) return s;
  files.push_back({"video without sound", silent, Certainty::Yes, Certainty::No, 20});

  const std::string text = dir + "/text.mp4";
  if (Status s = writeBrokenFile(text, BrokenKind::Text); !s) return s;
  files.push_back({"text with a video's name", text, Certainty::No, Certainty::No, 0});
  return {};
}

}  // namespace

Status writeBadMediaSet(const std::string& dir, std::vector<BadFile>& files) {
  files.clear();
  std::error_code ec;
  // The error-code form does not throw, and an existing directory is no error, so a second run
  // writes over the same names. The test is on ec because the return value is false for an
  // existing directory too.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Status::failure("cannot create " + dir + ": " + ec.message());
  if (Status s = writeDamaged(dir, files); !s) return s;
  return writeOddStreams(dir, files);
}

}  // namespace vellara::synth

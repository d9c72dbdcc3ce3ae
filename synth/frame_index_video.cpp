// Frame-index videos and deliberately broken files.
#include "synth/frame_index_video.h"

#include <filesystem>
#include <cstring>
#include <fstream>
#include <vector>
#include <system_error>

namespace vellara::synth {

// Produces clips whose pictures carry their own index, and the broken test files. The clips go
// through writeMedia, which calls back into drawFrameIndex to paint. A broken file is either a few
// bytes written directly, a clip written with damaging options, or a finished valid file that is
// then altered on disk; in that last case a failed write is returned before anything is altered.
Status writeFrameIndexVideo(const std::string& path, const FrameIndexVideo& params) {
  // Indices start at 0, so 65536 frames end at 65535, the largest codable index. This also keeps
  // the int(k) cast below lossless.
  if (params.video.frameCount > int64_t(kMaxCodedIndex) + 1)
    return Status::failure("a frame-index video holds at most 65536 frames");
  return writeMedia(
      path, params.video, [](int64_t k, const YuvPlanes& p) { drawFrameIndex(int(k), p); }, params.sound, params.options);
}

namespace {

// Rewrites the segment duration of a Matroska file (element 0x4489, an 8-byte big-endian float
// in milliseconds) as a fraction of itself.
Status shortenDeclaredDuration(const std::string& path, double fraction) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<char> head(4096);
  f.read(head.data(), std::streamsize(head.size()));
  const std::streamsize n = f.gcount();
  // The window is 3 bytes of ID and size plus 8 of payload, hence i + 11 <= n; 0x88 is the EBML
  // size for 8 bytes. The first match wins.
  for (std::streamsize i = 0; i + 11 <= n; ++i) {
    if (uint8_t(head[size_t(i)]) != 0x44 || uint8_t(head[size_t(i) + 1]) != 0x89 || uint8_t(head[size_t(i) + 2]) != 0x88)
      continue;
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits = (bits << 8) | uint8_t(head[size_t(i) + 3 + size_t(k)]);
    double ms = 0;
    std::memcpy(&ms, &bits, 8);
    ms *= fraction;
    std::memcpy(&bits, &ms, 8);
    char out[8];
    for (int k = 7; k >= 0; --k, bits >>= 8) out[k] = char(bits & 0xFF);
    // A file shorter than the buffer leaves the stream in a failed state after the read, and the
    // seek and write would then do nothing.
    f.clear();
    f.seekp(i + 3);
    f.write(out, 8);
    return f ? Status{} : Status::failure("cannot rewrite " + path);
  }
  return Status::failure("no segment duration in " + path);
}

}  // namespace

Status writeBrokenFile(const std::string& path, BrokenKind kind, int frames) {
  FrameIndexVideo base;
  base.video.frameCount = frames;
  switch (kind) {
    case BrokenKind::Empty: {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      return f ? Status{} : Status::failure("cannot create " + path);
    }
    case BrokenKind::Text: {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      for (int i = 0; i < 40; ++i) f << "This is line " << i << " of a text file, not a video.\n";
      return f ? Status{} : Status::failure("cannot write " + path);
    }
    case BrokenKind::TruncatedMp4:
    case BrokenKind::TruncatedIndexFirstMp4: {
      base.options.indexFirst = kind == BrokenKind::TruncatedIndexFirstMp4;
      if (Status s = writeFrameIndexVideo(path, base); !s) return s;
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      if (!ec) std::filesystem::resize_file(path, size / 2, ec);
      return ec ? Status::failure("cannot cut " + path + ": " + ec.message()) : Status{};
    }
    case BrokenKind::CorruptPackets:
      // With 30 frames, packets 10 to 19 are damaged; with 2 frames the start is 0 and max() still
      // gives one packet.
      base.options.damage.firstCorruptPacket = frames / 3;
      base.options.damage.corruptPacketCount = std::max(1, frames / 3);
      return writeFrameIndexVideo(path, base);
    case BrokenKind::AudioOnly: {
      SoundTrack sound;
      // A length is set because openSound refuses a negative duration without video; 30 frames
      // give 1 second.
      sound.duration = frames / 30.0;
      return writeMedia(path, std::nullopt, nullptr, sound);
    }
    case BrokenKind::ShortDeclaredDuration: {
      base.sound = SoundTrack{};
      if (Status s = writeFrameIndexVideo(path, base); !s) return s;
      return shortenDeclaredDuration(path, 0.25);
    }
  }
  return Status::failure("unknown kind of broken file");
}

}  // namespace vellara::synth

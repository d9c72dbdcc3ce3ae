// Frame-index videos and deliberately broken files.
#include "synth/frame_index_video.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vellara::synth {

Status writeFrameIndexVideo(const std::string& path, const FrameIndexVideo& spec) {
  if (spec.video.frameCount > int64_t(kMaxCodedIndex) + 1)
    return Status::failure("a frame-index video holds at most 65536 frames");
  return writeMedia(
      path, spec.video, [](int64_t k, const YuvPlanes& p) { drawFrameIndex(int(k), p); }, spec.sound, spec.options);
}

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
      base.options.damage.firstCorruptPacket = frames / 3;
      base.options.damage.corruptPacketCount = std::max(1, frames / 3);
      return writeFrameIndexVideo(path, base);
    case BrokenKind::AudioOnly: {
      SoundTrack sound;
      sound.duration = frames / 30.0;
      return writeMedia(path, std::nullopt, nullptr, sound);
    }
  }
  return Status::failure("unknown kind of broken file");
}

}  // namespace vellara::synth

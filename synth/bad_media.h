// Bad media made from good media: files cut and bytes flipped at chosen places, packets
// dropped (a variable frame rate), files joined, pictures declared far larger than they are,
// and the whole set of such files that the bad-input suites feed to every reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "synth/status.h"

namespace vellara::synth {

// Where the packets of a file's first video stream lie, in file order, as its demuxer sees
// them: the byte offset of each packet and whether it is a key frame.
struct PacketPlace {
  int64_t offset = 0;
  int64_t size = 0;
  bool key = false;
};
Status videoPacketPlaces(const std::string& path, std::vector<PacketPlace>& places);

// Writes the first `bytes` bytes of `from` to `to`.
Status writeCut(const std::string& from, const std::string& to, int64_t bytes);

// Writes `from` to `to` with `count` bytes from offset `at` inverted (each xor 0xFF).
Status writeFlipped(const std::string& from, const std::string& to, int64_t at, int64_t count);

// Copies the first video stream of `from` into a Matroska file `to`, keeping only the
// packets whose index (in decoding order) `keep` accepts, their time stamps unchanged. From
// a file of key frames only this gives a valid video with gaps: a variable frame rate.
Status writeKeptPackets(const std::string& from, const std::string& to,
                        const std::function<bool(int64_t)>& keep);

// Writes the files one after another into `to` (MPEG-TS parts make one stream whose format
// and time stamps start again at each join).
Status writeJoined(const std::vector<std::string>& parts, const std::string& to);

// Writes the AVI file `from` to `to` with its main header and its video format declaring
// pictures of width x height (the packets stay those of the real size).
Status writeDeclaredSizeAvi(const std::string& from, const std::string& to, uint32_t width,
                            uint32_t height);

// One file of the bad-media set and what is certain about it; "maybe" where the damage
// leaves the outcome to the demuxer and decoder.
enum class Certainty { No, Yes, Maybe };
struct BadFile {
  std::string name;
  std::string path;
  Certainty opensAsVideo = Certainty::Maybe;  // a video stream that can be opened
  Certainty hasSound = Certainty::Maybe;
  int maxFrames = 0;  // no reader may deliver more pictures than this
};

// Writes the set into `dir` (created if missing): small frame-index videos with sound cut at
// the header, the first key frame, the middle and the last packet; bytes flipped in the
// header and in the middle of the stream; a zero-byte file; declared sizes far too large; a
// stream whose picture size changes and one whose sound rate changes; a variable frame rate;
// a one-frame video; sound without video; video without sound.
Status writeBadMediaSet(const std::string& dir, std::vector<BadFile>& files);

}  // namespace vellara::synth

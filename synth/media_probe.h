// Reads media files back through libavformat/libavcodec directly: what a player would see
// (streams, codecs, time stamps, decoded pictures and sound). For tests that check files
// written by the library or by this folder, independently of the library's media layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "synth/media_writer.h"
#include "synth/status.h"

namespace vellara::synth {

struct StreamInfo {
  bool isVideo = false;
  bool isAudio = false;
  std::string codec;    // libavcodec's codec name ("h264", "aac", ...)
  std::string profile;  // e.g. "Main", "High"; empty when unknown
  int width = 0, height = 0;
  Rational frameRate{0, 1};  // average frame rate as the container states it
  int sampleRate = 0, channels = 0;
  int64_t bitRate = 0;
  int64_t packets = 0;           // packets demuxed from the whole file
  std::vector<double> packetTimes;  // presentation times (seconds) of those packets, in file order
  std::vector<int> packetSizes;      // their payload sizes
  std::vector<uint64_t> packetHashes;  // FNV-1a of each payload: equal hashes, equal bytes
  std::vector<uint8_t> sideDataTypes;  // AVPacketSideDataType values attached to the stream
  std::string spherical;  // projection of 360-degree metadata ("equirectangular"), empty if none
  std::string stereo;     // stereo layout ("side by side", "top and bottom"), empty if none
};

struct MediaInfo {
  std::string format;  // libavformat's short name of the demuxer
  double startTime = 0;  // container start time, seconds
  double duration = 0;   // seconds, 0 when unknown
  std::vector<StreamInfo> streams;
};

// Opens and demuxes the whole file. Fails when the file cannot be opened or has no streams.
Status probeMedia(const std::string& path, MediaInfo& info);

struct DecodedPicture {
  int64_t index = 0;  // order of output
  double time = 0;    // presentation time, seconds (stream time, not shifted by the start time)
  bool keyFrame = false;
  int width = 0, height = 0;
  std::vector<uint8_t> luma;  // width x height, tight, limited range (converted for RGB pictures)
  std::vector<uint8_t> rgb;   // width x height x 3, filled when asked for
};

// Decodes the first video stream (or a still picture such as a PNG); calls `onPicture` for
// every picture in presentation order.
// Returns a failure when the file cannot be opened, has no video or the decoder fails outright.
Status decodeVideo(const std::string& path, bool wantRgb, const std::function<void(const DecodedPicture&)>& onPicture);

struct DecodedSound {
  int sampleRate = 0, channels = 0;
  double firstTime = 0;  // presentation time of the first decoded sample (encoder delay removed)
  std::vector<float> mono;  // the channels mixed down
};

// Decodes the first sound stream.
Status decodeSound(const std::string& path, DecodedSound& sound);

// Keeps libav's own log to errors (encoder statistics and damaged-packet warnings otherwise fill
// a test's output). Process-wide.
void quietLibavLog();

}  // namespace vellara::synth

// The media types of an encoding: the video stream's output type, the BGRX input type the
// read-back frames come in, and the sound's stream and input types per codec.
#pragma once

#include <cstdint>
#include <optional>

#include "media/encode/codec_choice.h"
#include "media/encode/encode_timing.h"
#include "media/platform/media_type.h"

namespace vellara::encode {

// Frame sizes the writer can encode: positive, even (4:2:0 chroma needs pairs of rows and
// columns), and no larger than 16384 a side.
bool frameSizeAcceptable(int32_t width, int32_t height);

// The output type of the video stream, or none for a size the writer cannot encode or a
// rate with a zero term. The bit rate is 0.25 bit per pixel and frame.
std::optional<media::MediaType> buildOutputType(VideoCodec codec, int32_t width, int32_t height,
                                                FrameRate rate);

// What the encoder hands the writer: BGRX pictures, top row first, at the output's size
// and rate.
media::MediaType videoInputType(uint32_t width, uint32_t height, FrameRate rate);

// 16-bit PCM at 48 kHz with the source's channel count.
media::MediaType pcmInputType(uint32_t channels);

struct AudioStreamChoice {
    media::MediaType streamType;  // what the file's sound stream holds
    bool copy = false;            // the source's compressed samples go in unchanged
};

// The sound stream for a codec: the source's own AAC when copying into H.264, else AAC at
// 48 kHz stereo 16000 bytes/s, WMA at 44.1 kHz, or the PCM input type itself.
AudioStreamChoice audioStreamType(VideoCodec codec, const media::MediaType& sourceType,
                                  bool copyAac);

}  // namespace vellara::encode

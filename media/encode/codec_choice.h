// The codec argument shared by encodersAvailable and initEncoder, and what each value implies
// for the writer: container, whether an encoder is looked up, which sound goes with it.
#pragma once

#include <cstdint>
#include <optional>

namespace vellara::encode {

enum class VideoCodec : int32_t { H264 = 0, Wmv1 = 1, Nv12 = 2 };

// Where the container comes from: H.264 follows the file name, the other two are fixed.
enum class ContainerRule { ByExtension, Asf, Avi };

// The sound that accompanies each codec when it is not copied.
enum class AudioChoice { Aac48kStereo, WmaV8, Pcm };

struct CodecTraits {
    VideoCodec codec;
    ContainerRule container;
    bool needsEncoder;  // raw NV12 is written as it is: nothing to enumerate or register
    AudioChoice audio;
};

// The traits of a codec argument, or none for a value that is not a codec.
std::optional<CodecTraits> codecTraits(int32_t codecArgument);

}  // namespace vellara::encode

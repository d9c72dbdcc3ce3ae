// The table behind the codec argument.
#include "media/encode/codec_choice.h"

namespace vellara::encode {

namespace {
// Rows are found by their codec field, not by position; a codec without a row counts as no codec.
constexpr CodecTraits kCodecs[] = {
    {VideoCodec::H264, ContainerRule::ByExtension, true, AudioChoice::Aac48kStereo},
    {VideoCodec::Wmv1, ContainerRule::Asf, true, AudioChoice::WmaV8},
    {VideoCodec::Nv12, ContainerRule::Avi, false, AudioChoice::Pcm},
};
}  // namespace

std::optional<CodecTraits> codecTraits(int32_t codecArgument) {
    // The enum is converted, not the argument, so 3 matches no row and ends at nullopt.
    for (const CodecTraits& t : kCodecs)
        if (static_cast<int32_t>(t.codec) == codecArgument) return t;
    return std::nullopt;
}

}  // namespace vellara::encode

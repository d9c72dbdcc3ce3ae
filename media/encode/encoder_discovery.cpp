// Encoder discovery over the media layer's enumeration, and the GL vendor.
#include "media/encode/encoder_discovery.h"

#include <cstring>
#include <optional>
#include <vector>

#include "gl/gl_context.h"
#include "media/encode/codec_choice.h"
#include "media/platform/encoder_enum.h"

namespace vellara::encode {

namespace {
// The subtype whose encoders a codec looks up; none for raw NV12 and non-codecs.
std::optional<media::Subtype> lookedUpSubtype(int32_t codec) {
    const auto traits = codecTraits(codec);
    // Raw NV12 and unknown values end here, so the choice below is only between the two codecs
    // that need an encoder.
    if (!traits || !traits->needsEncoder) return std::nullopt;
    return traits->codec == VideoCodec::H264 ? media::Subtype::H264 : media::Subtype::WMV1;
}
}  // namespace

int32_t encodersAvailable(int32_t codec) {
    const auto subtype = lookedUpSubtype(codec);
    if (!subtype) return 0;
    std::vector<media::EncoderInfo> found;
    // A failed enumeration reads the same as an empty one; registerLocalEncoder is where the two
    // can be told apart.
    if (media::failed(media::enumerateEncoders(*subtype, &found))) return 0;
    return static_cast<int32_t>(found.size());
}

media::MediaResult registerLocalEncoder(int32_t codec) {
    const auto subtype = lookedUpSubtype(codec);
    if (!subtype) return media::kInvalidArgument;
    std::vector<media::EncoderInfo> found;
    const media::MediaResult r = media::enumerateEncoders(*subtype, &found);
    if (media::failed(r)) return r;
    // Distinct from the failures above: the lookup worked but found nothing, so front() must not
    // be reached.
    if (found.empty()) return media::kFalse;
    return media::registerLocalEncoder(found.front());
}

const char* getGPU(int32_t* length) {
    const char* vendor = glVendorString();
    // The length is optional, leaves out the terminating zero, and is set to 0 when there is no
    // vendor string, so a caller never keeps a stale value.
    if (length) *length = vendor ? static_cast<int32_t>(std::strlen(vendor)) : 0;
    return vendor;
}

}  // namespace vellara::encode

// The encoding exports: thin entries into the encoder subsystem.
#include "api/VellaraEngine.h"

#include "media/encode/current_encoder.h"
#include "media/encode/encoder_discovery.h"
#include "media/platform/media_result.h"

extern "C" {

int32_t encodersAvailable(int32_t codec) {
    try {
        return vellara::encode::encodersAvailable(codec);
    } catch (...) {
        return 0;
    }
}

const char* getGPU(int32_t* length) {
    try {
        return vellara::encode::getGPU(length);
    } catch (...) {
        return nullptr;
    }
}

int32_t setEncoderLayout(int32_t layout, int32_t flipped) {
    try {
        return vellara::encode::setEncoderLayout(layout, flipped);
    } catch (...) {
        return 0;
    }
}

int32_t initEncoder(const char16_t* outputPath, int32_t width, int32_t height,
                    int32_t keepFrameRate, int32_t codec, const char16_t* audioSourcePath,
                    float audioStart, bool copyAac) {
    try {
        return vellara::encode::initEncoder(outputPath, width, height, keepFrameRate, codec,
                                            audioSourcePath, audioStart, copyAac);
    } catch (...) {
        return 1;
    }
}

int32_t encode(void) {
    try {
        return vellara::encode::encode();
    } catch (...) {
        return 0;
    }
}

int32_t finalizeEncode(void) {
    try {
        return vellara::encode::finalizeEncode();
    } catch (...) {
        return vellara::media::kFail;
    }
}

void deleteEncoder(void) {
    try {
        vellara::encode::deleteEncoder();
    } catch (...) {
    }
}

}  // extern "C"

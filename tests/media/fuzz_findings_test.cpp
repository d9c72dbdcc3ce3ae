// Media files the fuzzer found (tests/data/fuzz), each once a fault of the reader: every one
// must open and read as any other file does. Undefined behaviour in reading them shows in
// the sanitizer build (scripts/test_sanitizers.sh), where it stops the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"
#include "media/platform/source_reader.h"
#include "tests/media/media_test_support.h"

namespace vellara::media {
namespace {

using testing::MediaTest;

std::string dataFile(const char* name) {
    const char* dir = std::getenv("VELLARA_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/fuzz/" + name;
}

TEST_F(MediaTest, FilesTheFuzzerFoundReadAsPicturesOfTheNegotiatedSize) {
    struct Case {
        const char* file;
        const char* fault;
        Subtype output;
    };
    const Case cases[] = {
        // The colour matrix element holds 217, no value libav's enumeration has; the BGRX
        // conversion read it as that enumeration.
        {"colour_matrix_217.mkv", "colour matrix outside its enumeration", Subtype::BGRX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.fault);
        SourceReaderOptions o;
        o.enableVideoProcessing = true;
        std::unique_ptr<SourceReader> r;
        ASSERT_EQ(createSourceReader(dataFile(c.file), o, &r), kOk);
        ASSERT_EQ(r->setCurrentMediaType(kFirstVideoStream, videoOutputType(c.output)), kOk);
        MediaType t;
        ASSERT_EQ(r->getCurrentMediaType(kFirstVideoStream, &t), kOk);
        ASSERT_GT(t.frameWidth, 0u);
        const size_t bytesPerPicture =
            c.output == Subtype::BGRX ? size_t(t.frameWidth) * t.frameHeight * 4
                                      : size_t(t.frameWidth) * t.frameHeight * 3 / 2;
        int pictures = 0;
        for (int i = 0; i < 100; ++i) {
            uint32_t flags = 0;
            std::shared_ptr<MediaSample> s;
            const MediaResult res = r->readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &s);
            if (failed(res) || (flags & (kEndOfStream | kReadError)) != 0) break;
            if (!s) continue;
            EXPECT_EQ(s->totalLength(), bytesPerPicture);
            ++pictures;
        }
        EXPECT_GT(pictures, 0);
    }
}

}  // namespace
}  // namespace vellara::media

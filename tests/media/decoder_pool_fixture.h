// The decoder pool suites' fixture: a started media layer, a GL context and one pool for
// the whole executable, emptied after every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "media/decode/decoder_pool.h"
#include "media/decode/frame_grab.h"
#include "media/platform/utf16_path.h"
#include "tests/support/gl_fixture.h"

namespace vellara::decode::testing {

inline std::u16string wide(const std::string& s) { return *media::utf8ToUtf16(s); }

// The pool under test: one for the suite, never destroyed, as a session's would be at exit.
inline DecoderPool& decoders() {
    static DecoderPool* const pool = new DecoderPool;
    return *pool;
}

// Matroska keeps milliseconds: a time stamp may be a third of a millisecond off at 30/1.
inline constexpr double kTimeTolerance = 4e-4;

class DecoderPoolTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(startDecoder(), 0);
    }
    void TearDown() override {
        ::testing::internal::CaptureStdout();  // the "deallocated decoder" lines
        decoders().deleteDecoders();
        ::testing::internal::GetCapturedStdout();
        closeDecoder();
    }
    // Opens `path` in slot `index` of the pool, without printing into the test's output.
    void open(const std::string& path, int index) { decoders().initDecoder(wide(path).c_str(), index); }
};

}  // namespace vellara::decode::testing

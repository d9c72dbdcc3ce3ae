// The picture-file exports: pixels survive a PNG written and read back in either order and
// with padded rows, the size is asked first, and each failure has its own result.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"

namespace {

// Round-trips small pictures through writePngImage and readImage, then checks the result code of
// calls that cannot succeed. Source pixels are laid out row by row with a stride and written in
// one of two channel orders, but they come back as tightly packed RGBA. Reading takes two steps: a
// call with no buffer or a short one returns 1 and the size, and a call with width * height * 4
// bytes returns 0 and the pixels. Paths are built inside a running test, because the folder takes
// that test's name.
std::string scratch(const std::string& name) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "vellara_image_exports" /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Red, green and blue of pixel (x, y); every one different from its neighbours.
uint8_t channel(int x, int y, int c) { return static_cast<uint8_t>(x * 7 + y * 13 + c * 85); }

TEST(ImageExports, PixelsSurviveThePngInEitherOrderWithPaddedRows) {
    struct Case { const char* name; int32_t order; int w, h, padding; };
    const Case kCases[] = {
        {"bgra 8x4", VELLARA_PIXELS_BGRA, 8, 4, 0},
        {"rgba 7x3, 12 bytes of padding", VELLARA_PIXELS_RGBA, 7, 3, 12},
        {"bgra 1x1, 4 bytes of padding", VELLARA_PIXELS_BGRA, 1, 1, 4},
        {"rgba 333x17", VELLARA_PIXELS_RGBA, 333, 17, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The stride counts bytes, not pixels: the 7x3 case has 7 * 4 + 12 = 40 bytes per row.
        const int32_t stride = c.w * 4 + c.padding;
        std::vector<uint8_t> pixels(size_t(stride) * c.h, 0xEE);  // padding the reader must skip
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Rows start at multiples of the stride, so in the 7x3 case pixel (2, 1) begins at
                // 40 + 8 = 48. A writer that stepped by the width alone would look at byte 36,
                // inside the 0xEE padding.
                uint8_t* p = &pixels[size_t(y) * stride + size_t(x) * 4];
                const bool bgra = c.order == VELLARA_PIXELS_BGRA;
                // BGRA keeps red in byte 2 and RGBA in byte 0, with green in byte 1 for both. Red
                // and blue of a pixel differ by 170 modulo 256, so an exchange of the two cannot
                // pass unnoticed.
                p[bgra ? 2 : 0] = channel(x, y, 0);
                p[1] = channel(x, y, 1);
                p[bgra ? 0 : 2] = channel(x, y, 2);
                p[3] = static_cast<uint8_t>(x);  // dropped: the file is RGB
            }
        // The cases share this path, so each later one also replaces an existing file of another
        // size.
        const std::string path = scratch("picture.png");
        ASSERT_EQ(writePngImage(path.c_str(), pixels.data(), c.w, c.h, stride, c.order), 0);
        int32_t w = -1, h = -1;
        // With no buffer, 1 is the answer to a size query and not a failure.
        ASSERT_EQ(readImage(path.c_str(), nullptr, 0, &w, &h), 1);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        ASSERT_EQ(readImage(path.c_str(), rgba.data(), int64_t(rgba.size()), &w, &h), 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // The result has no padding, so the index uses the width where the source used the
                // stride.
                const uint8_t* q = &rgba[(size_t(y) * c.w + x) * 4];
                ASSERT_EQ(q[0], channel(x, y, 0)) << x << "," << y;
                ASSERT_EQ(q[1], channel(x, y, 1)) << x << "," << y;
                ASSERT_EQ(q[2], channel(x, y, 2)) << x << "," << y;
                // Column x was stored as alpha, so 255 at x = 0 shows that the source's alpha did
                // not reach the result.
                ASSERT_EQ(q[3], 255) << x << "," << y;
            }
    }
}

TEST(ImageExports, ASmallBufferGetsTheSizeAndIsLeftAlone) {
    const uint8_t pixels[2 * 2 * 4] = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0};
    const std::string path = scratch("small.png");
    ASSERT_EQ(writePngImage(path.c_str(), pixels, 2, 2, 8, VELLARA_PIXELS_RGBA), 0);
    std::vector<uint8_t> buffer(15, 0xAB);  // one byte short
    int32_t w = 0, h = 0;
    EXPECT_EQ(readImage(path.c_str(), buffer.data(), int64_t(buffer.size()), &w, &h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // A picture of 2 * 2 * 4 = 16 bytes does not fit in 15, and not even the first row, which
    // would fit, may be copied.
    EXPECT_EQ(buffer, std::vector<uint8_t>(15, 0xAB));
    // A negative capacity counts as too small, and both size pointers may be null.
    EXPECT_EQ(readImage(path.c_str(), buffer.data(), -1, nullptr, nullptr), 1);
    buffer.resize(16);
    EXPECT_EQ(readImage(path.c_str(), buffer.data(), 16, nullptr, nullptr), 0);
    // Byte 4 is the red of the second pixel; byte 15 is the last alpha, 255 although the source
    // holds 0 there.
    EXPECT_EQ(buffer[4], 40);
    EXPECT_EQ(buffer[15], 255);
}

TEST(ImageExports, EachFailureHasItsResult) {
    const uint8_t pixel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string good = scratch("x.png");
    // scratch creates just the test's own folder, so the folders named after ".d" do not exist.
    const std::string missingDir = scratch("x.png") + ".d/no/such/x.png";
    struct WriteCase { const char* name; const char* path; const uint8_t* pixels; int32_t w, h, stride, order; int32_t result; };
    // The rows borrow their paths from good and missingDir, which must outlive the loop. Opening
    // /dev/full succeeds on Linux and writing to it fails, which separates a failed write from a
    // failed creation.
    const WriteCase kWrites[] = {
        {"no pixels", good.c_str(), nullptr, 1, 1, 4, VELLARA_PIXELS_BGRA, VELLARA_IMAGE_NO_PICTURE},
        {"no width", good.c_str(), pixel, 0, 1, 4, VELLARA_PIXELS_BGRA, VELLARA_IMAGE_NO_PICTURE},
        {"negative height", good.c_str(), pixel, 1, -1, 4, VELLARA_PIXELS_BGRA, VELLARA_IMAGE_NO_PICTURE},
        {"rows shorter than the width", good.c_str(), pixel, 2, 1, 7, VELLARA_PIXELS_BGRA, VELLARA_IMAGE_NO_PICTURE},
        {"an unknown order", good.c_str(), pixel, 1, 1, 4, 2, VELLARA_IMAGE_NO_PICTURE},
        {"no path", nullptr, pixel, 1, 1, 4, VELLARA_PIXELS_BGRA, VELLARA_IMAGE_CANNOT_CREATE},
        {"a missing folder", missingDir.c_str(), pixel, 1, 1, 4, VELLARA_PIXELS_BGRA, VELLARA_IMAGE_CANNOT_CREATE},
        {"a full disk", "/dev/full", pixel, 1, 1, 4, VELLARA_PIXELS_BGRA, VELLARA_IMAGE_CANNOT_WRITE},
    };
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writePngImage(c.path, c.pixels, c.w, c.h, c.stride, c.order), c.result);
    }

    const std::string text = scratch("notes.png"), empty = scratch("empty.jpg");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // readImage opens it.
    std::ofstream(text) << "this is not a picture\n";
    // Braces make this a temporary that creates a zero-length file; with parentheses the line
    // would declare a variable named empty.
    std::ofstream{empty};
    const std::string missing = scratch("missing.png");
    struct ReadCase { const char* name; const char* path; int32_t result; };
    const ReadCase kReads[] = {
        {"no path", nullptr, VELLARA_IMAGE_CANNOT_OPEN},
        {"a missing file", missing.c_str(), VELLARA_IMAGE_CANNOT_OPEN},
        // Taken for a PNG by its name, it does not decode as one.
        {"text named .png", text.c_str(), VELLARA_IMAGE_CANNOT_DECODE},
        {"an empty file", empty.c_str(), VELLARA_IMAGE_NOT_A_PICTURE},
    };
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.name);
        // A failure must leave both values at 77, unlike the answer 1, which fills them in.
        int32_t w = 77, h = 77;
        EXPECT_EQ(readImage(c.path, nullptr, 0, &w, &h), c.result);
        EXPECT_EQ(w, 77) << "no size on a failure";
        EXPECT_EQ(h, 77);
    }
}

}  // namespace

// PNG pictures: written through the PNG encoder and read back with the PNG decoder.
#include "host/png_writer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vellara::host {
namespace {

// Writes generated pictures with writePng, decodes them again with FFmpeg's PNG decoder and
// compares every pixel, then checks that bad arguments and a missing folder are reported. An empty
// string from writePng means success, and other text is the reason for a failure. Decoding apart
// from the writer lets the round trip reveal swapped channels or rows. Each test gets its own
// folder, created on demand by tempPath.
std::filesystem::path tempPath(const char* name) {
    auto dir = std::filesystem::path(::testing::TempDir()) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    return dir / name;
}

// Decodes a PNG file into packed RGB24 rows.
bool readPng(const std::filesystem::path& path, int& w, int& h, std::vector<uint8_t>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened gives no bytes and ends here, before the signature letters
    // are looked at.
    if (bytes.size() < 8 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
    pkt->data = bytes.data();
    pkt->size = static_cast<int>(bytes.size());
    // Asking for RGB24 also proves that the writer dropped alpha: a file with an alpha channel
    // would decode to another format and fail here.
    ok = ok && avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0 &&
         frame->format == AV_PIX_FMT_RGB24;
    if (ok) {
        w = frame->width;
        h = frame->height;
        rgb.clear();
        // Rows are copied one by one because linesize may be larger than 3 * w; the result has no
        // gaps between rows.
        for (int y = 0; y < h; ++y)
            rgb.insert(rgb.end(), frame->data[0] + y * frame->linesize[0],
                       frame->data[0] + y * frame->linesize[0] + 3 * w);
    }
    // The vector owns these bytes, so the packet lets go of them before it is freed.
    pkt->data = nullptr;
    pkt->size = 0;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok;
}

TEST(PngWriter, PixelsAndRowOrderSurviveTheRoundTrip) {
    struct Case { int w, h; };
    // Odd widths and a single pixel try row lengths that are not round numbers; at 640 wide the
    // blue values wrap, as x = 37 gives 259, stored as 3.
    constexpr Case kCases[] = {{8, 4}, {7, 3}, {1, 1}, {640, 320}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.w);
        std::vector<uint8_t> bgra(static_cast<size_t>(c.w) * c.h * 4);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Each channel follows its own formula so that a mix-up shows: the pixel at x = 2,
                // y = 1 has blue 14, green 13 and red 5.
                uint8_t* p = &bgra[(static_cast<size_t>(y) * c.w + x) * 4];
                p[0] = static_cast<uint8_t>(x * 7);        // blue
                p[1] = static_cast<uint8_t>(y * 13);       // green
                p[2] = static_cast<uint8_t>(x + 3 * y);    // red
                p[3] = static_cast<uint8_t>(x == 0 ? 0 : 200);  // alpha is dropped
            }
        const auto path = tempPath("picture.png");
        ASSERT_EQ(writePng(path.string(), bgra.data(), c.w, c.h), "");
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(readPng(path, w, h, rgb));
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint8_t* p = &bgra[(static_cast<size_t>(y) * c.w + x) * 4];
                const uint8_t* q = &rgb[(static_cast<size_t>(y) * c.w + x) * 3];
                // Red is byte 0 in the decoded picture but byte 2 in the source, so indices 0 and
                // 2 cross over.
                ASSERT_EQ(q[0], p[2]) << x << "," << y;
                ASSERT_EQ(q[1], p[1]) << x << "," << y;
                ASSERT_EQ(q[2], p[0]) << x << "," << y;
            }
    }
}

TEST(PngWriter, FailuresAreReported) {
    uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_NE(writePng(tempPath("x.png").string(), pixel, 0, 1), "");
    EXPECT_NE(writePng(tempPath("x.png").string(), nullptr, 1, 1), "");
    // tempPath creates the test's folder, but not the levels below it, so the file cannot be
    // created and the message must say so.
    const std::string missingDir = (tempPath("x.png").parent_path() / "no/such/dir/x.png").string();
    EXPECT_NE(writePng(missingDir, pixel, 1, 1).find("cannot create"), std::string::npos);
}

}  // namespace
}  // namespace vellara::host

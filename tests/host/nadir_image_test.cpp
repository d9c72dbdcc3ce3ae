// The nadir picture read from PNG and JPEG files written here (PNG by the program's own
// writer, JPEG by FFmpeg's encoder), and the files that give no picture.
#include "host/nadir_image.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/png_writer.h"

namespace vellara::host {
namespace {

// Writes small two-coloured pictures to disk, reads them back through readNadirImage and compares
// pixels on both sides, then checks that files without a picture give a reason instead. The pixels
// are made in memory by halvesBgra for the PNG and directly as YUV planes in writeJpeg for the
// JPEG. Files go to a folder named after the running test, so tests do not overwrite each other's;
// tempPath therefore has to be called from inside a test.
std::string tempPath(const char* name) {
    auto dir = std::filesystem::path(::testing::TempDir()) /
               ("nadir_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// 48 x 32: left half red, right half blue.
std::vector<uint8_t> halvesBgra(int w, int h) {
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Bytes lie in the order blue, green, red, alpha, so the left half is 0, 0, 255, 255:
            // opaque red.
            uint8_t* p = &bgra[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const bool left = x < w / 2;
            p[0] = left ? 0 : 255;
            p[1] = 0;
            p[2] = left ? 255 : 0;
            p[3] = 255;
        }
    return bgra;
}

// A JPEG of the same halves, through libavcodec's MJPEG encoder.
bool writeJpeg(const std::string& path, int w, int h) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = w;
    ctx->height = h;
    // With 4:4:4 sampling the chroma planes are as large as the luma plane, so the one loop below
    // can fill all three.
    ctx->pix_fmt = AV_PIX_FMT_YUVJ444P;
    ctx->time_base = AVRational{1, 1};
    // This flag makes the encoder take its fixed quantiser from global_quality, which is counted
    // in lambda units, hence the factor; a quantiser of 2 keeps the loss small.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;
    bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
    AVFrame* f = av_frame_alloc();
    f->format = ctx->pix_fmt;
    f->width = w;
    f->height = h;
    ok = ok && av_frame_get_buffer(f, 0) == 0;
    // Testing ok here keeps the loop off the planes when no buffer was allocated.
    for (int y = 0; ok && y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool left = x < w / 2;  // full-range BT.601 of pure red and pure blue
            f->data[0][y * f->linesize[0] + x] = left ? 76 : 29;
            f->data[1][y * f->linesize[1] + x] = left ? 85 : 255;
            f->data[2][y * f->linesize[2] + x] = left ? 255 : 107;
        }
    AVPacket* pkt = av_packet_alloc();
    ok = ok && avcodec_send_frame(ctx, f) == 0 && avcodec_receive_packet(ctx, pkt) == 0;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // function returns.
    if (ok) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pkt->data), pkt->size);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return ok;
}

TEST(NadirImage, PngAndJpegGiveTheirPixels) {
    const int w = 48, h = 32;
    const std::string png = tempPath("nadir.png"), jpeg = tempPath("nadir.jpg");
    const std::vector<uint8_t> bgra = halvesBgra(w, h);
    ASSERT_EQ(writePng(png, bgra.data(), w, h), "");
    ASSERT_TRUE(writeJpeg(jpeg, w, h));
    struct Case {
        const char* what;
        std::string path;
        // PNG is lossless and must match exactly; JPEG may drift through quantisation and colour
        // conversion.
        int tolerance;
    } const kCases[] = {{"png", png, 0}, {"jpeg", jpeg, 12}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RgbaImage im;
        ASSERT_EQ(readNadirImage(c.path, im), "");
        ASSERT_EQ(im.width, w);
        ASSERT_EQ(im.height, h);
        for (int y : {0, h / 2, h - 1}) {
            // Samples lie at x = 4 and x = 43 of 48, well away from the colour edge at 24. The
            // result is RGBA, so index 0 is red here, whereas it was blue in the BGRA source.
            const uint8_t* left = &im.rgba[(size_t(y) * w + 4) * 4];
            const uint8_t* right = &im.rgba[(size_t(y) * w + w - 5) * 4];
            EXPECT_NEAR(left[0], 255, c.tolerance);
            EXPECT_NEAR(left[2], 0, c.tolerance);
            EXPECT_NEAR(right[0], 0, c.tolerance);
            EXPECT_NEAR(right[2], 255, c.tolerance);
            EXPECT_EQ(left[3], 255);
        }
    }
}

TEST(NadirImage, FilesWithoutAPictureAreRefusedWithAReason) {
    const std::string text = tempPath("notes.png"), empty = tempPath("empty.jpg");
    std::ofstream(text) << "this is not a picture\n";
    // Opening the stream and dropping it at once leaves a file of zero length.
    std::ofstream{empty};
    for (const std::string& path : {tempPath("missing.png"), text, empty}) {
        SCOPED_TRACE(path);
        RgbaImage im;
        const std::string why = readNadirImage(path, im);
        EXPECT_NE(why, "");
        // The reason has to name the file, and the width of the fresh image has to stay 0.
        EXPECT_NE(why.find(path), std::string::npos) << why;
        EXPECT_EQ(im.width, 0);
    }
}

}  // namespace
}  // namespace vellara::host

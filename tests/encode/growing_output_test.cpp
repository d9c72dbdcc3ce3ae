// Outputs that play when cut off, through the exports: a growing file ends as the ordinary
// file with its index in front, carries its comment from the start, and a process killed while
// it writes leaves a file that plays up to about a second before the kill; the probe counts the
// whole pictures of such a file from its packets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "api/VellaraEngine.h"
#include "synth/media_probe.h"
#include "tests/encode/test_pattern.h"

namespace {

namespace synth = vellara::synth;
using vellara::encode::testing::testFolder;

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // ASCII paths

// `frames` grey-ramp frames of 64 x 32 at 30 a second through the encoder's own pictures;
// with `killAfter` the process ends by SIGKILL once that many are written.
void writeFrames(const std::string& path, int frames, int killAfter = -1) {
    ASSERT_EQ(initEncoderAtRate(u16(path).c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0, false), 0);
    if (killAfter == 0) ::raise(SIGKILL);
    for (int k = 0; k < frames; ++k) {
        VellaraPicture p{};
        ASSERT_EQ(acquireEncoderPicture(&p), 1);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? 16 : 32); ++y)
                std::memset(p.planes[plane] + y * p.strides[plane], plane ? 128 : 16 + (k * 7 + y) % 200,
                            plane ? 32 : 64);
        ASSERT_EQ(encodePicture(&p), 1);
        if (k + 1 == killAfter) ::raise(SIGKILL);
    }
    ASSERT_EQ(finalizeEncode(), 0);
    deleteEncoder();
}

std::string commentOf(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return "(unreadable)";
    const AVDictionaryEntry* e = av_dict_get(fmt->metadata, "comment", nullptr, 0);
    std::string text = e ? e->value : "";
    avformat_close_input(&fmt);
    return text;
}

// Whether the index (moov) stands before the pictures (mdat) among the top-level boxes.
bool indexInFront(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string order;
    unsigned char head[8];
    while (std::fread(head, 1, 8, f) == 8 && order.size() < 64) {
        const long size = long(head[0]) << 24 | long(head[1]) << 16 | long(head[2]) << 8 | head[3];
        order += std::string(reinterpret_cast<char*>(head + 4), 4) + " ";
        if (size < 8 || std::fseek(f, size - 8, SEEK_CUR) != 0) break;
    }
    std::fclose(f);
    const auto moov = order.find("moov"), mdat = order.find("mdat");
    return moov != std::string::npos && mdat != std::string::npos && moov < mdat &&
           order.find("moof") == std::string::npos;
}

int framesIn(const std::string& path) {
    int frames = 0;
    if (!synth::decodeVideo(path, false, [&](const synth::DecodedPicture&) { ++frames; }).ok()) return -1;
    return frames;
}

// Writes `path` as a growing file with `comment` in a child process that SIGKILL ends once
// `killAfter` of 300 frames are written; true when the child ended so.
bool writtenUntilKilled(const std::string& path, const char* comment, int killAfter) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setEncoderGrowingFile(1);
        setEncoderComment(comment);
        writeFrames(path, 300, killAfter);
        ::_exit(3);  // not reached
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class GrowingOutput : public ::testing::Test {
protected:
    void SetUp() override {
        synth::quietLibavLog();
        ASSERT_EQ(startDecoder(), 0);
    }
    void TearDown() override {
        setEncoderGrowingFile(0);
        setEncoderComment(nullptr);
        deleteEncoder();
        closeDecoder();
    }
};

TEST_F(GrowingOutput, EndsAsTheOrdinaryFileWithItsIndexInFrontAndItsComment) {
    const std::string dir = testFolder();
    setEncoderGrowingFile(1);
    ASSERT_EQ(setEncoderComment("plan 5f3a"), 1);
    writeFrames(dir + "/grown.mp4", 60);
    EXPECT_TRUE(indexInFront(dir + "/grown.mp4"));
    EXPECT_EQ(commentOf(dir + "/grown.mp4"), "plan 5f3a");
    EXPECT_EQ(framesIn(dir + "/grown.mp4"), 60);
    // Off again: the file as before, index at the end, no comment.
    setEncoderGrowingFile(0);
    setEncoderComment(nullptr);
    writeFrames(dir + "/plain.mp4", 60);
    EXPECT_FALSE(indexInFront(dir + "/plain.mp4"));
    EXPECT_EQ(commentOf(dir + "/plain.mp4"), "");
    EXPECT_EQ(framesIn(dir + "/plain.mp4"), 60);
}

TEST_F(GrowingOutput, AKilledWriterLeavesAFileThatPlaysWithItsComment) {
    const std::string dir = testFolder();
    for (const char* name : {"killed.mp4", "killed.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(writtenUntilKilled(path, "plan 77", 120));
        const int frames = framesIn(path);
        EXPECT_LE(frames, 120);
        EXPECT_GE(frames, 120 - 60) << "more than 2 s lost";
        EXPECT_EQ(commentOf(path), "plan 77");
    }
}

}  // namespace

namespace {

// The probe's count of whole pictures, -1 when it cannot read the file.
int64_t probedFrames(const std::string& path, std::string* comment = nullptr) {
    VellaraOutputProbe probe{};
    if (probeOutputFile(path.c_str(), &probe) != 0) return -1;
    if (comment) *comment = probe.comment;
    return probe.frames;
}

TEST_F(GrowingOutput, TheProbeCountsTheWholePicturesOfAKilledAndOfACutFile) {
    const std::string dir = testFolder();
    for (const char* name : {"probed.mp4", "probed.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(writtenUntilKilled(path, "plan 91", 150));
        std::string comment;
        const int64_t killed = probedFrames(path, &comment);
        EXPECT_EQ(comment, "plan 91");
        EXPECT_EQ(killed, framesIn(path)) << "every picture a player decodes, and no more";
        EXPECT_GT(killed, 0);
        // Cut shorter and shorter, as a power cut might leave it: never more pictures than a
        // longer cut, and every one counted decodes.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<char> bytes(1 << 24);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        int64_t longer = killed;
        for (const double part : {0.97, 0.75, 0.5, 0.3}) {
            const std::string cut = dir + "/cut-" + name;
            std::FILE* out = std::fopen(cut.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size() * part), out);
            std::fclose(out);
            const int64_t frames = probedFrames(cut);
            EXPECT_LE(frames, longer) << part;
            EXPECT_GE(framesIn(cut), frames) << part;
            longer = frames;
        }
        EXPECT_GT(longer, 0);
        EXPECT_LT(longer, killed);
    }
}

// Killed before its first picture reached the disk, a growing MP4 is its header alone: the
// probe reads its comment and says it holds no whole frame, rather than refusing it, so that a
// resume can start it again from the first frame.
TEST_F(GrowingOutput, AFileKilledBeforeItsFirstPictureHoldsNoWholeFrame) {
    const std::string path = testFolder() + "/header-only.mp4";
    ASSERT_TRUE(writtenUntilKilled(path, "plan 12", 0));
    VellaraOutputProbe probe{};
    ASSERT_EQ(probeOutputFile(path.c_str(), &probe), 0);
    EXPECT_EQ(probe.frames, 0);
    EXPECT_EQ(std::string(probe.comment), "plan 12");
}

TEST(OutputProbe, RefusesWhatItCannotRead) {
    VellaraOutputProbe probe{};
    probe.frames = 5;
    EXPECT_EQ(probeOutputFile((testFolder() + "/missing.mp4").c_str(), &probe), -1);
    EXPECT_EQ(probe.frames, 0);
    const std::string text = testFolder() + "/text.mp4";
    std::FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a video\n", f);
    std::fclose(f);
    EXPECT_EQ(probeOutputFile(text.c_str(), &probe), -1);
    EXPECT_EQ(probeOutputFile(nullptr, &probe), VELLARA_JOIN_INVALID);
    EXPECT_EQ(probeOutputFile(text.c_str(), nullptr), VELLARA_JOIN_INVALID);
}

}  // namespace

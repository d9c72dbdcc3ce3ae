// Bad media through every export that takes a file: decoding, the single-picture grab, sound
// synchronisation and the encoder's sound source. Each file gives the export's defined
// result, in bounded time (a watchdog ends the program on a hang), and reading ends.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/bad_media.h"
#include "synth/frame_index_video.h"
#include "synth/media_probe.h"
#include "tests/media/gl_readback.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellara::synth::BadFile;
using vellara::synth::Certainty;
using vellara::testing::Watchdog;

// Each byte becomes one UTF-16 unit without any decoding, so this holds for ASCII paths only.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Maybe marks a file whose outcome is left open, so nothing is checked for it. The other two
// values demand exactly that outcome.
void expectCertain(Certainty c, bool actual, const char* what) {
    if (c == Certainty::Maybe) return;
    EXPECT_EQ(actual, c == Certainty::Yes) << what;
}

// The media files are written once per suite and shared by its tests, while the decoder is started
// and closed around each single test. Tests must therefore leave the shared files unchanged and
// write their own outputs under other names.
class BadMediaTest : public vellara::testing::GlTest {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time out of each other's folder.
        dir_ = fs::path(::testing::TempDir()) / ("vellara_bad_media_" + std::to_string(getpid()));
        const vellara::synth::Status s = vellara::synth::writeBadMediaSet(dir_.string(), files_);
        ASSERT_TRUE(s.ok()) << s.error();
        // A good input with sound, for the second input of a sync and slot 0 of the encoder.
        vellara::synth::FrameIndexVideo good;
        good.video.width = 64;
        good.video.height = 48;
        good.video.frameCount = 45;
        good.sound = vellara::synth::SoundTrack{};
        ASSERT_TRUE(vellara::synth::writeFrameIndexVideo((dir_ / "reference.mp4").string(), good).ok());
    }
    static void TearDownTestSuite() {
        // The files stay on disk after a failure anywhere in the program so far, so that the
        // offending one can be examined.
        if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(dir_);
    }
    void SetUp() override {
        // The override hides the base version, so it is called explicitly; the GL set-up has to
        // come before the decoder starts.
        GlTest::SetUp();
        ASSERT_EQ(startDecoder(), 0);
    }
    void TearDown() override { closeDecoder(); }

    // Static because GoogleTest builds a new fixture object for each test, while the suite set-up
    // runs without any object.
    static fs::path dir_;
    static std::vector<BadFile> files_;
};

fs::path BadMediaTest::dir_;
std::vector<BadFile> BadMediaTest::files_;

// Reads slot 0 until getNextFrame gives 0, at most `bound` calls; the number of calls.
int readToTheEnd(int bound) {
    uint32_t chroma = 0;
    int calls = 0;
    while (calls < bound && getNextFrame(0, &chroma, false) != 0) ++calls;
    // The call that gives 0 is not counted. A result equal to `bound` therefore means the limit
    // stopped the loop, not the end of the stream.
    return calls;
}

TEST_F(BadMediaTest, DecodingOpensOrRefusesAndEveryReadEnds) {
    for (const BadFile& f : files_) {
        SCOPED_TRACE(f.name);
        // Made anew for each file, so the 60 s apply to one file and the message names the one
        // that hung.
        Watchdog limit(60s, "decoding " + f.name);
        const std::u16string path = wide(f.path);
        initDecoders(1);
        initDecoder(path.c_str(), 0);
        const bool opened = canDecode() == 1;
        expectCertain(f.opensAsVideo, opened, "opens");
        if (opened) {
            EXPECT_GT(getVideoWidth(0), 0);
            EXPECT_GT(getVideoHeight(0), 0);
            EXPECT_GT(getVideoFrameRate(0), 0.0f);
            EXPECT_GE(getVideoDuration(0), 0.0f);
            expectCertain(f.hasSound, hasAudioFile(0) == 1, "has sound");
            // Every frame at most once, plus the call that runs into the end.
            const int bound = f.maxFrames + 2;
            // With maxFrames 45, bound is 47 and up to 48 calls are made; a result of 48 means
            // that no call gave 0.
            EXPECT_LT(readToTheEnd(bound + 1), bound + 1) << "reading does not end";
            EXPECT_EQ(isEndOfStream(0), 1);

            const float d = getVideoDuration(0);
            // Start, middle and near the end, then times outside the video: negative, far past the
            // end and not a number. None of them may cause a hang or endless reading.
            const float times[] = {0.0f, d / 2, d * 0.99f, -1.0f, 1e6f,
                                   std::numeric_limits<float>::quiet_NaN()};
            for (float t : times) {
                uint32_t chroma = 0;
                const uint32_t luma = getFrameAt(0, t, &chroma);
                // Either outcome is allowed for a damaged file, but a luma texture must not come
                // without its chroma texture.
                if (luma != 0) {
                    EXPECT_NE(chroma, 0u) << t;
                }
                // The stream has already been read to its end here, so this also covers leaving
                // the end state and reaching it again.
                seekToTime(0, t);
                EXPECT_LT(readToTheEnd(bound + 1), bound + 1) << "reading after a seek to " << t;
            }
        } else {
            // A slot whose file was refused must still answer calls, with zeros.
            uint32_t chroma = 0;
            EXPECT_EQ(getNextFrame(0, &chroma, false), 0u);
            EXPECT_EQ(getFrameAt(0, 0.0f, &chroma), 0u);
            EXPECT_EQ(hasAudioFile(0), 0);
        }
        deleteDecoders();
    }
}

TEST_F(BadMediaTest, TheSinglePictureGrabGivesAPictureOrNothing) {
    initDecoders(0);  // loads the GL entry points
    for (const BadFile& f : files_) {
        SCOPED_TRACE(f.name);
        Watchdog limit(60s, "grabbing " + f.name);
        const std::u16string path = wide(f.path);
        for (float t : {0.0f, 0.5f, 1e6f}) {
            // No texture has this width, so a call that returns a texture without setting the
            // width fails the comparison below.
            int32_t width = -7;
            const uint32_t texture = getRawImageFromVideoAtTime(path.c_str(), t, &width);
            // Only a file certain not to open has a fixed result; the others may give a texture or
            // 0.
            if (f.opensAsVideo == Certainty::No) {
                EXPECT_EQ(texture, 0u) << t;
            }
            if (texture != 0) {
                // A picture the reader could not convert is an empty texture, its width 0:
                // the width told is always the texture's own.
                EXPECT_EQ(width, vellara::media::testing::textureWidth(texture)) << t;
                // The texture belongs to the caller, who has to delete it.
                GLuint name = texture;
                glDeleteTextures(1, &name);
            }
        }
    }
    deleteDecoders();
}

TEST_F(BadMediaTest, SyncGivesAResultCodeAndFiniteShifts) {
    const std::u16string reference = wide((dir_ / "reference.mp4").string());
    for (const BadFile& f : files_) {
        SCOPED_TRACE(f.name);
        Watchdog limit(60s, "lining up " + f.name);
        const std::u16string path = wide(f.path);
        // The good file comes first, so a failure or an odd shift comes from the second entry.
        const char16_t* paths[2] = {reference.c_str(), path.c_str()};
        kynAudioSync(paths, 2);
        const int32_t result = processAudios(1.0f);
        EXPECT_TRUE(result == 0 || result == 1 || result == -1) << result;
        // One input without sound fails the whole run, even though the reference has a track.
        if (f.hasSound == Certainty::No) {
            EXPECT_EQ(result, -1);
        }
        // Shifts are read after a failed run too: they must be usable numbers whatever the result
        // code was.
        for (int i = 0; i < 2; ++i) {
            const float shift = getAudioShiftAt(i);
            EXPECT_TRUE(std::isfinite(shift) && shift >= 0.0f) << i << ": " << shift;
        }
        deleteSyncer();
    }
}

// Reads slot 0 of the frame readers until it gives no picture, at most `bound` pictures;
// each one must be a whole picture. The number of pictures.
int readPicturesToTheEnd(int bound) {
    int pictures = 0;
    VellaraPicture pic{};
    // Both 0 and negative results end the loop, so a read error counts as an end here.
    while (pictures < bound && readPicture(0, &pic) == 1) {
        ++pictures;
        EXPECT_GT(pic.width, 0);
        EXPECT_GT(pic.height, 0);
        EXPECT_NE(pic.planes[0], nullptr);
        EXPECT_GE(pic.strides[0], pic.width);
        EXPECT_TRUE(std::isfinite(pic.time));
        // Released only after the checks, which look at the plane pointer, and before the next
        // picture is read into the same struct.
        releasePicture(&pic);
    }
    return pictures;
}

TEST_F(BadMediaTest, FrameReadersOpenOrRefuseAndEveryReadEnds) {
    for (const BadFile& f : files_) {
        SCOPED_TRACE(f.name);
        Watchdog limit(60s, "reading pictures of " + f.name);
        const std::u16string path = wide(f.path);
        initFrameReaders(1);
        const int32_t opened = openFrameReader(path.c_str(), 0);
        // The one slot exists, so a refused file must give a code other than -1 and 0.
        EXPECT_NE(opened, -1);
        expectCertain(f.opensAsVideo, opened == 0, "opens");
        VellaraVideoInfo info{};
        EXPECT_EQ(getFrameReaderInfo(0, &info), opened == 0 ? 1 : 0);
        if (opened == 0) {
            EXPECT_GT(info.width, 0);
            EXPECT_GT(info.rateNumerator, 0);
            EXPECT_GT(info.rateDenominator, 0);
            // Tighter than for the decoder: with maxFrames 45, bound is 46, so 45 pictures pass
            // and a 46th fails.
            const int bound = f.maxFrames + 1;
            EXPECT_LT(readPicturesToTheEnd(bound), bound) << "reading does not end";
            VellaraPicture pic{};
            EXPECT_LE(readPicture(0, &pic), 0) << "a picture after the end";
            for (double t : {0.0, info.duration / 2, 1e9, -5.0}) {
                // A refused seek is acceptable; reading is checked only after one that succeeded.
                if (seekFrameReader(0, t) == 0) {
                    EXPECT_LT(readPicturesToTheEnd(bound), bound) << "reading after a seek to " << t;
                }
            }
        } else {
            VellaraPicture pic{};
            EXPECT_LT(readPicture(0, &pic), 0);
            // Without an owner there is nothing to release after a failed read.
            EXPECT_EQ(pic.owner, nullptr);
        }
        deleteFrameReaders();
    }
}

// An output texture, the engine and slot 0 on the good reference, as a host has them while
// it encodes.
class EncoderSourceTest : public BadMediaTest {};

TEST_F(EncoderSourceTest, ABadSoundSourceStillGivesACompleteVideo) {
    const std::u16string reference = wide((dir_ / "reference.mp4").string());
    initDecoders(1);
    initDecoder(reference.c_str(), 0);
    ASSERT_EQ(canDecode(), 1);
    eng_init();
    // The engine, the texture and the encoder below all use 64x32 and have to be changed together.
    eng_setInOutput(64, 32);
    GLuint output = 0;
    glGenTextures(1, &output);
    glBindTexture(GL_TEXTURE_2D, output);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const uint32_t names[1] = {output};
    // Numbers the outputs across both loops, so each file's copied and re-encoded runs write to
    // separate files.
    int k = 0;
    for (const BadFile& f : files_) {
        for (bool copy : {false, true}) {
            SCOPED_TRACE(f.name + (copy ? ", copied" : ", re-encoded"));
            Watchdog limit(60s, "encoding with the sound of " + f.name);
            const std::string out = (dir_ / ("out" + std::to_string(k++) + ".mp4")).string();
            const std::u16string outWide = wide(out), source = wide(f.path);
            // The results are collected first and checked after the encoder is deleted. A sound
            // source that cannot be used must not make this call fail.
            const int32_t ready = initEncoder(outWide.c_str(), 64, 32, 1, 0, source.c_str(), 0.0f, copy);
            int32_t written = 0;
            for (int frame = 0; frame < 3; ++frame) {
                // Each frame is drawn into the output texture before encode() takes it; three
                // calls must add up to 3.
                eng_render(names, 0, 1.0f);
                written += encode();
            }
            // Finishing comes before deletion, and both before the probe, which needs a completed
            // file.
            const int32_t finished = finalizeEncode();
            deleteEncoder();
            EXPECT_EQ(ready, 0);
            EXPECT_EQ(written, 3);
            EXPECT_EQ(finished, 0);
            vellara::synth::MediaInfo info;
            const vellara::synth::Status probed = vellara::synth::probeMedia(out, info);
            ASSERT_TRUE(probed.ok()) << probed.error();
            int videoStreams = 0;
            // Only video streams are counted, since whether a damaged source yields a sound stream
            // varies.
            for (const auto& s : info.streams) videoStreams += s.isVideo;
            EXPECT_EQ(videoStreams, 1);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &output);
    eng_clean();
    deleteDecoders();
}

// A file that grows while it is read: the reader gives what is there, in order, and ends.
TEST_F(BadMediaTest, AFileThatGrowsWhileItIsReadEnds) {
    vellara::synth::FrameIndexVideo v;
    v.video.width = 64;
    v.video.height = 48;
    v.video.frameCount = 60;
    // A transport stream needs no index at its end, so a reader can start on the first part while
    // the rest is still being added.
    const std::string whole = (dir_ / "whole.ts").string(), growing = (dir_ / "growing.ts").string();
    ASSERT_TRUE(vellara::synth::writeFrameIndexVideo(whole, v).ok());
    const auto size = static_cast<int64_t>(fs::file_size(whole));
    ASSERT_TRUE(vellara::synth::writeCut(whole, growing, size / 4).ok());

    Watchdog limit(60s, "reading a growing file");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::ifstream in(whole, std::ios::binary);
        // Continues at the byte where the cut ended; together with append mode this rebuilds the
        // whole file without gap or overlap.
        in.seekg(size / 4);
        std::ofstream out(growing, std::ios::binary | std::ios::app);
        // For a file of 160000 bytes the start is 40000 and a chunk 10001, so the remaining 120000
        // arrive in 12 pieces, about 10 ms apart. The added 1 keeps the buffer from being empty.
        std::vector<char> chunk(static_cast<size_t>(size / 16) + 1);
        while (!stop) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            // The last read fails at the end of the file but still delivers bytes, so the count
            // decides what is written, before the stream state is tested.
            const std::streamsize n = in.gcount();
            if (n > 0) out.write(chunk.data(), n);
            // Without the flush the bytes could sit in the stream's buffer, and the file would not
            // grow while it is read.
            out.flush();
            if (!in) break;  // the last, short piece is written
            std::this_thread::sleep_for(10ms);
        }
    });
    const std::u16string path = wide(growing);
    initDecoders(1);
    initDecoder(path.c_str(), 0);
    std::vector<int> shown;
    // Refusing the partial file is accepted too; the list then stays empty. No ASSERT may stand
    // between starting the thread and joining it, because returning early would destroy a joinable
    // thread and terminate the program.
    if (canDecode() == 1) {
        uint32_t chroma = 0;
        // Ten more calls than the 60 frames, so a sound reader meets its end inside the loop.
        for (int calls = 0; calls < 70; ++calls) {
            const uint32_t luma = getNextFrame(0, &chroma, false);
            if (luma == 0) break;
            if (getCurrTime(0) >= 0) shown.push_back(vellara::media::testing::lumaTextureIndex(luma));
        }
        EXPECT_EQ(isEndOfStream(0), 1);
    }
    deleteDecoders();
    stop = true;
    writer.join();
    // Fewer pictures are fine, because how much the reader sees depends on the timing of the two
    // threads.
    EXPECT_LE(shown.size(), 60u);
    // In order; the picture of a packet cut by the growing end may repeat its predecessor.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]) << i;
}

}  // namespace

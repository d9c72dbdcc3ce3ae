// Every export of the library in the wrong order: before its set-up, after its clean-up,
// twice in a row, with indices outside its range and with the null pointers its header
// allows. Each row must not crash and must give what the header documents; exports without
// a result are judged by what they leave (what the getters then report).
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/frame_index_video.h"
#include "tests/support/gl_fixture.h"

namespace {

namespace fs = std::filesystem;

// Goes in where a row passes a time or a length in seconds. NaN compares false with everything,
// itself included, so it slips past range checks of the form t < 0 or t > end; a row whose result
// were NaN would fail too, since EXPECT_EQ never finds it equal.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Temporary paths are plain ASCII, so each byte is one UTF-16 unit.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Where the library stands before a row's call.
enum class State {
    // enter() stops right after releaseAll() for this state, so a row that needs the platform or a
    // pool must set them up itself.
    Nothing,  // nothing set up, or all of it released again
    // Goes through the same set-up as Ready and then through releaseAll(). It differs from Nothing
    // in that the objects have existed, which shows up state that a clean-up leaves behind.
    Cleaned,  // everything set up once, then cleaned up in the documented order
    // With two slots, index 2 is the first one past the count, while slot 1 exists but holds no
    // video, so the two kinds of bad slot can be told apart. No encoder, frame reader, syncer or
    // rig is set up here; rows that need one make it in their call.
    Ready,    // platform started; pool of 2 with slot 0 open and slot 1 failed; engine ready
};

// One row of the table. Rows are brace-initialised in this field order. Results are brought to
// double so that integer, float and yes/no exports share one column; a double holds every 32-bit
// integer exactly.
struct Case {
    const char* name;
    // Built afresh by enter() just before the call, so a row does not depend on what the rows
    // above it did.
    State state;
    // The call or calls of the row; for exports without a result, also the query that shows
    // what they left.
    std::function<double()> call;
    // Compared exactly. Many rows add up several results, so the number is often a sum: 2 can mean
    // that two steps each gave 1, and 0 that a 1 and a -1 met.
    double expected;
};

// The suite shares one directory and one pair of input files, written once, because rows read them
// and write their own output under other names. The helpers are static and keep nothing but the
// directory; the state that matters is the library's own, which is global to the process.
class CallOrderTest : public vellara::testing::GlTest {
protected:
    static void SetUpTestSuite() {
        // The process id keeps two runs at the same time out of each other's directory, which
        // matters because the tear-down deletes the whole of it.
        dir_ = fs::path(::testing::TempDir()) / ("vellara_call_order_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        vellara::synth::FrameIndexVideo v;
        // The 64 x 48 size comes back in other places: a row expects getVideoWidth to give 64, and
        // the project file and the default input of cpuRenders use the same size.
        v.video.width = 64;
        v.video.height = 48;
        // Six frames at the default 30/1 last 0.2 s. Times such as 0.05 and 0.1 in the rows fall
        // inside the clip, and the loops of up to 20 reads are sure to run past its end.
        v.video.frameCount = 6;
        // Puts key frames at 0 and 3, so the short clip has more than one.
        v.video.gopSize = 3;
        v.sound = vellara::synth::SoundTrack{};
        // Left at its negative default, the sound would stop with the video at 0.2 s, too short
        // for the rows that call processAudios(1.0f).
        v.sound->duration = 1.5;  // sound past the picture, so that a sync has a second of it
        ASSERT_TRUE(vellara::synth::writeFrameIndexVideo((dir_ / "clip.mp4").string(), v).ok());
        // The file exists and has a video's extension, so opening it fails on its content and not
        // on its path. It fills slot 1 and also serves as a sound source that is no video.
        ASSERT_TRUE(vellara::synth::writeBrokenFile((dir_ / "text.mp4").string(),
                                                    vellara::synth::BrokenKind::Text).ok());
    }
    // Takes the encoder outputs and the project file along with the two inputs. The test ends with
    // releaseAll(), so the library has let go of its files by then.
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Returns a new string each time. Rows keep it in a local while a pointer from c_str() is in
    // use, above all where that pointer sits in a list handed to kynAudioSync.
    static std::u16string clip() { return wide((dir_ / "clip.mp4").string()); }
    static std::u16string text() { return wide((dir_ / "text.mp4").string()); }
    // Rows pass different names, a.mp4 to s.mp4, so no row finds or overwrites the output of
    // another.
    static std::u16string output(const char* name) { return wide((dir_ / name).string()); }

    // Releases everything the library holds, in the documented order; calling it with
    // nothing held is itself one of the cases that must be harmless.
    static void releaseAll() {
        ::testing::internal::CaptureStdout();  // "deallocated decoder" and encoder lines
        // Some rows end with an encoder still open, such as the one that calls initEncoder twice.
        // Without this call, the rows that expect encode() or acquireEncoderPicture() to give 0
        // for want of an encoder would meet the old one.
        deleteEncoder();
        cpu_clean();
        // Thread counts and the filter are settings, not objects, so they are put back by hand:
        // rows set them to values such as -5, 1 and 99, and later rows must not run with those.
        cpu_setThreads(0);
        cpu_setFilter(0);
        deleteFrameReaders();
        // One row asks for -3 reader threads and another for -1 encoder threads; both settings go
        // back to 0 here.
        setFrameReaderThreads(0);
        setEncoderThreads(0);
        deleteSyncer();
        eng_clean();
        deleteDecoders();
        // Four closes are more than the starts any row can leave open: enter() starts once at
        // most, and the row that starts twice begins from Nothing. The surplus closes rely on
        // closeDecoder being harmless with nothing started, which a row of its own checks too.
        for (int i = 0; i < 4; ++i) closeDecoder();
        // One row passes a layout of 5; this keeps it from carrying over to the encoders of later
        // rows.
        setEncoderLayout(-1, 0);
        ::testing::internal::GetCapturedStdout();
    }

    // Brings the library to a row's starting point, whatever the row before left. Because it
    // releases first, rows can be added, removed or moved without upsetting the others.
    static void enter(State state) {
        // Has to come before the capture below: googletest allows one capture of stdout at a time,
        // and releaseAll() opens and closes its own.
        releaseAll();
        if (state == State::Nothing) return;
        ::testing::internal::CaptureStdout();
        // The order matters. A row of the table shows that initDecoder opens nothing before
        // startDecoder, and another that it needs the pool from initDecoders.
        startDecoder();
        initDecoders(2);
        const std::u16string a = clip(), b = text();
        initDecoder(a.c_str(), 0);
        // Meant to fail: the path leads to plain text, which leaves slot 1 inside the pool but
        // without a video.
        initDecoder(b.c_str(), 1);
        eng_init();
        // The same size as the texture that renderTouches fills and reads back, so a full draw
        // covers all of it.
        eng_setInOutput(64, 32);
        ::testing::internal::GetCapturedStdout();
        // Comes after the capture has ended, for the same reason as the call at the top.
        if (state == State::Cleaned) releaseAll();
    }

    static fs::path dir_;
};

// A static member that is not inline needs this one definition outside the class. It is empty
// until SetUpTestSuite sets it.
fs::path CallOrderTest::dir_;

// What eng_render leaves in an output texture filled with a known value: 1 when it drew
// anything, 0 when every texel kept the fill.
double renderTouches(const uint32_t* names, uint32_t output) {
    // All four bytes are equal, so the value is the same in either byte order and each channel
    // reads 0x5A. Clearing to black, with alpha 0 or 255, therefore counts as a touch.
    const uint32_t fill = 0x5A5A5A5Au;
    std::vector<uint32_t> texels(64 * 32, fill);
    glBindTexture(GL_TEXTURE_2D, output);
    // Gives the texture new contents on every call, so what an earlier row drew cannot pass for a
    // draw of this one.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The names go through unchecked, since the null array is one of the cases; `output` is the
    // texture looked at, whatever the array says.
    eng_render(names, 0, 1.0f);
    // eng_render can leave the engine's framebuffer bound. Binding 0 keeps that from reaching the
    // next row, and it is also why a row that wants the engine's framebuffer bound must call
    // eng_render itself afterwards.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // glGetTexImage reads whichever texture is bound, and eng_render may have bound another, so
    // the output is bound again first.
    glBindTexture(GL_TEXTURE_2D, output);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // One changed texel is enough for 1. The rows ask whether anything was drawn, not whether the
    // picture is right.
    for (uint32_t t : texels)
        if (t != fill) return 1;
    return 0;
}

// A texture of the output's size for the render rows.
struct OutputTexture {
    OutputTexture() {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Null pixels reserve the storage and leave its contents undefined; renderTouches puts in
        // the known fill before it looks.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    // Needs the GL context to be current. The object is a local of the test, so this runs when the
    // test body ends, after its last releaseAll().
    ~OutputTexture() { glDeleteTextures(1, &name); }
    GLuint name = 0;
};

// A project of one fisheye camera, for eng_load.
std::string writeProject(const fs::path& dir) {
    const std::string path = (dir / "one.pto").string();
    FILE* f = std::fopen(path.c_str(), "w");
    // One image line of a PanoTools script: 64 x 48 pixels, lens type 2 (circular fisheye), 200
    // degrees across, with no rotation and no lens correction. A single line means a single
    // camera, which is why rows load it with a count of 1.
    std::fputs("i w64 h48 f2 v200 y0 p0 r0 a0 b0 c0 d0 e0\n", f);
    // Closing flushes the line to disk, which must happen before eng_load opens the path.
    std::fclose(f);
    return path;
}

// A picture in memory of the test's own, filled with mid grey.
struct OwnPicture {
    // Lays the planes out one after another in a single buffer. A format that is none of the three
    // gets plane 0 alone, which lets rows pass a made-up format number.
    OwnPicture(int32_t format, int32_t width, int32_t height) {
        const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        // Two bytes per pixel is more than the one and a half that I420 and NV12 take: 64 x 48
        // gets 6144 bytes and uses 4608. The value 128 is mid grey as luma and neutral as chroma.
        bytes.assign(format == VELLARA_PICTURE_RGBA ? w * h * 4 : w * h * 2, 128);
        pic.format = format;
        pic.width = width;
        pic.height = height;
        // The planes point into `bytes`, so the picture is good only while this object lives and
        // its buffer is not resized.
        pic.planes[0] = bytes.data();
        pic.strides[0] = format == VELLARA_PICTURE_RGBA ? width * 4 : width;
        if (format == VELLARA_PICTURE_I420) {
            pic.planes[1] = bytes.data() + w * h;
            // Each I420 chroma plane holds a quarter of the pixels, given an even width and
            // height. For 64 x 48, U starts at 3072, V at 3840, and the data ends at 4608.
            pic.planes[2] = pic.planes[1] + w * h / 4;
            pic.strides[1] = pic.strides[2] = width / 2;
        } else if (format == VELLARA_PICTURE_NV12) {
            // NV12 has one chroma plane with U and V interleaved, so a row of it is as many bytes
            // wide as a luma row. Plane 2 stays as pic{} left it.
            pic.planes[1] = bytes.data() + w * h;
            pic.strides[1] = width;
        }
    }
    std::vector<uint8_t> bytes;
    // The braces zero the fields the constructor does not set, so `owner` is null: this memory
    // belongs to the test, not to the library.
    VellaraPicture pic{};
};

// cpu_render of the one-camera rig: a camera picture of the given size into a 64 x 32 output.
double cpuRenders(int32_t inWidth = 64, int32_t inHeight = 48, int32_t outFormat = VELLARA_PICTURE_I420,
                  int32_t outWidth = 64) {
    // The input is I420 in every call; the format argument of this function is the output's.
    OwnPicture in(VELLARA_PICTURE_I420, inWidth, inHeight);
    // The height is fixed at 32 to match the cpu_prepare(64, 32, ...) of the rows. Only width and
    // format can be made to disagree with what was prepared.
    OwnPicture out(outFormat, outWidth, 32);
    return double(cpu_render(&in.pic, &out.pic));
}

// Texture names cannot be foreseen, so the name becomes 1 for a texture and 0 for none. The
// texture is deleted as well, since the caller of getRawImageFromVideoAtTime is left holding it.
double deletesTexture(uint32_t name) {
    if (name == 0) return 0;
    GLuint n = name;
    glDeleteTextures(1, &n);
    return 1;
}

// All rows run in one test, so a wrong result is reported and the next row still runs, while a
// crash ends the run at that row.
TEST_F(CallOrderTest, EveryExportOutOfOrderGivesItsDocumentedResult) {
    OutputTexture out;
    // Without a rig, the output is the one entry eng_render is given. With the one-camera project
    // loaded, two entries come before it, as in the row that passes {0, 0, out.name}.
    const uint32_t onlyOutput[1] = {out.name};
    const std::string project = writeProject(dir_);
    uint32_t chroma = 12345;

    // Each row reads: name, starting state, call, expected result. Lambdas with [&] refer to the
    // locals above, which is sound because the table is run before this function returns.
    const Case kCases[] = {
        // ---- library log and sample exports: any time
        {"setLibraryLog out of range, then back", State::Nothing,
         [] { setLibraryLog(99); return double(setLibraryLog(0)); }, 5},
        {"MyFunction before anything", State::Nothing, [] { return double(MyFunction()); }, 0},

        // ---- rig
        {"eng_load before eng_init, null order", State::Nothing,
         [&] { return double(eng_load(project.c_str(), 1, nullptr)); }, 0},
        {"eng_load twice", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); return double(eng_load(project.c_str(), 1, nullptr)); }, 0},
        {"eng_load with a null path", State::Ready, [] { return double(eng_load(nullptr, 1, nullptr)); }, 5},
        {"eng_load with a negative count", State::Ready,
         [&] { return double(eng_load(project.c_str(), -1, nullptr)); }, 2},

        // ---- engine
        {"eng_render before eng_init", State::Nothing, [&] { return renderTouches(onlyOutput, out.name); }, 0},
        {"eng_render after eng_clean", State::Cleaned, [&] { return renderTouches(onlyOutput, out.name); }, 0},
        {"eng_render with a null array", State::Ready, [&] { return renderTouches(nullptr, out.name); }, 0},
        {"eng_render ready draws", State::Ready, [&] { return renderTouches(onlyOutput, out.name); }, 1},
        {"eng_init twice still draws", State::Ready,
         [&] { eng_init(); return renderTouches(onlyOutput, out.name); }, 1},
        {"eng_clean twice", State::Ready,
         [&] { eng_clean(); eng_clean(); return renderTouches(onlyOutput, out.name); }, 0},
        {"eng_clean before eng_init", State::Nothing,
         [&] { eng_clean(); return renderTouches(onlyOutput, out.name); }, 0},
        {"eng_render of a loaded rig before eng_init", State::Nothing,
         [&] { eng_load(project.c_str(), 1, nullptr); const uint32_t names[3] = {0, 0, out.name};
               // Two zeros stand in the camera's places ahead of the output. The rig is loaded but
               // the engine was never initialised, so nothing may be drawn.
               return renderTouches(names, out.name); }, 0},
        {"stitch with a null array", State::Ready, [] { stitch(nullptr); return 0.0; }, 0},
        {"uploadPicture with a null picture", State::Ready,
         [] { uint32_t l = 0, c = 0; return double(uploadPicture(nullptr, &l, &c) + l + c); }, 0},
        {"uploadPicture of an empty picture", State::Ready,
         [] { VellaraPicture pic{}; uint32_t l = 0, c = 0;
              return double(uploadPicture(&pic, &l, &c) + l + c); }, 0},
        {"eng_render after a negative output size", State::Ready,
         [&] { eng_setInOutput(-64, 0); renderTouches(onlyOutput, out.name);
               // The result under the negative size is dropped; that render just has to return.
               // What counts is that a valid size set afterwards makes the engine draw again.
               eng_setInOutput(64, 32); return renderTouches(onlyOutput, out.name); }, 1},

        // ---- decoding before its set-up
        {"closeDecoder without startDecoder, then start", State::Nothing,
         [] { closeDecoder(); closeDecoder(); return double(startDecoder()); }, 0},
        {"startDecoder twice", State::Nothing, [] { startDecoder(); return double(startDecoder()); }, 0},
        {"initDecoder before initDecoders", State::Nothing,
         [] { startDecoder(); const auto p = clip(); initDecoder(p.c_str(), 0); return double(canDecode()); }, 0},
        {"canDecode before initDecoders", State::Nothing, [] { return double(canDecode()); }, 0},
        {"getVideoWidth before initDecoders", State::Nothing, [] { return double(getVideoWidth(0)); }, -1},
        {"getVideoDuration before initDecoders", State::Nothing, [] { return double(getVideoDuration(0)); }, -1},
        {"getSingleFrameDuration before initDecoders", State::Nothing,
         [] { return double(getSingleFrameDuration()); }, -1},
        {"isEndOfStream before initDecoders", State::Nothing, [] { return double(isEndOfStream(0)); }, -1},
        {"getNextFrame before initDecoders", State::Nothing,
         [&] { return double(getNextFrame(0, &chroma, false)); }, 0},
        {"getFrameAt before initDecoders", State::Nothing, [&] { return double(getFrameAt(0, 0.0f, &chroma)); }, 0},
        {"getCurrTime before initDecoders", State::Nothing, [] { return double(getCurrTime(0)); }, -1},
        {"getFirstFrameTime before initDecoders", State::Nothing, [] { return double(getFirstFrameTime(0)); }, -1},
        {"hasAudioFile before initDecoders", State::Nothing, [] { return double(hasAudioFile(0)); }, 0},
        {"seekToTime before initDecoders", State::Nothing,
         [] { seekToTime(0, 0.1f); return double(getCurrTime(0)); }, -1},
        {"draw before initDecoders", State::Nothing, [] { draw(0, 0, 0.0); return 0.0; }, 0},
        {"deleteDecoders before initDecoders", State::Nothing,
         [] { deleteDecoders(); return double(canDecode()); }, 0},
        {"initDecoder before startDecoder opens nothing", State::Nothing,
         [] { initDecoders(1); const auto p = clip(); initDecoder(p.c_str(), 0); return double(canDecode()); }, 0},
        {"getRawImageFromVideoAtTime, null width", State::Ready,
         [] { const auto p = clip(); return deletesTexture(getRawImageFromVideoAtTime(p.c_str(), 0.0f, nullptr)); }, 1},
        {"getRawImageFromVideoAtTime, null path", State::Ready,
         [] { int32_t w = 7; return double(getRawImageFromVideoAtTime(nullptr, 0.0f, &w)); }, 0},

        {"closeDecoder before deleteDecoders: the open slot still reads", State::Ready,
         [&] { closeDecoder(); return double(getNextFrame(0, &chroma, false) != 0); }, 1},

        // ---- decoding after its clean-up
        {"canDecode after deleteDecoders", State::Cleaned, [] { return double(canDecode()); }, 0},
        {"getNextFrame after deleteDecoders", State::Cleaned,
         [&] { return double(getNextFrame(0, &chroma, false)); }, 0},
        {"getVideoFrameRate after deleteDecoders", State::Cleaned, [] { return double(getVideoFrameRate(0)); }, -1},
        {"draw after deleteDecoders", State::Cleaned, [] { draw(1, 2, 0.5); return 0.0; }, 0},

        // ---- decoding twice in a row
        {"initDecoders twice keeps the new count", State::Ready,
         [] { initDecoders(3); initDecoders(1); return double(getVideoWidth(1)); }, -1},
        {"initDecoder twice on one slot", State::Ready,
         [] { const auto p = clip(); initDecoder(p.c_str(), 0); initDecoder(p.c_str(), 0);
              // 64 is the clip's width. The value would be -1 if opening the slot a second time
              // had left it without a video.
              return double(getVideoWidth(0)); }, 64},
        {"deleteDecoders twice", State::Ready,
         [] { deleteDecoders(); deleteDecoders(); return double(getVideoHeight(0)); }, -1},
        {"getNextFrame past the end, then again", State::Ready,
         [&] { for (int k = 0; k < 20 && getNextFrame(0, &chroma, true) != 0; ++k) {}
               // The loop stops at the first 0, and its bound of 20 guards against a reader that
               // never ends. The sum is then 0 for one more read plus 1 for the end of the stream.
               return double(getNextFrame(0, &chroma, true)) + isEndOfStream(0); }, 1},

        // ---- decoding: indices out of range and null pointers
        {"initDecoders with a negative count", State::Ready,
         [] { initDecoders(-4); return double(getVideoWidth(0)); }, -1},
        {"initDecoder at a negative index", State::Ready,
         [] { const auto p = clip(); initDecoder(p.c_str(), -1); return double(getVideoWidth(-1)); }, -1},
        {"initDecoder past the count", State::Ready,
         [] { const auto p = clip(); initDecoder(p.c_str(), 2); return double(getVideoWidth(2)); }, -1},
        {"initDecoder with a null path", State::Ready,
         [] { initDecoder(nullptr, 0); return double(canDecode()); }, 0},
        {"getVideoWidth past the count", State::Ready, [] { return double(getVideoWidth(2)); }, -1},
        {"getVideoHeight at INT32_MIN", State::Ready, [] { return double(getVideoHeight(INT32_MIN)); }, -1},
        {"getVideoDuration past the count", State::Ready, [] { return double(getVideoDuration(99)); }, -1},
        {"getVideoFrameRate at -1", State::Ready, [] { return double(getVideoFrameRate(-1)); }, -1},
        {"isEndOfStream past the count", State::Ready, [] { return double(isEndOfStream(2)); }, -1},
        {"getCurrTime past the count", State::Ready, [] { return double(getCurrTime(2)); }, -1},
        {"getFirstFrameTime past the count", State::Ready, [] { return double(getFirstFrameTime(-1)) + getFirstFrameTime(2); }, -2},
        {"hasAudioFile past the count", State::Ready, [] { return double(hasAudioFile(2)); }, 0},
        {"getFrameAt past the count", State::Ready, [&] { return double(getFrameAt(5, 0.0f, &chroma)); }, 0},
        {"getNextFrame at -1", State::Ready, [&] { return double(getNextFrame(-1, &chroma, false)); }, 0},
        {"seekToTime past the count", State::Ready, [] { seekToTime(7, 0.0f); return double(getCurrTime(0)); }, -1},
        {"getNextFrame, null chroma", State::Ready,
         [] { return double(getNextFrame(0, nullptr, false) != 0) + std::lround(getCurrTime(0) * 30); }, 2},
        {"getFrameAt, null chroma", State::Ready, [] { return double(getFrameAt(0, 0.05f, nullptr) != 0); }, 1},
        {"getFrameAt NaN", State::Ready, [&] { return double(getFrameAt(0, kNaN, &chroma)); }, 0},
        {"a slot whose open failed reads nothing", State::Ready,
         [&] { return double(getNextFrame(1, &chroma, false)) + getFrameAt(1, 0.0f, &chroma); }, 0},
        {"a slot whose open failed has no sound", State::Ready, [] { return double(hasAudioFile(1)); }, 0},
        {"seekToTime on a slot whose open failed", State::Ready,
         [] { seekToTime(1, 0.1f); return double(getCurrTime(1)); }, -1},

        // ---- encoding before its set-up and after its clean-up
        {"encode before initEncoder", State::Ready, [] { return double(encode()); }, 0},
        {"finalizeEncode before initEncoder", State::Ready, [] { return double(finalizeEncode() < 0); }, 1},
        {"deleteEncoder before initEncoder", State::Ready, [] { deleteEncoder(); return double(encode()); }, 0},
        {"initEncoder without a pool", State::Nothing,
         [] { const auto o = output("a.mp4"); return double(initEncoder(o.c_str(), 64, 32, 1, 0, nullptr, 0, false)); }, 1},
        {"initEncoder after deleteDecoders", State::Cleaned,
         [] { const auto o = output("b.mp4"); return double(initEncoder(o.c_str(), 64, 32, 1, 0, nullptr, 0, false)); }, 1},
        {"encode after deleteEncoder", State::Ready,
         [] { const auto o = output("c.mp4"); initEncoder(o.c_str(), 64, 32, 1, 0, nullptr, 0, false);
              deleteEncoder(); return double(encode()); }, 0},
        {"encode after finalizeEncode", State::Ready,
         [] { const auto o = output("d.mp4"); initEncoder(o.c_str(), 64, 32, 1, 0, nullptr, 0, false);
              finalizeEncode(); return double(encode()); }, 0},

        {"encode after deleteDecoders still writes", State::Ready,
         [&] { const auto o = output("l.mp4"); initEncoder(o.c_str(), 64, 32, 1, 0, nullptr, 0, false);
               deleteDecoders(); renderTouches(onlyOutput, out.name);
               // A second render is needed because renderTouches ends by binding framebuffer 0.
               eng_render(onlyOutput, 0, 1.0f);  // leaves the engine's framebuffer bound
               return double(encode()) + (finalizeEncode() == 0); }, 2},

        // ---- encoding twice in a row
        {"finalizeEncode twice gives the first result", State::Ready,
         [] { const auto o = output("e.mp4"); initEncoder(o.c_str(), 64, 32, 1, 0, nullptr, 0, false);
              // The first result is kept in a local so that the two calls run in order. They must
              // agree and also be 0; two equal failures would give 0 for the row.
              const int32_t first = finalizeEncode(); return double(finalizeEncode() == first && first == 0); }, 1},
        {"initEncoder twice: the second writes", State::Ready,
         [] { const auto o = output("f.mp4"); const auto o2 = output("g.mp4");
              initEncoder(o.c_str(), 64, 32, 1, 0, nullptr, 0, false);
              // The first encoder is still open here, so the call has to replace it and begin a
              // new file instead of refusing.
              return double(initEncoder(o2.c_str(), 64, 32, 1, 0, nullptr, 0, false)); }, 0},
        {"deleteEncoder twice", State::Ready,
         [] { const auto o = output("h.mp4"); initEncoder(o.c_str(), 64, 32, 1, 0, nullptr, 0, false);
              deleteEncoder(); deleteEncoder(); return double(finalizeEncode() < 0); }, 1},

        // ---- encoding: values out of range and null pointers
        {"encodersAvailable for a value that is no codec", State::Nothing, [] { return double(encodersAvailable(3)); }, 0},
        {"encodersAvailable at -1", State::Nothing, [] { return double(encodersAvailable(-1)); }, 0},
        {"getGPU, null length", State::Nothing, [] { return double(getGPU(nullptr) != nullptr); }, 1},
        {"setEncoderLayout out of range", State::Nothing, [] { return double(setEncoderLayout(5, 0)); }, 0},
        {"initEncoder with a null output path", State::Ready,
         [] { return double(initEncoder(nullptr, 64, 32, 1, 0, nullptr, 0, false)); }, 1},
        {"initEncoder with a codec that is none", State::Ready,
         [] { const auto o = output("i.mp4"); return double(initEncoder(o.c_str(), 64, 32, 1, 7, nullptr, 0, false)); }, 1},
        {"initEncoder with an odd size", State::Ready,
         [] { const auto o = output("j.mp4"); return double(initEncoder(o.c_str(), 63, 32, 1, 0, nullptr, 0, false)); }, 1},
        {"initEncoder with a sound source that is no video", State::Ready,
         [] { const auto o = output("k.mp4"); const auto t = text();
              // Expects 0, where refused set-ups in this table give 1: a sound source that cannot
              // be read does not stop the encoder from starting.
              return double(initEncoder(o.c_str(), 64, 32, 1, 0, t.c_str(), 0, false)); }, 0},

        // ---- frame readers (no GL)
        {"openFrameReader before initFrameReaders", State::Nothing,
         [] { startDecoder(); const auto p = clip(); return double(openFrameReader(p.c_str(), 0)); }, -1},
        {"readPicture before initFrameReaders", State::Nothing,
         [] { VellaraPicture pic{}; return double(readPicture(0, &pic)); }, -1},
        {"getFrameReaderInfo before initFrameReaders", State::Nothing,
         [] { VellaraVideoInfo info{}; return double(getFrameReaderInfo(0, &info)); }, 0},
        {"seekFrameReader before initFrameReaders", State::Nothing, [] { return double(seekFrameReader(0, 0.0)); }, -1},
        {"openFrameReader before startDecoder opens nothing", State::Nothing,
         [] { initFrameReaders(1); const auto p = clip();
              // Rows keep two kinds of failure apart. -1 is the answer for an index outside the
              // slots; any other negative value means that the slot is there but has no open
              // reader, as here, where slot 0 exists and the open failed.
              const int32_t r = openFrameReader(p.c_str(), 0); return double(r < 0 && r != -1); }, 1},
        {"readPicture on a slot never opened", State::Ready,
         [] { initFrameReaders(2); VellaraPicture pic{}; const int32_t r = readPicture(1, &pic);
              return double(r < 0 && r != -1 && pic.owner == nullptr); }, 1},
        {"seekFrameReader on a slot never opened", State::Ready,
         [] { initFrameReaders(2); const int32_t r = seekFrameReader(1, 0.0); return double(r < 0 && r != -1); }, 1},
        {"openFrameReader past the slots", State::Ready,
         [] { initFrameReaders(1); const auto p = clip(); return double(openFrameReader(p.c_str(), 1)); }, -1},
        {"initFrameReaders with a negative count", State::Ready,
         [] { initFrameReaders(-2); const auto p = clip(); return double(openFrameReader(p.c_str(), 0)); }, -1},
        {"openFrameReader with a null path leaves the slot empty", State::Ready,
         [] { initFrameReaders(1); const int32_t r = openFrameReader(nullptr, 0); VellaraVideoInfo info{};
              // Adds 1 for the right kind of failure and 0 from getFrameReaderInfo, which would
              // give more if the slot held a reader after all.
              return double(r < 0 && r != -1) + getFrameReaderInfo(0, &info); }, 1},
        {"openFrameReader on a file that is no video", State::Ready,
         [] { initFrameReaders(1); const auto t = text(); const int32_t r = openFrameReader(t.c_str(), 0);
              return double(r < 0 && r != -1); }, 1},
        {"openFrameReader twice on one slot", State::Ready,
         [] { initFrameReaders(1); const auto p = clip(); openFrameReader(p.c_str(), 0);
              return double(openFrameReader(p.c_str(), 0)); }, 0},
        {"getFrameReaderInfo with a null info", State::Ready,
         [] { initFrameReaders(1); const auto p = clip(); openFrameReader(p.c_str(), 0);
              return double(getFrameReaderInfo(0, nullptr)); }, 0},
        {"readPicture with a null picture", State::Ready,
         [] { initFrameReaders(1); const auto p = clip(); openFrameReader(p.c_str(), 0);
              const int32_t r = readPicture(0, nullptr); return double(r < 0 && r != -1); }, 1},
        {"readPicture past the end, again", State::Ready,
         [] { initFrameReaders(1); const auto p = clip(); openFrameReader(p.c_str(), 0);
              VellaraPicture pic{};
              // Each picture is released before the next read reuses `pic`, so no picture loses
              // its only handle. The clip's six frames end the loop well before 20.
              for (int k = 0; k < 20 && readPicture(0, &pic) == 1; ++k) releasePicture(&pic);
              return double(readPicture(0, &pic)) + readPicture(0, &pic); }, 0},
        {"seekFrameReader NaN counts as the start", State::Ready,
         [] { initFrameReaders(1); const auto p = clip(); openFrameReader(p.c_str(), 0);
              VellaraPicture pic{};
              const int32_t r = seekFrameReader(0, std::nan(""));
              const int32_t got = readPicture(0, &pic);
              // The time is copied out before the release, which empties the picture. The row then
              // adds 0 for the seek, 1 for a picture read and 0 for its time, so the picture must
              // be the one at time 0.
              const double t = pic.time;
              releasePicture(&pic);
              return double(r) + got + t; }, 1},
        {"releasePicture null, empty and twice", State::Ready,
         [] { releasePicture(nullptr); VellaraPicture empty{}; releasePicture(&empty);
              initFrameReaders(1); const auto p = clip(); openFrameReader(p.c_str(), 0);
              VellaraPicture pic{}; readPicture(0, &pic);
              // The first release clears `owner` and the planes, so the second finds an empty
              // picture and has nothing to give back.
              releasePicture(&pic); releasePicture(&pic);
              return double(pic.owner == nullptr && pic.planes[0] == nullptr); }, 1},
        {"a picture outlives deleteFrameReaders", State::Ready,
         [] { initFrameReaders(1); const auto p = clip(); openFrameReader(p.c_str(), 0);
              VellaraPicture pic{}; readPicture(0, &pic);
              const uint8_t first = pic.planes[0][0];
              deleteFrameReaders(); deleteFrameReaders();
              // Reads the pixel again after the readers are gone, so the picture must keep its
              // memory alive by itself until it is released.
              const bool same = pic.planes[0][0] == first;
              releasePicture(&pic);
              // Adds 1 for the unchanged pixel and -1 from a read without slots, which makes the
              // expected 0.
              return double(same) + readPicture(0, &pic); }, 0},
        {"setFrameReaderThreads negative", State::Ready,
         [] { setFrameReaderThreads(-3); initFrameReaders(1); const auto p = clip();
              return double(openFrameReader(p.c_str(), 0)); }, 0},

        // ---- CPU renderer
        {"cpu_prepare before eng_load", State::Nothing, [] { return double(cpu_prepare(64, 32, 0, 1.0f)); }, 1},
        {"cpu_prepare after eng_clean", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); eng_clean(); return double(cpu_prepare(64, 32, 0, 1.0f)); }, 1},
        {"cpu_prepare without GL set-up, then a frame", State::Nothing,
         [&] { eng_load(project.c_str(), 1, nullptr); return double(cpu_prepare(64, 32, 0, 1.0f)) + cpuRenders(); }, 1},
        {"cpu_prepare twice, then a frame", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); cpu_prepare(32, 16, 0, 1.0f);
               // The render goes into a 64 x 32 output, so it draws only if this second prepare
               // replaced the 32 x 16 one.
               return double(cpu_prepare(64, 32, 0, -1.0f)) + cpuRenders(); }, 1},
        {"cpu_prepare with sizes outside 2..16384 leaves no maps", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); cpu_prepare(64, 32, 0, 1.0f);
               // A valid prepare has gone before, so the row also shows that a refused size drops
               // the maps already there: the last render has to add 0. The values 1 and 16385 lie
               // just outside the accepted range.
               return double(cpu_prepare(1, 32, 0, 1.0f)) + cpu_prepare(64, 0, 0, 1.0f) +
                      cpu_prepare(-64, 32, 0, 1.0f) + cpu_prepare(16385, 32, 0, 1.0f) +
                      cpu_prepare(64, INT32_MIN, 0, 1.0f) + cpuRenders(); }, 10},
        {"cpu_render before cpu_prepare", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); return cpuRenders(); }, 0},
        {"cpu_render after cpu_clean, and cpu_clean twice", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); cpu_prepare(64, 32, 0, 1.0f); cpu_clean(); cpu_clean();
               return cpuRenders(); }, 0},
        {"cpu_clean before anything", State::Nothing, [] { cpu_clean(); return cpuRenders(); }, 0},
        {"cpu_render with null pointers", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); cpu_prepare(64, 32, 0, 1.0f);
               OwnPicture in(VELLARA_PICTURE_I420, 64, 48), out(VELLARA_PICTURE_I420, 64, 32);
               double r = cpu_render(nullptr, &out.pic) + cpu_render(&in.pic, nullptr);
               // Takes away the last plane only, so a check that stops at the first plane would
               // not be enough.
               in.pic.planes[2] = nullptr;
               r += cpu_render(&in.pic, &out.pic);
               // Makes the input complete again by using U's memory for V, so that the last call
               // can be refused for the output's null plane and nothing else.
               in.pic.planes[2] = in.pic.planes[1];
               out.pic.planes[0] = nullptr;
               return r + cpu_render(&in.pic, &out.pic); }, 0},
        {"cpu_render into an output of another size or format", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); cpu_prepare(64, 32, 0, 1.0f);
               // Each output departs from the prepared one in a single way: half the width, then
               // NV12, then a number that is no format. All must be refused, for a sum of 0.
               return cpuRenders(64, 48, VELLARA_PICTURE_I420, 32) + cpuRenders(64, 48, VELLARA_PICTURE_NV12) +
                      cpuRenders(64, 48, 7); }, 0},
        {"cpu_render of an input below 8 x 8 or of no format", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); cpu_prepare(64, 32, 0, 1.0f);
               OwnPicture odd(VELLARA_PICTURE_I420, 64, 48), out(VELLARA_PICTURE_I420, 64, 32);
               // Changed after the planes were laid out as I420, so pointers and strides are good
               // and the format number is the one thing wrong.
               odd.pic.format = 9;
               return cpuRenders(4, 4) + cpu_render(&odd.pic, &out.pic); }, 0},
        {"cpu_render of an input of another size makes its maps again", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); cpu_prepare(64, 32, 0, 1.0f);
               // The first input is twice the project's size and the second is back to 64 x 48,
               // each needing its own maps. RGBA is the format of the second output. Both draw, 1
               // + 1 = 2.
               return cpuRenders(128, 96) + cpuRenders(64, 48, VELLARA_PICTURE_RGBA); }, 2},
        {"cpu_setThreads negative and cpu_setFilter out of range still draw", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr); cpu_setThreads(-5); cpu_setFilter(99); cpu_setFilter(-1);
               // 0 from the prepare plus 1 from the render: odd settings must neither make the
               // prepare fail nor stop the drawing.
               return double(cpu_prepare(64, 32, 0, 1.0f)) + cpuRenders(); }, 1},
        {"cpu_setFilter bicubic twice, before eng_load", State::Nothing,
         [&] { cpu_setFilter(1); cpu_setFilter(1); cpu_setThreads(1); eng_load(project.c_str(), 1, nullptr);
               return double(cpu_prepare(64, 32, 0, 1.0f)) + cpuRenders(); }, 1},
        {"cpu_prepare with a layout out of range places no camera but draws", State::Ready,
         [&] { eng_load(project.c_str(), 1, nullptr);
               // The three prepares must each succeed with 0, even at INT32_MAX, and the render
               // after them adds the 1.
               return double(cpu_prepare(64, 32, 5, 1.0f)) + cpu_prepare(64, 32, -1, 1.0f) +
                      cpu_prepare(64, 32, INT32_MAX, 1.0f) + cpuRenders(); }, 1},

        // ---- encoder pictures
        {"acquireEncoderPicture without an encoder", State::Ready,
         [] { VellaraPicture pic{}; return double(acquireEncoderPicture(&pic)) + (pic.owner != nullptr); }, 0},
        {"acquireEncoderPicture with a null picture", State::Ready,
         [] { const auto o = output("m.mp4"); initEncoderAtRate(o.c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0, false);
              return double(acquireEncoderPicture(nullptr)); }, 0},
        {"encodePicture without an encoder, and null", State::Ready,
         [] { VellaraPicture pic{}; return double(encodePicture(&pic)) + encodePicture(nullptr); }, 0},
        {"initEncoderAtRate with a rate of 0 or below", State::Ready,
         [] { const auto o = output("n.mp4");
              // 30 and 1 in the other rows are the rate's numerator and denominator. Here one is 0
              // and then the other is negative, and each refusal adds 1.
              return double(initEncoderAtRate(o.c_str(), 64, 32, 0, 1, 1, 0, nullptr, 0, false)) +
                     initEncoderAtRate(o.c_str(), 64, 32, 30, -1, 1, 0, nullptr, 0, false); }, 2},
        {"initEncoderAtRate needs no decoder slot", State::Nothing,
         [] { startDecoder(); setEncoderThreads(-1); const auto o = output("o.mp4");
              // Only startDecoder has run, with no pool and no GL engine, so the whole path of
              // lend, encode and finish must work without them.
              const int32_t r = initEncoderAtRate(o.c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0, false);
              VellaraPicture pic{};
              const int32_t lent = acquireEncoderPicture(&pic);
              const int32_t wrote = encodePicture(&pic);
              // The sum is 0 for the set-up, 1 for the picture lent, 1 for the picture written and
              // 1 for a clean finish, 3 in all.
              return double(r) + lent + wrote + (finalizeEncode() == 0); }, 3},
        {"acquireEncoderPicture after finalizeEncode", State::Ready,
         [] { const auto o = output("p.mp4"); initEncoderAtRate(o.c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0, false);
              finalizeEncode(); VellaraPicture pic{}; return double(acquireEncoderPicture(&pic)); }, 0},
        {"encodePicture twice on one lent picture", State::Ready,
         [] { const auto o = output("q.mp4"); initEncoderAtRate(o.c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0, false);
              VellaraPicture pic{}; acquireEncoderPicture(&pic);
              const int32_t first = encodePicture(&pic);
              // The picture counts once: 1 for the first encode, 0 for the second and 1 for the
              // file finishing well give 2.
              return double(first) + encodePicture(&pic) + (finalizeEncode() == 0); }, 2},
        {"encodePicture of another size", State::Ready,
         [] { const auto o = output("r.mp4"); initEncoderAtRate(o.c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0, false);
              std::vector<uint8_t> bytes(32 * 16 * 2);
              VellaraPicture pic{};
              pic.format = VELLARA_PICTURE_I420;
              pic.width = 32;
              pic.height = 16;
              // Offsets for 32 x 16 in I420: luma takes 512 bytes and each chroma plane 128, so V
              // starts at 640 and the data ends at 768 of the 1024. The picture is well formed,
              // and its size is the only thing the 64 x 32 encoder can object to.
              pic.planes[0] = bytes.data(); pic.planes[1] = bytes.data() + 512; pic.planes[2] = bytes.data() + 640;
              pic.strides[0] = 32; pic.strides[1] = pic.strides[2] = 16;
              return double(encodePicture(&pic)); }, 0},
        {"a lent picture outlives deleteEncoder", State::Ready,
         [] { const auto o = output("s.mp4"); initEncoderAtRate(o.c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0, false);
              VellaraPicture pic{}; acquireEncoderPicture(&pic);
              deleteEncoder();
              pic.planes[0][0] = 7;  // still the caller's to write until released
              // Read before the release, because releasing clears `owner`. The row adds 1 for this
              // and 0 for encoding an emptied picture with no encoder.
              const bool held = pic.owner != nullptr;
              releasePicture(&pic);
              return double(held) + encodePicture(&pic); }, 1},

        // ---- sound synchronisation
        {"processAudios without a syncer", State::Nothing, [] { return double(processAudios(1.0f)); }, 103},
        {"processAudios before startDecoder: every input silent", State::Nothing,
         [] { const auto p = clip(); const char16_t* one[1] = {p.c_str()};
              // The list is accepted, since without one the result would be 103 as in the row
              // above; -1 comes from finding no sound in it.
              kynAudioSync(one, 1); return double(processAudios(1.0f)); }, -1},
        {"getAudioShiftAt without a syncer", State::Nothing, [] { return double(getAudioShiftAt(0)); }, 0},
        {"deleteSyncer without a syncer", State::Nothing,
         [] { deleteSyncer(); deleteSyncer(); return double(processAudios(1.0f)); }, 103},
        {"kynAudioSync with a null list", State::Ready,
         [] { kynAudioSync(nullptr, 2); return double(processAudios(1.0f)); }, 103},
        {"kynAudioSync with no inputs", State::Ready,
         [] { kynAudioSync(nullptr, 0); return double(processAudios(1.0f)); }, 103},
        {"kynAudioSync with a null entry", State::Ready,
         [] { const auto p = clip(); const char16_t* paths[2] = {p.c_str(), nullptr};
              // One null entry does not make the list count as absent, which would give 103; the
              // failure shows up when the sound is processed.
              kynAudioSync(paths, 2); return double(processAudios(1.0f)); }, -1},
        {"kynAudioSync twice keeps the first list", State::Ready,
         [] { const auto p = clip(); const char16_t* one[1] = {p.c_str()};
              // The second call has a null list, which by itself leads to 103 as shown above.
              // Getting 0 means that the first list is still the one in use.
              kynAudioSync(one, 1); kynAudioSync(nullptr, 2); return double(processAudios(1.0f)); }, 0},
        {"getAudioShiftAt before processAudios", State::Ready,
         [] { const auto p = clip(); const char16_t* one[1] = {p.c_str()};
              kynAudioSync(one, 1); return double(getAudioShiftAt(0)); }, 0},
        {"getAudioShiftAt outside the list", State::Ready,
         [] { const auto p = clip(); const char16_t* one[1] = {p.c_str()};
              kynAudioSync(one, 1); processAudios(1.0f);
              // With one input, 0 is the only valid index. The three others lie just below, just
              // above and far beyond it, and each must report no shift.
              return double(getAudioShiftAt(-1)) + getAudioShiftAt(1) + getAudioShiftAt(INT32_MAX); }, 0},
        {"processAudios with NaN seconds", State::Ready,
         [] { const auto p = clip(); const char16_t* one[1] = {p.c_str()};
              kynAudioSync(one, 1); return double(processAudios(kNaN)); }, -1},
        {"processAudios twice", State::Ready,
         [] { const auto p = clip(); const char16_t* one[1] = {p.c_str()};
              // The first result is dropped. The second must be 0 again, so processing must not
              // use up the list.
              kynAudioSync(one, 1); processAudios(1.0f); return double(processAudios(1.0f)); }, 0},
        {"processAudios after deleteSyncer", State::Ready,
         [] { const auto p = clip(); const char16_t* one[1] = {p.c_str()};
              kynAudioSync(one, 1); deleteSyncer(); return double(processAudios(1.0f)); }, 103},
    };
    for (const Case& c : kCases) {
        // Adds the row's name to any failure below. All rows share the same EXPECT_EQ, so the line
        // number alone would not tell which one failed.
        SCOPED_TRACE(c.name);
        // Stays outside the capture below, because enter() makes captures of its own.
        enter(c.state);
        ::testing::internal::CaptureStdout();
        // Runs with stdout captured to keep the library's messages out of the test's output. The
        // capture ends before the check, so a failure message is still printed.
        const double got = c.call();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.expected);
    }
    // The last row's leftovers go while the output texture and the files still exist: the texture
    // is deleted when this function returns, the directory after the suite.
    releaseAll();
}

}  // namespace

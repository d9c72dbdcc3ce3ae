// Sessions by handle: two rigs stitched at once on two threads, each in a session of its own,
// give the same frames as each stitched alone; the default session is not touched; handles
// that are not sessions are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/media_probe.h"
#include "tests/render/cpu_frames.h"

namespace vellara::testing {
namespace {

// One rig and what a stitch of it writes.
struct RigCase {
    synth::FisheyeRig rig;
    int width = 0, height = 0;
    std::string project;
    std::vector<CameraPicture> frames;
};

// Spreads the cameras evenly over the circle: 3 cameras from 17 degrees stand at 17, 137 and 257.
// The process id in the project's name keeps test processes running side by side from overwriting
// each other's file.
RigCase rigCase(int cameras, int size, double firstYaw, int width, int height, const std::string& name) {
    RigCase c;
    c.rig.cameras = cameras;
    c.rig.size = size;
    c.rig.supersample = 1;
    for (int i = 0; i < cameras; ++i) c.rig.yaw.push_back(firstYaw + 360.0 * i / cameras);
    c.width = width;
    c.height = height;
    c.project = writeRigProject(c.rig, name + "_" + std::to_string(::getpid()) + ".pto");
    c.frames = sceneFrames(c.rig);
    return c;
}

// Every stitched frame's bytes, frame k drawn with gains that change from frame to frame (so
// that a session that read another's gains would differ), each frame also encoded into
// `output` through the session's own encoder.
std::vector<std::vector<uint8_t>> stitch(VellaraSession* s, RigCase& c, int frames, const std::string& output) {
    std::vector<std::vector<uint8_t>> drawn;
    // Results 0 and 1 both count as loaded; only higher values stop the stitch.
    if (session_load(s, c.project.c_str(), c.rig.cameras, nullptr) > 1) return drawn;
    session_cpu_setThreads(s, 2);
    if (session_cpu_prepare(s, c.width, c.height, 0, 1.0f) != 0) return drawn;
    // Widens char by char, which gives the right path only while it is plain ASCII.
    const std::u16string out(output.begin(), output.end());
    if (session_setEncoderSettings(s, 0, 0, 1, 1, "two sessions") != 1 ||
        session_initEncoderAtRate(s, out.c_str(), c.width, c.height, 30, 1, 1, 0, nullptr, 0, false) != 0)
        return drawn;
    std::vector<VellaraPicture> inputs;
    for (CameraPicture& f : c.frames) inputs.push_back(f.picture());
    for (int k = 0; k < frames; ++k) {
        std::vector<float> gains;
        // Three gains per camera, from 0.90 to 1.08. Camera 0 gets 0.90, 0.92, 0.94 in frame 0 and
        // 0.92, 0.94, 0.96 in frame 1; the pattern repeats every 10 frames.
        for (int i = 0; i < c.rig.cameras; ++i)
            for (int ch = 0; ch < 3; ++ch) gains.push_back(0.9f + 0.02f * float((k + i + ch) % 10));
        if (session_setGains(s, gains.data(), static_cast<int32_t>(gains.size())) != 1) return {};
        VellaraPicture picture{};
        // The encoder supplies the picture that the renderer draws into. Its bytes are copied
        // before session_encodePicture takes it back, so the comparison sees the drawn pixels, not
        // the encoded ones.
        if (session_acquireEncoderPicture(s, &picture) != 1) return {};
        if (session_cpu_render(s, inputs.data(), &picture) != 1) return {};
        std::vector<uint8_t> bytes;
        for (int p = 0; p < 3; ++p) {
            // Planes 1 and 2 have half the width and height. Rows are copied by width, not by
            // stride, so padding never enters the comparison: a 640 x 320 frame gives 204800 + 2 *
            // 51200 = 307200 bytes.
            const int w = p ? c.width / 2 : c.width, h = p ? c.height / 2 : c.height;
            for (int y = 0; y < h; ++y)
                bytes.insert(bytes.end(), picture.planes[p] + y * picture.strides[p],
                             picture.planes[p] + y * picture.strides[p] + w);
        }
        drawn.push_back(std::move(bytes));
        if (session_encodePicture(s, &picture) != 1) return {};
    }
    if (session_finalizeEncode(s) != 0) return {};
    session_cpu_clean(s);
    return drawn;
}

int framesIn(const std::string& path) {
    int frames = 0;
    const auto status = synth::decodeVideo(path, false, [&](const synth::DecodedPicture&) { ++frames; });
    // A failed decode gives -1, which no real count can equal, even if some frames had been
    // counted before the error.
    return status.ok() ? frames : -1;
}

class TwoSessions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(startDecoder(), 0); }
    // gtest calls this even after a fatal failure in the test body.
    void TearDown() override { closeDecoder(); }
};

TEST_F(TwoSessions, TwoRigsAtOnceOnTwoThreadsDrawWhatEachDrawsAlone) {
    constexpr int kFrames = 30;
    RigCase a = rigCase(4, 192, 0.0, 640, 320, "session_a");
    RigCase b = rigCase(3, 160, 17.0, 512, 256, "session_b");
    const std::string dir = ::testing::TempDir();
    const std::string tag = std::to_string(::getpid());

    std::vector<std::vector<uint8_t>> aloneA, aloneB;
    {
        VellaraSession* s = createSession();
        ASSERT_NE(s, nullptr);
        aloneA = stitch(s, a, kFrames, dir + "alone_a_" + tag + ".mp4");
        EXPECT_EQ(destroySession(s), 1);
        s = createSession();
        aloneB = stitch(s, b, kFrames, dir + "alone_b_" + tag + ".mp4");
        EXPECT_EQ(destroySession(s), 1);
    }
    // These checks must come first: a failed stitch returns an empty list, two empty lists would
    // pass as equal further down, and the next check indexes frames 0 and 1.
    ASSERT_EQ(aloneA.size(), size_t(kFrames));
    ASSERT_EQ(aloneB.size(), size_t(kFrames));
    EXPECT_NE(aloneA[0], aloneA[1]) << "the gains change the frames";

    // Both sessions exist before either thread starts, so their lifetimes overlap for the whole of
    // both stitches.
    VellaraSession* first = createSession();
    VellaraSession* second = createSession();
    ASSERT_NE(first, second);
    std::vector<std::vector<uint8_t>> atOnceA, atOnceB;
    // Each thread has its own session, rig case, result list and output file, so the test itself
    // needs no lock. The results are read only after both joins.
    std::thread ta([&] { atOnceA = stitch(first, a, kFrames, dir + "at_once_a_" + tag + ".mp4"); });
    std::thread tb([&] { atOnceB = stitch(second, b, kFrames, dir + "at_once_b_" + tag + ".mp4"); });
    ta.join();
    tb.join();
    EXPECT_EQ(destroySession(first), 1);
    EXPECT_EQ(destroySession(second), 1);
    // The match is exact to the byte, with no tolerance, so the drawing must not depend on how the
    // threads happen to be scheduled.
    EXPECT_TRUE(atOnceA == aloneA) << "rig A drawn beside rig B differs from rig A alone";
    EXPECT_TRUE(atOnceB == aloneB) << "rig B drawn beside rig A differs from rig B alone";
    EXPECT_EQ(framesIn(dir + "at_once_a_" + tag + ".mp4"), kFrames);
    EXPECT_EQ(framesIn(dir + "at_once_b_" + tag + ".mp4"), kFrames);

    // The default session kept nothing of theirs: it has no rig to draw.
    EXPECT_EQ(cpu_prepare(640, 320, 0, 1.0f), 1);
}

TEST_F(TwoSessions, AHandleThatIsNoSessionIsRefused) {
    // The pointer is kept only as a value after the destroy. No session is created later in this
    // test, since a new one could receive the same address and turn the old handle into a valid
    // one.
    VellaraSession* gone = createSession();
    ASSERT_EQ(destroySession(gone), 1);
    // The address of a live integer stands for a pointer that is neither null nor ever came from
    // createSession.
    int32_t notASession = 0;
    for (VellaraSession* bad : {gone, static_cast<VellaraSession*>(nullptr),
                                reinterpret_cast<VellaraSession*>(&notASession)}) {
        SCOPED_TRACE(bad == gone ? "destroyed" : bad ? "foreign" : "null");
        VellaraPicture picture{};
        // Three gains fit one camera, as in stitch, so the handle is what gets the call refused.
        float gains[3] = {1, 1, 1};
        // Refusal has no common code: depending on the call it is 0, 1, 2, 103 or a negative
        // number, so each result is checked against its own function's convention.
        EXPECT_EQ(destroySession(bad), 0);
        EXPECT_EQ(session_load(bad, "/no/such.pto", 1, nullptr), 2);
        EXPECT_EQ(session_cpu_prepare(bad, 64, 32, 0, 1.0f), 1);
        EXPECT_EQ(session_cpu_render(bad, nullptr, &picture), 0);
        EXPECT_EQ(session_setGains(bad, gains, 3), 0);
        EXPECT_EQ(session_setMarks(bad, 1, 1), 0);
        EXPECT_EQ(session_initFrameReaders(bad, 1), 0);
        EXPECT_LT(session_readPicture(bad, 0, &picture), 0);
        EXPECT_EQ(session_acquireEncoderPicture(bad, &picture), 0);
        EXPECT_LT(session_finalizeEncode(bad), 0);
        EXPECT_EQ(session_processAudios(bad, 1.0f), 103);
        EXPECT_EQ(session_getAudioShiftAt(bad, 0), 0.0f);
    }
}

}  // namespace
}  // namespace vellara::testing

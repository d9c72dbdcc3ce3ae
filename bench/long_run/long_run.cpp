// The long run: many frames of a small synthetic rig through decoding, rendering and encoding
// by the library's exports, on the GL road or the CPU road, watching that resident memory stays
// flat after a warm-up and that no GL name and no libav object of the library is left over.
// Resident memory is judged after malloc_trim: every new encoder's threads leave freed memory
// in glibc's per-thread arenas, which the allocator keeps (the heap in use stays flat while the
// untrimmed curve steps up at encoder changes); the untrimmed curve is printed beside it.
//
//   long_run gl|cpu [--frames N] [--sample-every N] [--warm-up N] [--bound-mib X]
//                   [--encoder-every N] [--input-seconds S] [--dir DIR]
//
// The inputs (four 160 x 160 fisheye cameras) are read again from their start whenever they run
// out; a new encoder writes every --encoder-every frames into a scratch folder under DIR (the
// system's temporary folder by default), which is removed at the end. Exit 0 when every check
// holds, 1 when one fails, 2 for a wrong command line.
#include <GL/glew.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "bench/long_run/av_object_count.h"
#include "bench/long_run/gl_name_count.h"
#include "bench/long_run/long_run_checks.h"
#include "host/headless_gl.h"
#include "synth/fisheye_rig.h"

namespace {

using namespace vellara::bench;
namespace fs = std::filesystem;
namespace synth = vellara::synth;

// gcc says so by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define VELLARA_LONG_RUN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLARA_LONG_RUN_ASAN 1
#endif
#endif
#ifdef VELLARA_LONG_RUN_ASAN
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int kCameras = 4;
constexpr int kCameraSize = 160;
constexpr int kOutputWidth = 320;
constexpr int kOutputHeight = 160;
constexpr int kEncoderThreads = 2;

struct Options {
    std::string mode;
    int64_t frames = 10000;
    int64_t sampleEvery = 500;
    // The second encoder still takes up to 2 MiB from the allocator that the first did not
    // leave behind; from the third on they reuse what their forerunners gave back.
    int64_t warmUp = 2000;
    double boundMiB = 2.0;
    int64_t encoderEvery = 1000;
    double inputSeconds = 10.0;
    std::string dir;
};

bool parse(int argc, char** argv, Options& o) {
    if (argc < 2) return false;
    o.mode = argv[1];
    if (o.mode != "gl" && o.mode != "cpu") return false;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--frames") o.frames = std::atoll(value);
        else if (key == "--sample-every") o.sampleEvery = std::atoll(value);
        else if (key == "--warm-up") o.warmUp = std::atoll(value);
        else if (key == "--bound-mib") o.boundMiB = std::atof(value);
        else if (key == "--encoder-every") o.encoderEvery = std::atoll(value);
        else if (key == "--input-seconds") o.inputSeconds = std::atof(value);
        else if (key == "--dir") o.dir = value;
        else return false;
    }
    if (argc % 2 != 0) return false;  // an option without its value
    return o.frames > 0 && o.sampleEvery > 0 && o.warmUp >= 0 && o.warmUp < o.frames &&
           o.encoderEvery > 0 && o.boundMiB > 0 && o.inputSeconds > 0;
}

std::u16string utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int64_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Bytes the allocator has handed out and not had back: when the resident set steps up while
// this stays, the allocator kept freed memory, and nothing is held.
int64_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd);
}

// The scratch folder and everything in it, gone when the run ends however it ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& under) {
        std::string pattern = (under.empty() ? fs::temp_directory_path().string() : under) +
                              "/vellara_long_run.XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What a run of one road leaves for the verdict.
struct Run {
    std::vector<RssSample> curve;       // resident set after malloc_trim
    std::vector<RssSample> untrimmed;   // the resident set as found, at the same samples
    std::vector<int64_t> glNamesAt;     // per sample (GL road only)
    std::vector<int64_t> avObjectsAt;   // per sample
    std::vector<int64_t> heapAt;        // per sample
    GlNameCount glBefore, glAfter;
    // A program still in use when it is deleted lives on, with its shaders, until the context
    // stops using it: the count again once the host has made no program current.
    GlNameCount glAfterUnbind;
    int64_t programInUse = 0;
    AvObjectCount avBefore, avAfter;
    int64_t framesDrawn = 0, framesWritten = 0, rewinds = 0, encoders = 0;
    std::string failure;  // the first thing that went wrong, empty when none did
};

// The steps one road takes; the frame loop and the sampling are shared.
class Road {
public:
    virtual ~Road() = default;
    virtual std::string setUp(const synth::RigFiles& files) = 0;
    virtual std::string startEncoder(const std::u16string& path) = 0;
    virtual std::string frame(Run& run) = 0;
    virtual void tearDown() = 0;
    virtual bool countsGlNames() const = 0;
};

// Decoder pool, eng_render and encode, in the headless context.
class GlRoad : public Road {
public:
    std::string setUp(const synth::RigFiles& files) override {
        if (startDecoder() < 0) return "startDecoder failed";
        initDecoders(kCameras);
        for (int i = 0; i < kCameras; ++i) {
            initDecoder(utf16(files.videos[i]).c_str(), i);
            if (getVideoWidth(i) != kCameraSize) return "cannot open " + files.videos[i];
        }
        eng_init();
        eng_setInOutput(kOutputWidth, kOutputHeight);
        glGenTextures(1, &output_);
        glBindTexture(GL_TEXTURE_2D, output_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kOutputWidth, kOutputHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<int32_t> order(kCameras);
        const int32_t load = eng_load(files.project.c_str(), kCameras, order.data());
        if (load != 0 && load != 1) return "eng_load gave " + std::to_string(load);
        textures_.assign(2 * kCameras + 1, 0);
        textures_[2 * kCameras] = output_;
        return {};
    }
    std::string startEncoder(const std::u16string& path) override {
        if (initEncoder(path.c_str(), kOutputWidth, kOutputHeight, 1, 0, nullptr, 0, false) != 0)
            return "initEncoder failed";
        return {};
    }
    std::string frame(Run& run) override {
        for (int i = 0; i < kCameras; ++i) {
            uint32_t chroma = 0;
            uint32_t luma = getNextFrame(i, &chroma, false);
            // The read that runs into the end gives the last frame again, timed -1.
            if (luma == 0 || getCurrTime(i) == -1.0f) {
                luma = getFrameAt(i, 0.0f, &chroma);
                ++run.rewinds;
                if (luma == 0) return "input " + std::to_string(i) + " does not start again";
            }
            textures_[i] = luma;
            textures_[kCameras + i] = chroma;
        }
        eng_render(textures_.data(), 0, 1.0f);
        ++run.framesDrawn;
        run.framesWritten += encode() == 1 ? 1 : 0;
        return {};
    }
    void tearDown() override {
        eng_clean();
        glDeleteTextures(1, &output_);
        deleteDecoders();
        closeDecoder();
    }
    bool countsGlNames() const override { return true; }

private:
    GLuint output_ = 0;
    std::vector<uint32_t> textures_;
};

// Frame readers, cpu_render into the encoder's own picture, encodePicture; no GL context.
class CpuRoad : public Road {
public:
    std::string setUp(const synth::RigFiles& files) override {
        if (startDecoder() < 0) return "startDecoder failed";
        initFrameReaders(kCameras);
        for (int i = 0; i < kCameras; ++i)
            if (openFrameReader(utf16(files.videos[i]).c_str(), i) != 0)
                return "cannot open " + files.videos[i];
        std::vector<int32_t> order(kCameras);
        const int32_t load = eng_load(files.project.c_str(), kCameras, order.data());
        if (load != 0 && load != 1) return "eng_load gave " + std::to_string(load);
        cpu_setThreads(2);
        if (const int32_t r = cpu_prepare(kOutputWidth, kOutputHeight, 0, 1.0f); r != 0)
            return "cpu_prepare gave " + std::to_string(r);
        return {};
    }
    std::string startEncoder(const std::u16string& path) override {
        if (initEncoderAtRate(path.c_str(), kOutputWidth, kOutputHeight, 30, 1, 1, 0, nullptr, 0,
                              false) != 0)
            return "initEncoderAtRate failed";
        return {};
    }
    std::string frame(Run& run) override {
        VellaraPicture inputs[kCameras] = {};
        std::string problem;
        for (int i = 0; i < kCameras && problem.empty(); ++i) {
            int32_t r = readPicture(i, &inputs[i]);
            if (r == 0) {
                ++run.rewinds;
                r = seekFrameReader(i, 0.0) == 0 ? readPicture(i, &inputs[i]) : -1;
            }
            if (r != 1) problem = "input " + std::to_string(i) + " gave no picture (" + std::to_string(r) + ")";
        }
        VellaraPicture out = {};
        if (problem.empty() && acquireEncoderPicture(&out) != 1) problem = "acquireEncoderPicture failed";
        if (problem.empty()) {
            if (cpu_render(inputs, &out) == 1) ++run.framesDrawn;
            run.framesWritten += encodePicture(&out) == 1 ? 1 : 0;
        }
        releasePicture(&out);  // nothing when encodePicture took it back
        for (VellaraPicture& p : inputs) releasePicture(&p);
        return problem;
    }
    void tearDown() override {
        cpu_clean();
        eng_clean();
        deleteFrameReaders();
        closeDecoder();
    }
    bool countsGlNames() const override { return false; }
};

void sample(const Road& road, int64_t frame, Run& run) {
    run.untrimmed.push_back({frame, residentBytes()});
    malloc_trim(0);
    run.curve.push_back({frame, residentBytes()});
    run.avObjectsAt.push_back(avObjectCount().liveTotal());
    run.heapAt.push_back(heapInUse());
    if (road.countsGlNames()) run.glNamesAt.push_back(countGlNames().total());
    // Progress for a run watched by hand; the verdict comes at the end on standard output.
    std::fprintf(stderr, "frame %lld: %lld KiB\n", (long long)frame, (long long)(run.curve.back().bytes / 1024));
}

// Writes one encoder's file, checks that it was completed, and removes it.
std::string finishFile(const std::string& path, bool& active) {
    if (!active) return {};
    active = false;
    const int32_t r = finalizeEncode();
    deleteEncoder();
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    fs::remove(path, ec);
    if (r != 0) return "finalizeEncode gave " + std::to_string(r);
    if (size == 0) return "the encoder wrote an empty file";
    return {};
}

void runFrames(Road& road, const Options& o, const std::string& scratch, Run& run) {
    const std::string out = scratch + "/out.mp4";
    bool active = false;
    sample(road, 0, run);
    for (int64_t k = 0; k < o.frames && run.failure.empty(); ++k) {
        if (k % o.encoderEvery == 0) {
            run.failure = finishFile(out, active);
            if (!run.failure.empty()) break;
            run.failure = road.startEncoder(utf16(out));
            if (!run.failure.empty()) break;
            active = true;
            ++run.encoders;
        }
        run.failure = road.frame(run);
        if ((k + 1) % o.sampleEvery == 0) sample(road, k + 1, run);
    }
    const std::string last = finishFile(out, active);
    if (run.failure.empty()) run.failure = last;
}

Run runRoad(Road& road, const Options& o, const synth::RigFiles& files, const std::string& scratch) {
    Run run;
    // Few threads: the machine is shared, and each encoder's threads are new ones, whose stacks
    // and allocator arenas would blur the memory curve the more there are.
    setEncoderThreads(kEncoderThreads);
    setFrameReaderThreads(1);
    if (road.countsGlNames()) run.glBefore = countGlNames();
    run.avBefore = avObjectCount();
    run.failure = road.setUp(files);
    if (run.failure.empty()) runFrames(road, o, scratch, run);
    road.tearDown();
    // Releasing a decoder says so on standard output without ending the line.
    std::printf("\n");
    if (road.countsGlNames()) {
        run.glAfter = countGlNames();
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        run.programInUse = program;
        glUseProgram(0);
        run.glAfterUnbind = countGlNames();
    }
    run.avAfter = avObjectCount();
    return run;
}

std::string writeInputs(const Options& o, const std::string& dir, synth::RigFiles& files) {
    synth::FisheyeRig rig;
    rig.cameras = kCameras;
    rig.size = kCameraSize;
    rig.seconds = o.inputSeconds;
    rig.supersample = 1;
    const synth::Status s = synth::writeFisheyeRig(rig, dir, files);
    return s.ok() ? std::string() : "cannot write the inputs: " + s.error();
}

int report(const Options& o, const Run& run) {
    std::printf("long run (%s): %lld frames of %d cameras %dx%d into %dx%d, %lld encoders, "
                "%lld rewinds to the inputs' start\n",
                o.mode.c_str(), (long long)o.frames, kCameras, kCameraSize, kCameraSize,
                kOutputWidth, kOutputHeight, (long long)run.encoders, (long long)run.rewinds);
    std::printf("%8s %12s %12s %12s %12s%s\n", "frame", "RSS KiB", "untrimmed", "heap KiB",
                "libav objs", o.mode == "gl" ? "     GL names" : "");
    for (size_t i = 0; i < run.curve.size(); ++i) {
        std::printf("%8lld %12lld %12lld %12lld %12lld", (long long)run.curve[i].frame,
                    (long long)(run.curve[i].bytes / 1024), (long long)(run.untrimmed[i].bytes / 1024),
                    (long long)(run.heapAt[i] / 1024), (long long)run.avObjectsAt[i]);
        if (i < run.glNamesAt.size()) std::printf(" %12lld", (long long)run.glNamesAt[i]);
        std::printf("\n");
    }
    Verdict v;
    if (!run.failure.empty()) v.fail("the run stopped: " + run.failure);
    const int64_t drawn = run.framesDrawn, written = run.framesWritten;
    if (run.failure.empty() && (drawn != o.frames || written != o.frames))
        v.fail("of " + std::to_string(o.frames) + " frames " + std::to_string(drawn) + " were drawn and " +
               std::to_string(written) + " written");
    if (kSanitized)
        v.pass("resident memory not judged: AddressSanitizer holds freed memory back, so it grows "
               "by design (its leak check at exit judges instead)");
    else {
        const int64_t bound = int64_t(o.boundMiB * 1024 * 1024);
        checkFlatMemory(run.curve, o.warmUp, bound, v);
        Verdict asFound;  // not judged: what the allocator keeps
        checkFlatMemory(run.untrimmed, o.warmUp, bound, asFound);
        for (const std::string& line : asFound.lines)
            std::printf("untrimmed, for the record: %s\n", line.substr(line.find(": ") + 2).c_str());
    }
    checkSteadyCounts("libav objects", run.curve, run.avObjectsAt, o.warmUp, v);
    if (!avCountingInEffect()) v.fail("no libav call of the library was counted: the counting is not in effect");
    if (run.avAfter.liveTotal() != run.avBefore.liveTotal())
        v.fail("libav objects left over: " + run.avAfter.text());
    std::printf("libav objects after the clean-up: %s\n", run.avAfter.text().c_str());
    if (o.mode == "gl") {
        checkSteadyCounts("GL names", run.curve, run.glNamesAt, o.warmUp, v);
        if (run.glNamesAt.empty() || run.glNamesAt.back() == 0)
            v.fail("no GL name was seen while drawing: the count does not see the library's names");
        if (run.glAfterUnbind != run.glBefore)
            v.fail("GL names left over: before " + run.glBefore.text() + "; after " +
                   run.glAfterUnbind.text());
        std::printf("GL names before the set-up: %s\nGL names after the clean-up: %s\n",
                    run.glBefore.text().c_str(), run.glAfter.text().c_str());
        if (run.glAfter != run.glAfterUnbind)
            std::printf("  of which program %lld was still in use (deleted, freed once unbound); "
                        "after glUseProgram(0): %s\n",
                        (long long)run.programInUse, run.glAfterUnbind.text().c_str());
    }
    for (const std::string& line : v.lines) std::printf("%s\n", line.c_str());
    std::printf("%s\n", v.failed ? "FAILED" : "passed");
    return v.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s gl|cpu [--frames N] [--sample-every N] [--warm-up N] [--bound-mib X]\n"
                     "       [--encoder-every N] [--input-seconds S] [--dir DIR]\n",
                     argv[0]);
        return 2;
    }
    ScratchFolder scratch(o.dir);
    if (scratch.path().empty()) {
        std::fprintf(stderr, "long_run: cannot make a scratch folder: %s\n", std::strerror(errno));
        return 1;
    }
    synth::RigFiles files;
    if (const std::string e = writeInputs(o, scratch.path(), files); !e.empty()) {
        std::fprintf(stderr, "long_run: %s\n", e.c_str());
        return 1;
    }
    std::unique_ptr<vellara::HeadlessGlContext> gl;
    std::unique_ptr<Road> road;
    if (o.mode == "gl") {
        std::string why;
        gl = vellara::HeadlessGlContext::create(&why);
        if (!gl) {
            std::fprintf(stderr, "long_run: no GL context: %s\n", why.c_str());
            return 1;
        }
        glewExperimental = GL_TRUE;
        glewInit();  // answers 4 without a GLX display after loading every entry point
        road = std::make_unique<GlRoad>();
    } else {
        road = std::make_unique<CpuRoad>();
    }
    const Run run = runRoad(*road, o, files, scratch.path());
    return report(o, run);
}

// The program's help, version and error paths: each mistake gives its message in words and
// a nonzero exit code.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "synth/frame_index_video.h"
#include "tests/host/e2e_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program with argument lists and judges it by its exit code, its two output
// streams and the files it leaves. The fixture writes a small rig to disk for each test, and the
// tests reshape its argument list or its project text into one mistake at a time. Refusals shared
// by both renderers run once for `gl` and once for `cpu`; the rest use the plain fixture. The
// tables pair arguments with a fragment of the expected message, so wording around that fragment
// can change freely.
TEST(ProgramHelp, EveryCommandExplainsItselfAndTheVersionIsKnown) {
    struct Case { std::vector<std::string> args; const char* words; };
    const Case kCases[] = {
        {{"--help"}, "stitch"},
        {{"stitch", "--help"}, "Spherical-video metadata"},
        {{"stitch", "--help"}, "--half-rate"},
        {{"stitch", "--help"}, "--renderer"},
        {{"preview", "--help"}, "no GL context at all"},
        {{"preview", "--help"}, "--at"},
        {{"sync", "--help"}, "8000 Hz"},
        {{"probe", "--help"}, "--json"},
        {{"demo", "--help"}, "--cameras"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args[0] + " " + c.words);
        ProgramRun run = runVellara(c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
    }
    ProgramRun version = runVellara({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The pattern is anchored at the start but not at the end, so text may follow the three
    // numbers.
    EXPECT_TRUE(std::regex_search(version.out, std::regex("^vellara [0-9]+\\.[0-9]+\\.[0-9]+")))
        << version.out;
}

// A small valid rig (two cameras, the second silent) and variations of its project file.
class ProgramErrors : public ::testing::Test {
protected:
    // The order matters: `silentRig_` is copied from `rig_` before the sound starts are set, so
    // the copy has none. The finished rig has sound in input 0 and none in input 1, which is what
    // the `--audio 1` case relies on.
    void SetUp() override {
        dir_ = testFolder();
        rig_.cameras = 2;
        rig_.size = 128;
        rig_.seconds = 0.5;
        rig_.supersample = 1;
        rig_.indexPanels = false;
        // The second camera without sound: the same picture, written without a track.
        silentRig_ = rig_;
        // One camera is enough, because just its first video is taken over below.
        silentRig_.cameras = 1;
        synth::RigFiles silent;
        ASSERT_EQ(writeRig(dir_ / "silent", silentRig_, silent), "");
        rig_.soundStarts = {4000, 4100};
        ASSERT_EQ(writeRig(dir_ / "rig", rig_, files_), "");
        // The project file still describes two images, so the swapped video keeps the image count
        // right.
        files_.videos[1] = silent.videos[0];
        std::ifstream in(files_.project);
        project_.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The rig's project with `from` replaced by `to` in every image line, under `name`.
    std::string variant(const std::string& name, const std::string& from, const std::string& to) {
        // An empty `from` skips the loop and writes the text unchanged, which gives the `rig.txt`
        // case a valid project under a wrong name. The search resumes after the inserted text, so
        // a `to` that contains `from` can't loop forever.
        std::string text = project_;
        for (size_t at = from.empty() ? std::string::npos : text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        const fs::path p = dir_ / name;
        std::ofstream(p) << text;
        return p.string();
    }
    // The two videos must stay the last two arguments: the `with` helper inserts its options just
    // before them.
    std::vector<std::string> stitchArgs(const std::string& project) {
        return {"stitch", "--project", project, "--output", (dir_ / "out.mp4").string(),
                "--size", "256x128", files_.videos[0], files_.videos[1]};
    }
    // After a failure the folder stays on disk, so the files the program saw can be looked at.
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path dir_;
    synth::FisheyeRig rig_, silentRig_;
    synth::RigFiles files_;
    std::string project_;
};

// Both renderers refuse the same mistakes with the same words.
class EachRendererRefuses : public ProgramErrors, public ::testing::WithParamInterface<const char*> {
protected:
    // `args` with the renderer under test, for the commands that take one (unless the case
    // names its own).
    std::vector<std::string> withRenderer(std::vector<std::string> args) const {
        // A case that names its own renderer, such as `vulkan`, is left alone. The choice goes in
        // right behind the command, and the check for emptiness comes before `args[0]` because the
        // "no command" case passes no arguments.
        const bool named = std::find(args.begin(), args.end(), "--renderer") != args.end();
        if (!named && !args.empty() && (args[0] == "stitch" || args[0] == "preview"))
            args.insert(args.begin() + 1, {"--renderer", GetParam()});
        return args;
    }
};
INSTANTIATE_TEST_SUITE_P(Renderers, EachRendererRefuses, ::testing::Values("gl", "cpu"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(EachRendererRefuses, MistakesAreNamedWithTheirExitCodes) {
    const std::string out = (dir_ / "out.mp4").string();
    const std::string missing = (dir_ / "missing.mp4").string();
    const std::string text = (dir_ / "notes.mp4").string();
    // The file has a video's name but holds text, so it gets past any check of the name and fails
    // when it is opened.
    ASSERT_TRUE(synth::writeBrokenFile(text, synth::BrokenKind::Text).ok());
    const std::string a = files_.videos[0], b = files_.videos[1];
    const std::string pto = files_.project;
    // Inserts the extra options ahead of the two videos: `with({"--frames", "3"})` ends in
    // `--frames 3 a b`.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = stitchArgs(pto);
        args.insert(args.end() - 2, extra.begin(), extra.end());
        return args;
    };
    auto stitchTo = [&](const std::string& output) {
        return std::vector<std::string>{"stitch", "--project", pto, "--output", output,
                                        "--size", "256x128", a, b};
    };
    // Exit code 2 marks mistakes visible in the arguments themselves, such as a size of 300x300.
    // Exit code 1 marks those that depend on the disk or on what the files hold, such as a missing
    // folder or a start at 5 s in a rig of 0.5 s.
    struct Case { const char* name; std::vector<std::string> args; int exitCode; std::string words; };
    // A row should hold a single mistake, or the program may name another one first. The "pts for
    // pto" row swaps the last letter of the project's path for an `s`, so the file asked for is
    // absent while its neighbour exists. The pitch and format rows edit the image lines of a copy
    // and leave the rig's own project untouched.
    const Case kCases[] = {
        {"no command", {}, 2, "a command is required: stitch, preview, farm, join, sync, probe or demo"},
        {"unknown command with help", {"NOSUCHCOMMAND", "--help"}, 2,
         "\"NOSUCHCOMMAND\" is not a command; the commands are stitch, preview"},
        {"misspelt command after a flag", {"--verbose", "stich", "--project", pto, a}, 2,
         "\"stich\" is not a command"},
        {"CLI11's own message", with({"--frames", "x"}), 2, "vellara: error: Could not convert: --frames = x"},
        {"output name", stitchTo((dir_ / "out.txt").string()), 2,
         "does not say what kind of video file to write"},
        {"preview name", {"preview", "--project", pto, "--output", (dir_ / "f.jpg").string(), a, b}, 2,
         "a name ending in .png"},
        {"output folder", stitchTo((dir_ / "no" / "out.mp4").string()), 1,
         "the folder " + (dir_ / "no").string() + " for the output"},
        {"preview folder",
         {"preview", "--project", pto, "--output", (dir_ / "no" / "f.png").string(), "--size",
          "256x128", a, b},
         1, "the folder " + (dir_ / "no").string() + " for the output"},
        {"no project", {"stitch", "--output", out, a}, 2, "--project is required"},
        {"layout", with({"--layout", "cube"}), 2, "unknown layout \"cube\""},
        {"renderer", with({"--renderer", "vulkan"}), 2, "unknown renderer \"vulkan\": use auto, cpu or gl"},
        {"codec container", with({"--codec", "wmv1"}), 2, "always writes an ASF file"},
        {"size", {"stitch", "--project", pto, "--output", out, "--size", "300x300", a, b}, 2,
         "twice as wide"},
        {"frames and duration", with({"--frames", "3", "--duration", "1"}), 2, "excludes"},
        {"audio index", with({"--audio", "2"}), 2, "names no input"},
        {"preview output", {"preview", "--project", pto, a, b}, 2, "--output is required"},
        {"missing video", {"stitch", "--project", pto, "--output", out, a, missing}, 1,
         "cannot open the video " + missing},
        {"not a video", {"stitch", "--project", pto, "--output", out, "--size", "256x128", a, text}, 1,
         "cannot open the video " + text},
        // The inputs are opened together; the first that cannot be is the one named.
        {"two bad videos", {"stitch", "--project", pto, "--output", out, "--size", "256x128", text, pto}, 1,
         "cannot open the video " + text},
        {"missing project", stitchArgs((dir_ / "none.pto").string()), 1,
         "cannot read the project file " + (dir_ / "none.pto").string() + ": there is no such file"},
        {"pts for pto", stitchArgs(pto.substr(0, pto.size() - 1) + "s"), 1,
         "there is no such file, but " + pto + " exists"},
        {"image count", {"stitch", "--project", pto, "--output", out, "--size", "256x128", a}, 1,
         "the project does not describe 1 image, one for the video given"},
        {"project name", stitchArgs(variant("rig.txt", "", "")), 1,
         "the project file's name must end in pts or pto"},
        {"pitch", stitchArgs(variant("pitched.pto", " p0 ", " p25 ")), 1,
         "an image of the project is pitched more than 20°"},
        {"format", stitchArgs(variant("flat.pto", " f3 ", " f0 ")), 1,
         "an image of the project is not a fisheye image"},
        {"silent source", with({"--audio", "1"}), 1, "has no sound to carry"},
        {"start past the end", with({"--start", "5"}), 1, "lies beyond the end"},
        {"sync missing", {"sync", a, missing}, 1, "cannot open the video " + missing},
        {"probe missing", {"probe", missing}, 1, "cannot open the video " + missing},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The arguments pass through `withRenderer`, so the same table is run for both renderers.
        ProgramRun run = runVellara(withRenderer(c.args));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
    // Every refusal came before the encoder was made, so no half-written output is left.
    EXPECT_FALSE(fs::exists(out));
}

// With no sound anywhere and no --audio, the stitch goes on silently and says so.
TEST_P(EachRendererRefuses, NoSoundAnywhereGivesASilentOutputAndANote) {
    // The silent video is given twice because the project describes two images and the count of
    // inputs has to match.
    const std::string silent = files_.videos[1];
    const std::string out = (dir_ / "silent.mp4").string();
    ProgramRun run = runVellara(withRenderer({"stitch", "--project", files_.project, "--output", out,
                                              "--size", "256x128", "--frames", "2", silent, silent}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("vellara: note: no input has sound: the output is silent"),
              std::string::npos)
        << run.err;
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, out.c_str(), nullptr, nullptr), 0);
    // Success is any value from 0 up, hence the comparison with `GE`.
    ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    int audio = 0, video = 0;
    // Each comparison adds 0 or 1, so the sums count the streams by type. A silent output must
    // lack the audio stream altogether, not carry an empty one.
    for (unsigned k = 0; k < fmt->nb_streams; ++k) {
        audio += fmt->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        video += fmt->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    }
    avformat_close_input(&fmt);
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 0);
}

// A name with a control character could end a line of a generated job script and cannot be
// shown plainly: every command refuses it before it reads or writes anything, and says which.
TEST_F(ProgramErrors, NamesWithControlCharactersAreRefusedByEveryCommand) {
    const std::string pto = files_.project, a = files_.videos[0], b = files_.videos[1];
    // Written unquoted into a script, this name would put `touch PWNED` on a line of its own. The
    // checks after the loop look for the file that line would create.
    const std::string bad = (dir_ / "o3\ntouch PWNED\n.mp4").string();
    const std::string badInput = (dir_ / "cam\r0.mp4").string();
    // The input really exists under the bad name, so a refusal can't be mistaken for a missing
    // file.
    fs::copy_file(a, badInput);
    struct Case { const char* name; std::vector<std::string> args; std::string shown; };
    // The last field is the name as the message must show it: newline, carriage return and tab as
    // a backslash and a letter, and the escape character as `\x1b`. In the `ev\x1bil` literal the
    // hex escape ends before `i`, which is not a hex digit.
    const Case kCases[] = {
        {"stitch output", {"stitch", "--project", pto, "--output", bad, a, b}, "o3\\ntouch PWNED\\n.mp4"},
        {"stitch input", {"stitch", "--project", pto, "--output", (dir_ / "o.mp4").string(), a, badInput},
         "cam\\r0.mp4"},
        {"preview output", {"preview", "--project", pto, "--output", (dir_ / "f\t.png").string(), a, b}, "f\\t.png"},
        {"farm output", {"farm", "--scheduler", "local", "--project", pto, "--output", bad, a, b},
         "o3\\ntouch PWNED"},
        {"farm program", {"farm", "--program", "/bin/ev\x1bil", "--project", pto, "--output",
                          (dir_ / "f.mp4").string(), a, b}, "ev\\x1bil"},
        {"farm job folder", {"farm", "--job-dir", (dir_ / "j\nx").string(), "--project", pto, "--output",
                             (dir_ / "g.mp4").string(), a, b}, "j\\nx"},
        {"join", {"join", (dir_ / "job\n").string()}, "job\\n"},
        {"sync", {"sync", a, badInput}, "cam\\r0.mp4"},
        {"probe", {"probe", badInput}, "cam\\r0.mp4"},
        {"demo", {"demo", "--output", (dir_ / "demo\n").string()}, "demo\\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = runVellara(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("vellara: error: the argument \""), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("control character"), std::string::npos) << run.err;
        // Standard output stays empty, so a caller that reads it gets no partial result.
        EXPECT_EQ(run.out, "");
    }
    // Nothing was written, and nothing ran.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
        // The copy made above, `cam\r0.mp4`, lies in this folder too and matches none of these
        // checks.
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("PWNED"), std::string::npos) << entry.path();
        EXPECT_NE(entry.path().extension(), ".png") << entry.path();
        EXPECT_NE(entry.path().extension(), ".job") << entry.path();
        EXPECT_NE(name, "demo\n");
        EXPECT_NE(name, "o.mp4");
    }
    // A relative `touch` would act in the working directory rather than in the test's folder, so
    // that place is checked as well.
    EXPECT_FALSE(fs::exists("PWNED"));
}

// Before the first frame the stitch works out the output's size from its bit rate and says so
// when the disk cannot hold it: a warning, or with --require-space an error and no file.
TEST_F(ProgramErrors, ADiskTooSmallForTheOutputIsSaidBeforeTheFirstFrame) {
    // The space in the name is why the mount and unmount commands put the path in quotes.
    const fs::path small = dir_ / "small disk";
    fs::create_directories(small);
    if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Declared after the skip, so it unmounts only what was mounted. Its destructor also runs when
    // an `ASSERT` leaves the test early, and it runs before `TearDown` removes the folder, which
    // could not delete a directory still in use as a mount point.
    struct Unmount {
        fs::path at;
        ~Unmount() { std::system(("umount '" + at.string() + "'").c_str()); }
    } unmount{small};
    const std::string out = (small / "out.mp4").string();
    std::vector<std::string> args{"stitch", "--project", files_.project, "--output", out, "--size", "1024x512",
                                  files_.videos[0], files_.videos[1]};
    ProgramRun warned = runVellara(args);
    // The estimate is larger than the disk, yet without the flag the run must go on and succeed.
    ASSERT_EQ(warned.exitCode, 0) << warned.err;
    // 15 frames of 1024 x 512 at a quarter bit a pixel, with sound and the margin: 1.3 MB, and
    // its copy at the end.
    EXPECT_NE(warned.err.find("vellara: warning: the output needs about 1.3 MB (2.5 MB while its index"),
              std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find("has 1.0 MB free"), std::string::npos) << warned.err;
    EXPECT_TRUE(fs::exists(out));
    // The first run's file has to go, or the last check would find it and blame the refused run.
    // Removing it also gives the second run the same free space as the first.
    fs::remove(out);
    // The flag belongs to the command, so it goes in behind `stitch` at position 1.
    args.insert(args.begin() + 1, "--require-space");
    ProgramRun refused = runVellara(args);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("vellara: error: the output needs about"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("(--require-space)"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(out));
}

// The media libraries (x264's banner, encoder probing) stay off standard error unless the
// user asks for them with --verbose.
TEST_F(ProgramErrors, MediaLibrariesSpeakOnlyWhenAsked) {
    const std::string out = (dir_ / "talk.mp4").string();
    const std::vector<std::string> args = {"stitch", "--project", files_.project, "--output", out,
                                           "--size", "256x128", "--frames", "2",
                                           files_.videos[0], files_.videos[1]};
    ProgramRun quiet = runVellara(args);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("libx264"), std::string::npos) << quiet.err;
    // FFmpeg starts a component's log lines with its name and address, as in `[mp4 @ 0x...`. The
    // pattern catches such lines from components other than the encoder too.
    EXPECT_FALSE(std::regex_search(quiet.err, std::regex("\\[[a-z0-9_]+ @ 0x"))) << quiet.err;

    std::vector<std::string> verboseArgs = args;
    // Unlike the command's own options, `--verbose` goes before the command word here.
    verboseArgs.insert(verboseArgs.begin(), "--verbose");
    ProgramRun verbose = runVellara(verboseArgs);
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    // This half keeps the quiet half meaningful: it shows that the encoder does write such lines
    // in the same stitch when allowed to.
    EXPECT_NE(verbose.err.find("[libx264 @ 0x"), std::string::npos) << verbose.err;
}

}  // namespace
}  // namespace vellara::testing

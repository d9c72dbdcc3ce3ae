// vellara: camera videos to a panoramic video from the command line, on the VellaraEngine
// library and a GL context without a display.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "host/console.h"
#include "host/demo_command.h"
#include "host/inspect_commands.h"
#include "host/publish_cli.h"
#include "host/requests.h"
#include "host/stitch_run.h"

#ifndef VELLARA_VERSION
#define VELLARA_VERSION "unknown"
#endif

namespace vellara::host {
namespace {

constexpr const char* kSphericalNote =
    "Spherical-video metadata (equirectangular; top-bottom or left-right stereo for ou and sbs, "
    "view 1 the left eye) goes into .mp4 and .mkv outputs, so that 360-degree players and video "
    "sites show a panorama: Matroska always carries it, MP4 as FFmpeg writes it with strict set "
    "to unofficial. The MOV writer never writes it, ASF and AVI have no place for it, and "
    "outputs made with --flip get none.";

constexpr const char* kExitNote =
    "Exit codes: 0 done; 1 the work could not be done (the message says why); 2 a mistake on "
    "the command line; 130 interrupted by Ctrl-C (a video is finished with the frames so far).";

// Commands that write no video have nothing to finish on Ctrl-C.
constexpr const char* kExitNoteNoVideo =
    "Exit codes: 0 done; 1 the work could not be done (the message says why); 2 a mistake on "
    "the command line.";

// A number checked against its range, with the message in the program's words; CLI11's own
// range check prints floating bounds with six decimals.
template <typename T>
CLI::Validator within(T low, T high, const char* unit) {
    auto text = [](T v) {
        std::ostringstream out;
        out << v;
        return out.str();
    };
    const std::string range = "from " + text(low) + " to " + text(high) + unit;
    return CLI::Validator(
        [=](std::string& input) -> std::string {
            T value{};
            if (!CLI::detail::lexical_cast(input, value)) return "\"" + input + "\" is not a number";
            if (!(value >= low && value <= high)) return "must be " + range + ", not " + input;
            return {};
        },
        "");
}

// Options shared by `stitch` and `preview`.
struct RigOptions {
    RawRigArguments raw;
    double syncSeconds = 0;
    CLI::Option* sync = nullptr;
    double nadirSize = 0;
    CLI::Option* nadirSizeOption = nullptr;
};

void addRigOptions(CLI::App& cmd, RigOptions& o, bool withStart) {
    cmd.add_option("--project", o.raw.project, "the camera-rig project, a .pto or .pts file")
        ->required()
        ->type_name("RIG.pto|RIG.pts");
    cmd.add_option("videos", o.raw.videos,
                   "one video per image of the project, in the project's order")
        ->required()
        ->type_name("VIDEO");
    cmd.add_option("--layout", o.raw.layout,
                   "mono, sbs (stereo side by side), ou (stereo over-under), left or right "
                   "(one stereo view)")
        ->type_name("LAYOUT")
        ->default_str("mono");
    cmd.add_option("--size", o.raw.size,
                   "output WIDTHxHEIGHT; every view must be 2:1 (default 4096x2048, sbs "
                   "8192x2048, ou 4096x4096)")
        ->type_name("WxH");
    o.sync = cmd.add_option("--sync", o.syncSeconds,
                            "line the inputs up in time from the first SECONDS of their sound, "
                            "skipping each input's shift at its start")
                 ->type_name("SECONDS");
    if (withStart)
        cmd.add_option("--start", o.raw.start, "begin SECONDS into the (lined-up) inputs")
            ->type_name("SECONDS");
    cmd.add_flag("--flip", o.raw.flip, "turn the picture upside down (vertical scale -1)");
    cmd.add_option("--renderer", o.raw.renderer,
                   "who draws the panorama: gl (the GL pass, in a GL context), cpu (the CPU "
                   "renderer, no GL context at all) or auto (gl on graphics hardware, cpu on a "
                   "software GL such as llvmpipe or where no GL context can be made)")
        ->type_name("auto|cpu|gl")
        ->default_str("auto");
    o.nadirSizeOption = addPublishOptions(cmd, o.raw.publish, o.nadirSize);
}

RawRigArguments finish(RigOptions& o) {
    RawRigArguments raw = o.raw;
    if (o.sync->count() > 0) raw.syncSeconds = o.syncSeconds;
    if (o.nadirSizeOption->count() > 0) raw.publish.nadirSize = o.nadirSize;
    return raw;
}

int run(int argc, char** argv) {
    CLI::App app{"vellara: turns the videos of a ring of cameras into one 360-degree panoramic "
                 "video, on the VellaraEngine library, without a display."};
    app.set_version_flag("--version", std::string("vellara ") + VELLARA_VERSION);
    app.require_subcommand(1);
    app.footer(kExitNote);
    app.fallthrough(false);
    bool verbose = false;
    app.add_flag("--verbose", verbose,
                 "let the media libraries (libav, x264) report on standard error what they do");
    // CLI11's own messages in the program's form, so that every mistake reads alike.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("vellara: error: ") + e.what() + "\nRun with --help for more information.\n";
    });

    // stitch
    auto* stitch = app.add_subcommand("stitch", "stitch the camera videos into a panoramic video");
    stitch->footer(std::string(kSphericalNote) + "\n\n" + kExitNote);
    RigOptions stitchRig;
    RawStitchArguments stitchRaw;
    int64_t frames = 0;
    double duration = 0;
    addRigOptions(*stitch, stitchRig, true);
    stitch->add_option("--output", stitchRaw.output, "the output video (.mp4, .mkv, .mov, .asf, .wmv, .avi)")
        ->required()
        ->type_name("OUT");
    stitch->add_option("--codec", stitchRaw.codec,
                       "h264, wmv1 (always ASF) or nv12 (uncompressed, always AVI); default from "
                       "the extension: .asf/.wmv wmv1, .avi nv12, else h264")
        ->type_name("CODEC");
    stitch->add_option("--audio", stitchRaw.audio,
                       "whose sound to carry: input N counted from 0, or none (default: the first "
                       "input with sound)")
        ->type_name("N|none");
    stitch->add_flag("--copy-audio", stitchRaw.copyAudio,
                     "copy an AAC sound unchanged instead of re-encoding it (h264 outputs only; a sound in another format is re-encoded all the same)");
    stitch->add_flag("--half-rate", stitchRaw.halfRate,
                     "write every second input frame (half the frame rate)");
    auto* framesOpt = stitch->add_option("--frames", frames, "write at most N frames")->type_name("N");
    auto* durationOpt = stitch->add_option("--duration", duration, "write SECONDS of video (rounded to whole frames)")
                            ->type_name("SECONDS");
    framesOpt->excludes(durationOpt);

    // preview
    auto* preview = app.add_subcommand("preview", "stitch one frame into a PNG picture");
    preview->footer(kExitNoteNoVideo);
    RigOptions previewRig;
    RawPreviewArguments previewRaw;
    addRigOptions(*preview, previewRig, false);
    preview->add_option("--at", previewRig.raw.start, "the time of the frame, in SECONDS (default 0)")
        ->type_name("SECONDS");
    preview->add_option("--output", previewRaw.output, "the PNG file to write")
        ->required()
        ->type_name("FRAME.png");

    // sync
    auto* sync = app.add_subcommand(
        "sync", "find from their sound how far the inputs are offset in time");
    std::vector<std::string> syncVideos;
    float syncSeconds = 10.0f;
    bool syncJson = false;
    sync->add_option("videos", syncVideos, "the input videos")->required()->type_name("VIDEO");
    sync->add_option("--seconds", syncSeconds,
                     "seconds of sound to compare from each start, 1 to 3600")
        ->type_name("SECONDS")
        ->default_str("10")
        ->check(within(1.0f, 3600.0f, " seconds"));
    sync->add_flag("--json", syncJson, "print JSON");
    sync->footer("Each line gives the seconds (and samples at 8000 Hz) to skip at the start of "
                 "that input so that all inputs start at the same instant; the input that "
                 "started last skips nothing. Offsets up to half the compared seconds are found.\n\n" +
                 std::string(kExitNoteNoVideo));

    // probe
    auto* probe = app.add_subcommand("probe", "size, frame rate, duration and sound of the inputs");
    std::vector<std::string> probeVideos;
    bool probeJson = false;
    probe->footer(kExitNoteNoVideo);
    probe->add_option("videos", probeVideos, "the input videos")->required()->type_name("VIDEO");
    probe->add_flag("--json", probeJson, "print JSON");

    // demo
    auto* demo = app.add_subcommand(
        "demo", "write the built-in demo rig (synthetic fisheye cameras with sound at known "
                "offsets), stitch it with --sync, and compare the recovered offsets");
    DemoRequest demoReq;
    demo->add_option("--output", demoReq.outputDir, "folder for the rig, the video and the preview")
        ->default_str(demoReq.outputDir)
        ->type_name("DIR");
    demo->add_option("--cameras", demoReq.cameras,
                     "number of cameras, " + std::to_string(kDemoMinCameras) + " to " +
                         std::to_string(kDemoMaxCameras))
        ->type_name("N")
        ->default_str(std::to_string(demoReq.cameras))
        ->check(within(kDemoMinCameras, kDemoMaxCameras, ""));
    demo->add_option("--size", demoReq.cameraSize,
                     "width and height of each square camera video, " +
                         std::to_string(kDemoMinSize) + " to " + std::to_string(kDemoMaxSize))
        ->type_name("S")
        ->default_str(std::to_string(demoReq.cameraSize))
        ->check(within(kDemoMinSize, kDemoMaxSize, ""));
    demo->add_option("--seconds", demoReq.seconds,
                     "length of the camera videos, " +
                         std::to_string(static_cast<int>(kDemoMinSeconds)) + " to " +
                         std::to_string(static_cast<int>(kDemoMaxSeconds)) + " seconds")
        ->type_name("T")
        ->default_str(std::to_string(static_cast<int>(demoReq.seconds)))
        ->check(within(kDemoMinSeconds, kDemoMaxSeconds, " seconds"));

    if (argc <= 1) {
        std::fprintf(stderr,
                     "vellara: error: a command is required: stitch, preview, sync, probe or demo\n"
                     "Run with --help for more information.\n");
        return kExitUsage;
    }
    // CLI11 would take an unknown first word for an extra argument, and with --help show the
    // general help and succeed: a mistyped command must be named as the mistake.
    // The program's own options are all flags, so the first word that is no option is the command.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        if (app.get_subcommands([&](CLI::App* c) { return c->check_name(word); }).empty()) {
            std::fprintf(stderr,
                         "vellara: error: \"%s\" is not a command; the commands are stitch, "
                         "preview, sync, probe and demo\nRun with --help for more information.\n",
                         word.c_str());
            return kExitUsage;
        }
        break;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    setLibraryLog(verbose ? 3 : 0);

    if (*stitch) {
        stitchRaw.rig = finish(stitchRig);
        if (framesOpt->count() > 0) stitchRaw.frames = frames;
        if (durationOpt->count() > 0) stitchRaw.duration = duration;
        auto checked = checkStitchArguments(stitchRaw);
        if (!checked.value) return fail(checked.error, kExitUsage);
        return runStitch(*checked.value);
    }
    if (*preview) {
        previewRaw.rig = finish(previewRig);
        auto checked = checkPreviewArguments(previewRaw);
        if (!checked.value) return fail(checked.error, kExitUsage);
        return runPreview(*checked.value);
    }
    if (*sync) return runSync(syncVideos, syncSeconds, syncJson);
    if (*probe) return runProbe(probeVideos, probeJson);
    if (*demo) return runDemo(demoReq);
    return kExitUsage;
}

}  // namespace
}  // namespace vellara::host

int main(int argc, char** argv) {
    return vellara::host::run(argc, argv);
}

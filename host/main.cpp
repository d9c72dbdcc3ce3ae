// vellara: camera videos to a panoramic video from the command line, on the VellaraEngine
// library and a GL context without a display.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "host/console.h"
#include "host/control_characters.h"
#include "host/demo_command.h"
#include "host/farm/farm_command.h"
#include "host/join_command.h"
#include "host/messages.h"
#include "host/inspect_commands.h"
#include "host/interrupt.h"
#include "host/publish_cli.h"
#include "host/requests.h"
#include "host/stitch_run.h"

#ifndef VELLARA_VERSION
// A fallback for builds that define no version. The macro has to be a string literal, because
// --version appends it to a std::string.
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

constexpr const char* kFarmNote =
    "The job is planned once (frame count, --sync shifts, the sound, the exposure gains) in a job "
    "folder that every machine sees. The gains are estimated once over the clip, as --exposure fixed "
    "does, and every segment applies exactly those: with --exposure auto as well, the farm uses one "
    "set of gains for the whole job, so that the joins do not step in brightness. Each segment writes its frames from a key frame at the output's bit rate and "
    "buffer, and the join copies them into one file with the sound and the spherical metadata. "
    "With --scheduler slurm the segments are one array job and the join a job after them; "
    "failed segments are submitted again up to --retries times. Run again with the same arguments on "
    "its job folder, the farm stitches only the segments that are missing, short, unreadable or of "
    "another plan, then joins; a job folder of another plan is refused and left as it is.";

constexpr const char* kResumeNote =
    "An output is written so that it plays when the stitch is cut off (up to its last fifth of a "
    "second), and its comment names the stitch's plan. --resume with the same arguments keeps the "
    "whole frames such a file holds, stitches the rest beside it (.NAME.rest.EXT) and joins the two "
    "with the sound added once; the unfinished file stays until the complete one replaces it, so a "
    "resume that is cut off in turn is resumed again. --resume refuses, leaving the file as it is "
    "(exit code 1), a file without a plan in its comment or with another plan's; a complete file is "
    "left alone with exit code 0. With --exposure auto the CPU renderer's gains start afresh at the "
    "resumed frame.";

// The numbers are 128 plus SIGHUP 1, SIGINT 2, SIGQUIT 3 and SIGTERM 15, as interruptedExitCode
// computes them. A signal added to the handler's list needs its number here too.
constexpr const char* kExitNote =
    "Exit codes: 0 done; 1 the work could not be done (the message says why); 2 a mistake on "
    "the command line; 128 + the signal's number when a signal stopped it: 130 Ctrl-C (SIGINT), "
    "129 a hang-up (SIGHUP), 131 SIGQUIT, 143 SIGTERM (a video is finished with the frames so far).";

// Commands that write no video have nothing to finish on Ctrl-C.
constexpr const char* kExitNoteNoVideo =
    "Exit codes: 0 done; 1 the work could not be done (the message says why); 2 a mistake on "
    "the command line.";

// A number checked against its range, with the message in the program's words; CLI11's own
// range check prints floating bounds with six decimals.
template <typename T>
CLI::Validator within(T low, T high, const char* unit) {
    // The stream drops needless zeros: bounds of 0.1 and 600.0 with the unit " seconds" read "from
    // 0.1 to 600 seconds".
    auto text = [](T v) {
        std::ostringstream out;
        out << v;
        return out.str();
    };
    const std::string range = "from " + text(low) + " to " + text(high) + unit;
    // The validator runs later, during app.parse, when this function has long returned, so the
    // lambda captures the bounds and the range text by value.
    return CLI::Validator(
        [=](std::string& input) -> std::string {
            // Converted for the check only; CLI11 converts the text again when it fills the
            // option's variable.
            T value{};
            if (!CLI::detail::lexical_cast(input, value)) return "\"" + input + "\" is not a number";
            // Both bounds are allowed. The negated form also refuses NaN, which compares false
            // with either bound and would slip through a test for "too low or too high".
            if (!(value >= low && value <= high)) return "must be " + range + ", not " + input;
            return {};
        },
        "");
}

// Options shared by `stitch` and `preview`.
struct RigOptions {
    RawRigArguments raw;
    // Plain numbers cannot tell "not given" from 0, so the values of --sync and of the nadir size
    // are parsed into fields beside raw, and finish copies each over only when its option was
    // counted.
    double syncSeconds = 0;
    CLI::Option* sync = nullptr;
    double nadirSize = 0;
    CLI::Option* nadirSizeOption = nullptr;
};

// CLI11 keeps references to the fields of `o` and writes them during app.parse, so `o` must stay
// alive and in place until then. Pass withStart as false for a command that binds another option
// to raw.start, as preview does with --at.
void addRigOptions(CLI::App& cmd, RigOptions& o, bool withStart) {
    cmd.add_option("--project", o.raw.project, "the camera-rig project, a .pto or .pts file")
        ->required()
        ->type_name("RIG.pto|RIG.pts");
    cmd.add_option("videos", o.raw.videos,
                   "one video per image of the project, in the project's order")
        ->required()
        ->type_name("VIDEO");
    // default_str changes only what --help shows. Without the option the field keeps its own
    // initial value, so the two have to be changed together; the same holds for the other options
    // that use it.
    cmd.add_option("--layout", o.raw.layout,
                   "mono, sbs (stereo side by side), ou (stereo over-under), left or right "
                   "(one stereo view)")
        ->type_name("LAYOUT")
        ->default_str("mono");
    // The text is stored as typed and parsed later. The defaults follow from a 4096x2048 view: two
    // side by side make 8192x2048, two stacked make 4096x4096.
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
    // The size goes to its own field instead of into raw.publish; the returned option is what
    // finish asks whether it was given.
    o.nadirSizeOption = addPublishOptions(cmd, o.raw.publish, o.nadirSize);
}

// Call it after app.parse, as count() is 0 before. It works on a copy and leaves `o` unchanged.
// --sync 0 still counts as given and sets syncSeconds to 0, while leaving the option out does not
// touch the field.
RawRigArguments finish(RigOptions& o) {
    RawRigArguments raw = o.raw;
    if (o.sync->count() > 0) raw.syncSeconds = o.syncSeconds;
    if (o.nadirSizeOption->count() > 0) raw.publish.nadirSize = o.nadirSize;
    return raw;
}

// The options of a stitch, shared by `stitch` and `farm`.
struct StitchOptions {
    RigOptions rig;
    RawStitchArguments raw;
    // As with the rig's --sync, the values wait here until finish knows from the two options which
    // one was given.
    int64_t frames = 0;
    double duration = 0;
    CLI::Option* framesOpt = nullptr;
    CLI::Option* durationOpt = nullptr;
};

// Each command needs its own StitchOptions, since the options write straight into it. What belongs
// to a single stitch only (--segment, --resume, --job) is added in run instead, so farm refuses
// those as unknown.
void addStitchOptions(CLI::App& cmd, StitchOptions& o) {
    addRigOptions(cmd, o.rig, true);
    cmd.add_option("--output", o.raw.output, "the output video (.mp4, .mkv, .mov, .asf, .wmv, .avi)")
        ->required()
        ->type_name("OUT");
    cmd.add_option("--codec", o.raw.codec,
                   "h264, wmv1 (always ASF) or nv12 (uncompressed, always AVI); default from "
                   "the extension: .asf/.wmv wmv1, .avi nv12, else h264")
        ->type_name("CODEC");
    cmd.add_option("--audio", o.raw.audio,
                   "whose sound to carry: input N counted from 0, or none (default: the first "
                   "input with sound)")
        ->type_name("N|none");
    cmd.add_flag("--copy-audio", o.raw.copyAudio,
                 "copy an AAC sound unchanged instead of re-encoding it (h264 outputs only; a sound in another format is re-encoded all the same)");
    cmd.add_flag("--half-rate", o.raw.halfRate, "write every second input frame (half the frame rate)");
    cmd.add_flag("--require-space", o.raw.requireSpace,
                 "stop before the first frame when the disk cannot hold the output by the estimate "
                 "from its bit rate (by default that is a warning)");
    o.framesOpt = cmd.add_option("--frames", o.frames, "write at most N frames")->type_name("N");
    o.durationOpt = cmd.add_option("--duration", o.duration, "write SECONDS of video (rounded to whole frames)")
                        ->type_name("SECONDS");
    // The exclusion holds in both directions: given together they are a parse error, so finish
    // sets at most one of raw.frames and raw.duration.
    o.framesOpt->excludes(o.durationOpt);
}

// The rig's options were parsed into o.rig, not into o.raw.rig, so the project and the videos
// reach the result only through this assignment.
RawStitchArguments finish(StitchOptions& o) {
    RawStitchArguments raw = o.raw;
    raw.rig = finish(o.rig);
    if (o.framesOpt->count() > 0) raw.frames = o.frames;
    if (o.durationOpt->count() > 0) raw.duration = o.duration;
    return raw;
}

// Registers all commands, checks the command word, parses, then runs one command. The option
// variables are locals of this function because CLI11 writes to them through references during the
// parse. Exceptions thrown by a command are not caught here but in main.
int run(int argc, char** argv) {
    // Before anything reads them: no name or value with a control character goes further.
    if (std::string refusal = controlCharacterRefusal(argc, argv); !refusal.empty())
        return fail(refusal, kExitUsage);
    CLI::App app{"vellara: turns the videos of a ring of cameras into one 360-degree panoramic "
                 "video, on the VellaraEngine library, without a display."};
    app.set_version_flag("--version", std::string("vellara ") + VELLARA_VERSION);
    // Exactly one command is required, so after a successful parse just one of the tests at the
    // end is true.
    app.require_subcommand(1);
    // A subcommand takes over the footer the app has when it is added. The commands that need more
    // notes, or no signal codes, replace it below; demo sets none and shows this one.
    app.footer(kExitNote);
    // An option the command does not know is not passed up to the app, so --verbose has to stand
    // before the command: "vellara --verbose stitch ..." works, "vellara stitch ... --verbose" is
    // a mistake. Subcommands inherit this setting when they are added, so it comes first.
    app.fallthrough(false);
    bool verbose = false;
    app.add_flag("--verbose", verbose,
                 "let the media libraries (libav, x264) report on standard error what they do");
    // CLI11's own messages in the program's form, so that every mistake reads alike.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        // This text is what app.exit prints for a parse error further down; the two fprintf
        // messages below follow the same form and should change with it.
        return std::string("vellara: error: ") + e.what() + "\nRun with --help for more information.\n";
    });

    // stitch
    auto* stitch = app.add_subcommand("stitch", "stitch the camera videos into a panoramic video");
    stitch->footer(std::string(kSphericalNote) + "\n\n" + kResumeNote + "\n\n" + kExitNote);
    StitchOptions stitchOptions;
    addStitchOptions(*stitch, stitchOptions);
    stitch->add_option("--segment", stitchOptions.raw.segment,
                       "write only segment K (counted from 0) of the N of the job in --job: its "
                       "frames, from a key frame, without sound")
        ->type_name("K/N");
    stitch->add_flag("--resume", stitchOptions.raw.resume,
                     "continue an output that a stitch with the same arguments left unfinished (killed, "
                     "crashed, power cut) after its last whole frame, then make it the complete file; "
                     "without an output file, stitch from the start");
    stitch->add_option("--job", stitchOptions.raw.jobFile,
                       "the job file that vellara farm planned (frame count, shifts, sound, gains), for --segment")
        ->type_name("JOB.json");

    // join
    auto* join = app.add_subcommand(
        "join", "check the segments of a planned job and join them into its video without encoding "
                "the pictures again, adding the sound once");
    join->footer(kExitNoteNoVideo);
    std::string joinJob;
    // Passed on as typed; runJoin turns a folder into the path of its job.json.
    join->add_option("job", joinJob, "the job folder, or its job.json")->required()->type_name("JOB");

    // farm
    auto* farm = app.add_subcommand(
        "farm", "stitch in segments side by side, on this machine or on a Slurm cluster, and join "
                "them into one video that matches a single stitch");
    farm->footer(std::string(kFarmNote) + "\n\n" + kExitNote);
    StitchOptions farmOptions;
    addStitchOptions(*farm, farmOptions);
    FarmRequest farmReq;
    // Kept as text and compared after the parse, so that a wrong word gets the program's own
    // message, then turned into the Scheduler value.
    std::string scheduler = "local";
    farm->add_option("--scheduler", scheduler, "local (processes of this machine) or slurm (sbatch)")
        ->type_name("local|slurm")
        ->default_str("local");
    farm->add_option("--segments", farmReq.segments, "split the job into N segments")
        ->type_name("N")
        ->default_str("1")
        ->check(within(1, kMaxSegments, ""));
    farm->add_option("--jobs", farmReq.jobs, "local: run J segments at once")
        ->type_name("J")
        ->default_str("1")
        ->check(within(1, 1024, ""));
    farm->add_option("--retries", farmReq.retries, "run a failed segment again up to R times")
        ->type_name("R")
        ->default_str("1")
        ->check(within(0, 100, ""));
    farm->add_flag("--dry-run", farmReq.dryRun,
                   "plan the job and write its folder, then print the job scripts and the commands "
                   "that would run them instead of running them");
    farm->add_option("--job-dir", farmReq.jobFolder,
                     "the job's folder, on a file system every node shares (default: OUT.job next "
                     "to the output)")
        ->type_name("DIR");
    farm->add_option("--program", farmReq.program,
                     "the vellara program as the segments run it (default: this one)")
        ->type_name("PATH");
    // Takes one value each time it appears and gathers them in order: --sbatch=--partition=video
    // --sbatch=--mem=8G gives two entries. The form with = keeps a value that starts with dashes
    // from being read as an option, and allow_extra_args(false) keeps the option from swallowing
    // the words after its value, such as the videos.
    farm->add_option("--sbatch", farmReq.sbatchOptions,
                     "an option for every sbatch submission, e.g. --sbatch=--partition=video "
                     "(repeatable)")
        ->type_name("OPTION")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    // Both bounds must have the same type, or the template argument cannot be deduced: 600.0 here,
    // not 600.
    farm->add_option("--poll", farmReq.pollSeconds, "slurm: seconds between looks at the queue")
        ->type_name("SECONDS")
        ->default_str("2")
        ->check(within(0.1, 600.0, " seconds"));

    // preview
    auto* preview = app.add_subcommand("preview", "stitch one frame into a PNG picture");
    preview->footer(kExitNoteNoVideo);
    RigOptions previewRig;
    RawPreviewArguments previewRaw;
    addRigOptions(*preview, previewRig, false);
    // Fills the same field as --start does for stitch, so the time travels to the checks with the
    // rest of the rig arguments.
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
    // With the default of 10 seconds, offsets up to 5 seconds are found. A shift of 0.25 seconds
    // corresponds to 2000 samples at 8000 Hz.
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
    // The fields' initial values are the defaults, and the help texts below are built from them
    // and from the kDemo constants, so changing a default or a limit changes the help with it.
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
    // The casts are for display, as std::to_string would print a double with six decimals. They
    // cut off fractions: a limit of 2.5 would show as 2 while the check still used 2.5.
    demo->add_option("--seconds", demoReq.seconds,
                     "length of the camera videos, " +
                         std::to_string(static_cast<int>(kDemoMinSeconds)) + " to " +
                         std::to_string(static_cast<int>(kDemoMaxSeconds)) + " seconds")
        ->type_name("T")
        ->default_str(std::to_string(static_cast<int>(demoReq.seconds)))
        ->check(within(kDemoMinSeconds, kDemoMaxSeconds, " seconds"));

    // argc counts the program's own name, so this is a call without any words.
    if (argc <= 1) {
        std::fprintf(stderr,
                     "vellara: error: a command is required: stitch, preview, farm, join, sync, probe or demo\n"
                     "Run with --help for more information.\n");
        return kExitUsage;
    }
    // CLI11 would take an unknown first word for an extra argument, and with --help show the
    // general help and succeed: a mistyped command must be named as the mistake.
    // The program's own options are all flags, so the first word that is no option is the command.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Options before the command are passed over, so "vellara --verbose stitch" checks
        // "stitch". When there are only options, as in "vellara --help", the loop ends without a
        // verdict and the parser decides.
        if (word.empty() || word[0] == '-') continue;
        // With a filter, get_subcommands searches the registered commands whether or not they have
        // been parsed, which is why this works before app.parse. An empty result means that no
        // command has this name.
        if (app.get_subcommands([&](CLI::App* c) { return c->check_name(word); }).empty()) {
            std::fprintf(stderr,
                         "vellara: error: \"%s\" is not a command; the commands are stitch, "
                         "preview, farm, join, sync, probe and demo\nRun with --help for more information.\n",
                         word.c_str());
            return kExitUsage;
        }
        // Only the first word is judged; the ones after it are the command's arguments, such as
        // file names.
        break;
    }
    try {
        // The order of the catch clauses matters: the help and version requests derive from
        // ParseError, so its clause has to come last, or --help would end with the code for a
        // mistake. For those requests app.exit prints the text and returns 0.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for its message only. CLI11 returns a code of its own for each kind of error,
        // which would not match the exit codes the help promises.
        app.exit(e);
        return kExitUsage;
    }
    // Placed after the parse, which sets `verbose`, and before the commands, so that the log level
    // and the receiver are in force for all their library calls.
    setLibraryLog(verbose ? 3 : 0);
    setDiagnosticReceiver(printLibraryLine, nullptr);

    if (*stitch) {
        // The raw arguments become a request only through the check. No value means a mistake in
        // them, reported with the usage code before any work starts; farm and preview follow the
        // same pattern.
        auto checked = checkStitchArguments(finish(stitchOptions));
        if (!checked.value) return fail(checked.error, kExitUsage);
        return runStitch(*checked.value);
    }
    if (*join) return runJoin(joinJob);
    if (*farm) {
        // With other words refused here, the choice below can take everything that is not slurm as
        // local.
        if (scheduler != "local" && scheduler != "slurm")
            return fail("--scheduler takes local or slurm, not " + scheduler, kExitUsage);
        farmReq.scheduler = scheduler == "slurm" ? Scheduler::Slurm : Scheduler::Local;
        auto checked = checkStitchArguments(finish(farmOptions));
        if (!checked.value) return fail(checked.error, kExitUsage);
        // The parse has already put the farm's own settings, such as segments and retries, into
        // farmReq; the checked stitch completes it.
        farmReq.stitch = *checked.value;
        return runFarm(farmReq);
    }
    if (*preview) {
        // As for stitch, the rig was parsed into its own struct and has to be brought in before
        // the check.
        previewRaw.rig = finish(previewRig);
        auto checked = checkPreviewArguments(previewRaw);
        if (!checked.value) return fail(checked.error, kExitUsage);
        return runPreview(*checked.value);
    }
    if (*sync) return runSync(syncVideos, syncSeconds, syncJson);
    if (*probe) return runProbe(probeVideos, probeJson);
    if (*demo) return runDemo(demoReq);
    // The parse lets no call through without a command, so this is reached only if a command is
    // added above without a branch here.
    return kExitUsage;
}

}  // namespace
}  // namespace vellara::host

int main(int argc, char** argv) {
    // Whatever a command throws ends the program with a message and exit 1, after the objects
    // on the way out have given back what they hold, rather than in std::terminate.
    int code = vellara::host::kExitFailure;
    try {
        // Parse errors are already answered inside run; the clauses below take what the commands,
        // or the setting up of the options, throw.
        code = vellara::host::run(argc, argv);
    } catch (const std::exception& e) {
        return vellara::host::fail(std::string("an unexpected failure: ") + e.what());
    } catch (...) {
        return vellara::host::fail("an unexpected failure");
    }
    // Every command that finishes its output when stopped answers as a shell would report the
    // signal that stopped it.
    if (code == vellara::host::kExitInterrupted && vellara::host::interruptRequested())
        return vellara::host::interruptedExitCode();
    // Other codes pass unchanged even if a signal has arrived: a command that returned 0 keeps 0.
    // Only kExitInterrupted is translated, for instance to 143 after SIGTERM, number 15.
    return code;
}

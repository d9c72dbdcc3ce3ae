// The demo: a synthetic rig written with the synthetic-media library, then the same road a
// user takes: find the offsets from the sound, stitch with them, write a preview.
#include "host/demo_command.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "host/console.h"
#include "host/demo_rig.h"
#include "host/library_session.h"
#include "host/messages.h"
#include "host/requests.h"
#include "host/sound_sync.h"
#include "host/stitch_run.h"
#include "synth/fisheye_rig.h"

namespace vellara::host {
namespace {

// The recording starts are fixed for the demo, so that runs compare.
constexpr uint64_t kDemoSeed = 7;

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string oneDecimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

synth::FisheyeRig demoRig(const DemoRequest& req) {
    synth::FisheyeRig rig;
    rig.cameras = req.cameras;
    rig.size = req.cameraSize;
    rig.seconds = req.seconds;
    rig.soundStarts = synth::plantedSoundStarts(rig.cameras, rig.seconds, kDemoSeed);
    // Each camera's panel counts frames of one shared clock, so that the stitched panels
    // agree once the inputs are lined up.
    rig.firstIndex.clear();
    for (int64_t start : rig.soundStarts)
        rig.firstIndex.push_back(worldFrameIndex(start, rig.frameRate.value()));
    return rig;
}

// Finds the offsets the way `vellara sync` does and says how far they are from the planted
// ones. False when the synchronisation itself failed.
bool compareOffsets(const synth::FisheyeRig& rig, const synth::RigFiles& files, float seconds) {
    LibrarySession session;
    if (auto e = session.startMediaPlatform(); !e.empty()) {
        fail(e);
        return false;
    }
    const SyncOutcome outcome = synchroniseSound(files.videos, seconds);
    const Explanation e = explainSyncResult(outcome.result);
    if (e.severity == Explanation::Severity::Error) {
        fail("audio synchronisation: " + e.text);
        return false;
    }
    say("offsets found from the sound (result " + std::to_string(outcome.result) + ": " + e.text + "):");
    const std::vector<int64_t> planted = plantedShiftSamples(rig.soundStarts);
    long worst = 0;
    for (int i = 0; i < rig.cameras; ++i) {
        say("  " + offsetReportLine(i, planted[i], outcome.shifts[i]));
        worst = std::max(worst, std::labs(shiftInSamples(outcome.shifts[i]) - static_cast<long>(planted[i])));
    }
    if (worst == 0)
        say("every offset recovered exactly, to the sample at 8000 Hz");
    else
        warn("the recovered offsets differ from the planted ones by up to " + std::to_string(worst) +
             " samples at 8000 Hz");
    return true;
}

}  // namespace

int runDemo(const DemoRequest& req) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(req.outputDir, ec);
    if (ec || !fs::is_directory(req.outputDir))
        return fail("cannot create the folder " + req.outputDir);
    const fs::path dir = fs::absolute(req.outputDir);

    const synth::FisheyeRig rig = demoRig(req);
    say("writing the demo rig: " + std::to_string(rig.cameras) + " fisheye cameras of " +
        std::to_string(rig.size) + "x" + std::to_string(rig.size) + ", " + oneDecimal(rig.seconds) +
        " s each, into " + dir.string());
    const auto started = std::chrono::steady_clock::now();
    synth::RigFiles files;
    if (synth::Status s = synth::writeFisheyeRig(rig, dir.string(), files); !s)
        return fail("cannot write the demo rig: " + s.error());
    say("  done in " + oneDecimal(secondsSince(started)) + " s: " + files.project);

    const float syncSeconds = demoSyncSeconds(rig.seconds);
    if (!compareOffsets(rig, files, syncSeconds)) return kExitFailure;

    StitchRequest stitch;
    stitch.rig.project = files.project;
    stitch.rig.videos = files.videos;
    stitch.rig.layout = Layout::Mono;
    stitch.rig.size = demoOutputSize(rig.size);
    stitch.rig.syncSeconds = syncSeconds;
    // GL on graphics hardware, the CPU renderer elsewhere, as a user's own run would choose.
    stitch.rig.renderer = RendererChoice::Auto;
    stitch.output = (dir / "panorama.mp4").string();
    stitch.codec = Codec::H264;
    say("stitching with the offsets into " + stitch.output);
    if (int code = runStitch(stitch); code != kExitOk) return code;

    PreviewRequest preview;
    preview.rig = stitch.rig;
    preview.rig.start = rig.seconds / 2;
    preview.output = (dir / "preview.png").string();
    if (int code = runPreview(preview); code != kExitOk) return code;

    say("the demo is in " + dir.string() + ": panorama.mp4 (the stitched video), preview.png, and "
        "the rig (rig.pto and the camera videos) for the other commands");
    return kExitOk;
}

}  // namespace vellara::host

// Probe through the decoder pool, synchronisation through the syncer.
#include "host/inspect_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <nlohmann/json.hpp>

#include "api/VellaraEngine.h"
#include "host/console.h"
#include "host/library_session.h"
#include "host/messages.h"
#include "host/sound_sync.h"
#include "host/text_utf16.h"

namespace vellara::host {
namespace {

// Two commands that report on input videos, as text lines or as one JSON document. Probing opens
// the inputs one after another and carries on past one that fails, while synchronising gives up at
// the first unusable path, because the shifts are computed over all inputs together. Both keep a
// session object on the stack, so what it started is released on every return. The exit code tells
// of failure in either output form.
std::string severityName(Explanation::Severity s) {
    switch (s) {
    case Explanation::Severity::Fine: return "fine";
    case Explanation::Severity::Note: return "note";
    case Explanation::Severity::Warning: return "warning";
    case Explanation::Severity::Error: return "error";
    }
    return "?";
}

// The shortest decimal that reads back as the same float: the library's shifts are floats, and
// widened to double they would print as 0.15587499737739563 instead of 0.155875.
double asWritten(float value) {
    // std::to_chars writes no terminating zero, so the text is taken as the range from buf to end.
    // Parsing it as a double gives the double nearest the short decimal, which the JSON writer
    // then prints in that short form.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return value;
    return std::strtod(std::string(buf, end).c_str(), nullptr);
}

}  // namespace

int runProbe(const std::vector<std::string>& videos, bool json) {
    LibrarySession session;
    // The init-statement keeps the error text local to its line; an empty text means success.
    if (auto e = session.createGlContext(); !e.empty()) return fail(e);
    if (auto e = session.startMediaPlatform(); !e.empty()) return fail(e);
    nlohmann::json list = nlohmann::json::array();
    bool allOpened = true;
    for (const auto& path : videos) {
        const InputInfo info = probeInput(path);
        allOpened = allOpened && info.opened;
        // Rounded because the product can fall just short of a whole number: 10.01 s at 29.97
        // frames a second gives 299.9997, which counts as 300 frames where truncation would say
        // 299.
        const long long frames = std::llround(static_cast<double>(info.duration) * info.frameRate);
        if (json) {
            // An input that did not open keeps its place in the list with only these two fields,
            // so a reader must check "opened" before using the rest.
            nlohmann::json entry = {{"path", info.path}, {"opened", info.opened}};
            if (info.opened) {
                entry["width"] = info.width;
                entry["height"] = info.height;
                entry["frame_rate"] = info.frameRate;
                entry["duration"] = info.duration;
                entry["frames"] = frames;
                entry["sound"] = info.hasSound;
            }
            list.push_back(entry);
        } else if (!info.opened) {
            // The others are still described; the exit code says that one failed.
            fail("cannot open the video " + path);
        } else {
            char line[256];
            std::snprintf(line, sizeof line, "%dx%d, %.3f frames a second, %.3f s (%lld frames), %s",
                          info.width, info.height, info.frameRate, info.duration, frames,
                          info.hasSound ? "with sound" : "no sound");
            // The path is joined on outside the fixed buffer, so its length cannot cut off the
            // figures.
            say(path + ": " + line);
        }
    }
    // Printed once after the loop, so that standard output holds a single JSON document even when
    // some inputs failed.
    if (json) say(nlohmann::json{{"inputs", list}}.dump(2));
    return allOpened ? kExitOk : kExitFailure;
}

int runSync(const std::vector<std::string>& videos, float seconds, bool json) {
    for (const auto& path : videos) {
        // Paths are checked before the media platform starts, so a mistyped name is reported by
        // name and costs no start-up. The file is opened only to see that it can be read, and
        // closed at once.
        if (!utf8ToUtf16(path)) return fail("the path " + path + " is not valid UTF-8");
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
        } else {
            return fail("cannot open the video " + path);
        }
    }
    LibrarySession session;
    if (auto e = session.startMediaPlatform(); !e.empty()) return fail(e);
    const SyncOutcome outcome = synchroniseSound(videos, seconds);
    const int32_t result = outcome.result;
    const std::vector<float>& shifts = outcome.shifts;
    const Explanation e = explainSyncResult(result);

    if (json) {
        nlohmann::json list = nlohmann::json::array();
        // Shifts are matched to videos by position, so the outcome must hold one for each path,
        // even when the result is an error.
        for (size_t i = 0; i < videos.size(); ++i)
            list.push_back({{"path", videos[i]},
                            {"shift_seconds", asWritten(shifts[i])},
                            {"shift_samples", shiftInSamples(shifts[i])}});
        say(nlohmann::json{{"result", result},
                           {"severity", severityName(e.severity)},
                           {"explanation", e.text},
                           {"sample_rate", kSyncAnalysisRate},
                           {"inputs", list}}
                .dump(2));
    } else {
        for (size_t i = 0; i < videos.size(); ++i) {
            char line[160];
            std::snprintf(line, sizeof line, "input %zu: skip %.6f s (%ld samples at %d Hz)  ", i,
                          shifts[i], shiftInSamples(shifts[i]), kSyncAnalysisRate);
            say(line + videos[i]);
        }
        say("result " + std::to_string(result) + ": " + e.text);
    }
    // Tested only after the report is printed, so a failed synchronisation still shows its result
    // and shifts.
    if (e.severity == Explanation::Severity::Error) return kExitFailure;
    // In JSON form the severity and text are already in the document, so no separate warning is
    // given.
    if (e.severity == Explanation::Severity::Warning && !json) warn(e.text);
    return kExitOk;
}

}  // namespace vellara::host

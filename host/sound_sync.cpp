// kynAudioSync, processAudios, getAudioShiftAt and deleteSyncer in their order.
#include "host/sound_sync.h"

#include "api/VellaraEngine.h"
#include "host/text_utf16.h"

namespace vellara::host {

// Runs one pass through the library's syncer, whose calls share state without a handle: start,
// process, read one shift per path, and only then delete.
SyncOutcome synchroniseSound(const std::vector<std::string>& paths, float seconds) {
    std::vector<std::u16string> wide;
    for (const auto& p : paths) wide.push_back(utf8ToUtf16(p).value_or(std::u16string()));
    // Pointers are taken only once wide is complete, since its growth could move the strings they
    // point into.
    std::vector<const char16_t*> list;
    for (const auto& w : wide) list.push_back(w.c_str());
    SyncOutcome outcome;
    kynAudioSync(list.data(), static_cast<uint32_t>(list.size()));
    outcome.result = processAudios(seconds);
    for (size_t i = 0; i < paths.size(); ++i)
        outcome.shifts.push_back(getAudioShiftAt(static_cast<int32_t>(i)));
    deleteSyncer();
    return outcome;
}

}  // namespace vellara::host

// Wording of the library's result codes.
#include "host/messages.h"

#include <cstdio>
#include <string_view>

namespace vellara::host {

// Turns the library's integer results into a severity and a sentence, and tidies the text it
// prints. Both explain functions are lookups without state, and a code they do not know still
// gives a sentence carrying its number. printLibraryLine passes a text through
// withoutReleaseNotices and writes what is left, if anything, to stderr.
Explanation explainLoadResult(int32_t code, int32_t videoCount) {
    using S = Explanation::Severity;
    switch (code) {
    case 0: return {S::Fine, {}};
    case 1:
        // The library still loads and prepares the rig: this is information, not a fault.
        return {S::Note,
                "the cameras of the project together cover the horizon more than 2.1 times over"};
    case 2:
        // The wording follows the count: 1 gives "does not describe 1 image, one for the video
        // given", 6 gives "does not describe 6 images, one for each video given".
        return {S::Error, "the project does not describe " + std::to_string(videoCount) +
                              (videoCount == 1 ? " image, one for the video given"
                                               : " images, one for each video given")};
    case 3: return {S::Error, "an image of the project is pitched more than 20°"};
    case 4: return {S::Error, "an image of the project is not a fisheye image"};
    case 5: return {S::Error, "the project file's name must end in pts or pto"};
    default:
        return {S::Error, "the project could not be loaded (result " + std::to_string(code) + ")"};
    }
}

Explanation explainSyncResult(int32_t code) {
    using S = Explanation::Severity;
    switch (code) {
    case 0: return {S::Fine, "every offset was found, and none disagreed with a second estimate over a shorter stretch"};
    case 1:
        return {S::Warning,
                "some offset lay at the edge of the searched range and disagreed with a second "
                "estimate over a shorter stretch, which was used instead; check the result"};
    case 2: return {S::Warning, "some offset could not be estimated plausibly; check the result"};
    case -1:
        return {S::Warning,
                "some input is silent at its start (or has no sound); its shift is 0"};
    case 103: return {S::Error, "there were no inputs to synchronise"};
    case 104:
        return {S::Warning,
                "there was not enough memory to compare the sound over that many seconds; every "
                "shift is 0 (try fewer seconds)"};
    default:
        return {S::Warning, "the synchronisation gave an unknown result (" + std::to_string(code) + ")"};
    }
}

std::string withoutReleaseNotices(std::string text) {
    static constexpr std::string_view kNotice = "deallocated decoder";
    // The search restarts at the front after each erase, so a notice formed by joining the text on
    // both sides is found too; each pass shortens the text, so the loop ends.
    for (size_t at; (at = text.find(kNotice)) != std::string::npos;) text.erase(at, kNotice.size());
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of blanks alone counts as nothing; past this return the text is not empty, which back()
    // below needs.
    if (first == std::string::npos) return {};
    text.erase(0, first);
    if (text.back() != '\n') text.push_back('\n');
    return text;
}

void printLibraryLine(const char* text, void* /*user*/) {
    // A null text is taken as empty, since building a std::string from a null pointer is
    // undefined.
    const std::string rest = withoutReleaseNotices(text ? text : "");
    if (!rest.empty()) std::fputs(rest.c_str(), stderr);
}

}  // namespace vellara::host

// The library's result codes as the user reads them.
#include "host/messages.h"

#include <gtest/gtest.h>

namespace vellara::host {
namespace {

using S = Explanation::Severity;

// Feeds result codes and printed text to the functions behind the program's messages and checks
// the severity and the words that come back. Each test walks a table of cases independently of the
// others. Load messages in the table are compared as whole strings, so any change of wording must
// be made here too, while sync messages and the overlap note are only searched for a phrase.
TEST(Messages, LoadResults) {
    struct Case { int32_t code; int32_t count; S severity; const char* text; };
    const Case kCases[] = {
        {0, 6, S::Fine, ""},
        {2, 6, S::Error, "the project does not describe 6 images, one for each video given"},
        {2, 1, S::Error, "the project does not describe 1 image, one for the video given"},
        {3, 6, S::Error, "an image of the project is pitched more than 20°"},
        {4, 6, S::Error, "an image of the project is not a fisheye image"},
        {5, 6, S::Error, "the project file's name must end in pts or pto"},
        {9, 6, S::Error, "the project could not be loaded (result 9)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        // The count shapes the wording: code 2 with 6 gives "6 images, one for each video given",
        // with 1 the singular "1 image, one for the video given".
        Explanation e = explainLoadResult(c.code, c.count);
        EXPECT_EQ(e.severity, c.severity);
        EXPECT_EQ(e.text, c.text);
    }
    // Much overlap is loaded and prepared all the same: a note, neither a warning nor an error.
    Explanation overlap = explainLoadResult(1, 6);
    EXPECT_EQ(overlap.severity, S::Note);
    EXPECT_NE(overlap.text.find("2.1 times"), std::string::npos);
}

TEST(Messages, ReleaseNoticesAreDroppedAndOtherTextKept) {
    struct Case { const char* printed; const char* passedOn; };
    // A notice goes together with its own line break, and text left without one gains it:
    // "deallocated decoderSomething else" comes out as "Something else\n".
    const Case kCases[] = {
        {"", ""},
        {"deallocated decoder", ""},
        {"deallocated decoderdeallocated decoderdeallocated decoder", ""},
        {"deallocated decoder\n", ""},
        {"No sample this loop\n", "No sample this loop\n"},
        {"deallocated decoderSomething else", "Something else\n"},
        {"deallocated decoderType change-Should not happen\ndeallocated decoder",
         "Type change-Should not happen\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(withoutReleaseNotices(c.printed), c.passedOn);
    }
}

TEST(Messages, SyncResults) {
    struct Case { int32_t code; S severity; const char* words; };
    // Only 103 is an error here; even the unknown 7 stays a warning and shows its number.
    const Case kCases[] = {
        {0, S::Fine, "none disagreed"},
        {1, S::Warning, "second estimate"},
        {2, S::Warning, "could not be estimated"},
        {-1, S::Warning, "silent"},
        {103, S::Error, "no inputs"},
        {104, S::Warning, "not enough memory"},
        {7, S::Warning, "unknown result (7)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        Explanation e = explainSyncResult(c.code);
        EXPECT_EQ(e.severity, c.severity);
        EXPECT_NE(e.text.find(c.words), std::string::npos) << e.text;
    }
}

}  // namespace
}  // namespace vellara::host

// eng_load through the shared library's C interface, as a host calls it.
#include <gtest/gtest.h>

#include <string>

#include "api/VellaraEngine.h"
#include "tests/rig/rig_fixtures.h"
#include "tests/support/gl_fixture.h"

namespace {

using vellara::testing::writeProject;

// Writes small .pto and .pts files, hands their paths to eng_load with a camera count and an order
// array, and compares the returned code and the array's first two slots with a table.
class EngLoadExport : public vellara::testing::GlTest {};

TEST_F(EngLoadExport, ResultsAndOrderThroughTheCInterface) {
    const std::string two = writeProject(
        "two.pto", "i w640 h640 f3 v150 y90\ni w640 h640 f3 v150 y-90\n");
    const std::string wide = writeProject(
        "wide.pts", "#-imgfile 640 640\no f3 v200 y0\n#-imgfile 640 640\no f3 v200 y180\n"
                    "#-imgfile 640 640\no f3 v200 y90\n#-imgfile 640 640\no f3 v200 y-90\n");
    const std::string steep = writeProject("steep.pto", "i w64 h64 f3 v150 y0 p21\n");
    const std::string format = writeProject("format.pto", "i w64 h64 f4 v150 y0\n");
    struct Case {
        const char* what;
        std::string path;
        int32_t count, result;
        int32_t order0, order1;  // expected, or −7 (left alone)
    };
    // Results 0 and 1 both come with an order; for 2 to 5 the array must keep its fill.
    const Case kCases[] = {
        {"two cameras", two, 2, 0, 1, 0},
        {"coverages beyond 4.2 pi", wide, 4, 1, 3, 0},
        {"wrong count", two, 3, 2, -7, -7},
        {"pitch", steep, 1, 3, -7, -7},
        {"format", format, 1, 4, -7, -7},
        {"upper-case ending", two.substr(0, two.size() - 3) + "PTO", 2, 5, -7, -7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The fill −7 is not a camera index, so an untouched slot can be told from a written one;
        // four slots hold the largest rig here.
        int32_t order[4] = {-7, -7, -7, -7};
        EXPECT_EQ(eng_load(c.path.c_str(), c.count, order), c.result);
        EXPECT_EQ(order[0], c.order0);
        EXPECT_EQ(order[1], c.order1);
    }
    // Count 0 does not excuse a null path.
    EXPECT_EQ(eng_load(nullptr, 0, nullptr), 5);
}

}  // namespace

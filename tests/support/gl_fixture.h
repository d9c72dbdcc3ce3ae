// The one headless GL context of a test process, and the fixture GL tests derive from.
#pragma once

#include <gtest/gtest.h>

namespace vellara::testing {

// Creates the process's context on first use (EGL surfaceless, GLEW loaded) and keeps it
// current on the main thread until the process ends. Null when no context can be made;
// `whyNot()` then says why.
bool sharedGlContextReady();
const char* whyNot();

// Fails the test at once when there is no context; every GL test derives from it.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sharedGlContextReady()) << whyNot();
    }
};

}  // namespace vellara::testing

// main() of the GL test executables: the context is made before any test runs, so every
// test of the process shares it.
#include <gtest/gtest.h>

#include "tests/support/gl_fixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vellara::testing::sharedGlContextReady();
    return RUN_ALL_TESTS();
}

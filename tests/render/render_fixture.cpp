// The engine suites' fixture; see render_fixture.h.
#include "tests/render/render_fixture.h"

#include "render/engine.h"
#include "tests/render/test_engine.h"

namespace vellara::testing {

void EngineTest::SetUp() {
    GlTest::SetUp();
    engineInit(testEngine(), testRig());
}

void EngineTest::TearDown() {
    engineClean(testEngine(), testRig());
    engineSetInOutput(testEngine(), 4096, 2048);
}

}  // namespace vellara::testing

// The engine suites' fixture; see render_fixture.h.
#include "tests/render/render_fixture.h"

#include "render/engine.h"

namespace vellara::testing {

void EngineTest::SetUp() {
    GlTest::SetUp();
    engineInit();
}

void EngineTest::TearDown() {
    engineClean();
    engineSetInOutput(4096, 2048);
}

}  // namespace vellara::testing

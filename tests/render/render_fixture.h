// The engine suites' fixture: a fresh engine on the shared context for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/render/angular_rig.h"
#include "tests/support/gl_fixture.h"

namespace vellara::testing {

// Every test starts from a fresh engine and leaves none.
class EngineTest : public GlTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Renders the rig with per-camera frames into a fresh output texture and reads it back.
    std::vector<uint8_t> render(const std::vector<Nv12Frame>& frames, int width, int height,
                                int32_t layout, float verticalScale) {
        return renderRig(frames, width, height, layout, verticalScale);
    }
};

}  // namespace vellara::testing

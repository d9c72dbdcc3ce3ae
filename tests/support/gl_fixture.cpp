// The shared headless context of the GL tests.
#include "tests/support/gl_fixture.h"

#include <GL/glew.h>

#include <memory>
#include <string>

#include "host/headless_gl.h"

namespace vellara::testing {
namespace {

struct SharedContext {
    std::unique_ptr<HeadlessGlContext> context;
    std::string error;
};

SharedContext& shared() {
    static SharedContext* s = [] {
        auto* created = new SharedContext;  // lives until the process ends
        created->context = HeadlessGlContext::create(&created->error);
        // Without a GLX display glewInit answers 4 after it has loaded every entry point.
        if (created->context) glewInit();
        return created;
    }();
    return *s;
}

}  // namespace

bool sharedGlContextReady() { return shared().context != nullptr; }
const char* whyNot() { return shared().error.c_str(); }

}  // namespace vellara::testing

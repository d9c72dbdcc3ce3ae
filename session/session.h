// One stitching session: everything that the work on one rig keeps from one call to the next
// (the rig, its renderers, the reader pools, the encoder slot, the publishing settings). The
// library's code takes the parts it needs as arguments; only api/ reaches the process-wide
// default session that the original exports imply, and a library user may hold more.
#pragma once

#include "render/cpu/cpu_renderer.h"
#include "render/publish_settings.h"

namespace vellara {

struct Session {
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Publishing: the gains, nadir and marks the renderers are given, and the CPU renderer.
    PublishSettings publish;
    cpu::CpuRenderer cpuRenderer;
};

}  // namespace vellara

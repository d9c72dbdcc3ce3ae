// What a publish adds to the stitched frame beyond the cameras' pictures: each camera's
// exposure gains, the nadir patch and the library's marks. A session keeps one; the exports
// write it between frames and the renderers take its parts as arguments.
#pragma once

#include "exposure/camera_gains.h"
#include "render/nadir_patch.h"
#include "rig/output_marks.h"

namespace vellara {

struct PublishSettings {
    CameraGains gains;   // cpu_setGains
    NadirSetting nadir;  // eng_setNadir
    OutputMarks marks;   // eng_setMarks
};

}  // namespace vellara

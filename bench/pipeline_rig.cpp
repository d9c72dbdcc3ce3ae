// Writes the standard rig of the pipeline benchmark: six 1920 x 1920 fisheye cameras of the
// synthetic scene at 30 frames a second, 10 s, each with the shared sound from its own start.
//   pipeline_rig DIR [SIZE SECONDS]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "synth/fisheye_rig.h"

int main(int argc, char** argv) {
    namespace synth = vellara::synth;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [SIZE SECONDS]\n", argv[0]);
        return 2;
    }
    synth::FisheyeRig rig;
    rig.cameras = 6;
    rig.size = argc > 2 ? std::atoi(argv[2]) : 1920;
    rig.seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    rig.supersample = 1;
    rig.soundStarts = synth::plantedSoundStarts(rig.cameras, rig.seconds, 7);
    std::filesystem::create_directories(argv[1]);
    synth::RigFiles files;
    const synth::Status status = synth::writeFisheyeRig(rig, argv[1], files);
    if (!status.ok()) {
        std::fprintf(stderr, "pipeline_rig: %s\n", status.error().c_str());
        return 1;
    }
    for (int i = 0; i < rig.cameras; ++i) {
        const synth::FisheyeCamera cam = synth::rigCamera(rig, i);
        std::printf("%s %g\n", files.videos[i].c_str(), cam.yaw);
    }
    return 0;
}

// The store's one owner: allocation, replacement and release of the rig and its textures.
#include "rig/rig_store.h"

#include <utility>

#include "rig/camera_record.h"

namespace vellara {

int32_t cameraCount = 0;
CameraRecord* cameras = nullptr;

namespace {
bool prepared = false;
bool texturesInstalled = false;
std::vector<Texture>* lookupTextures = nullptr;  // never destroyed at exit: GL may be gone

void releaseTextures() {
    if (lookupTextures != nullptr) {
        while (!lookupTextures->empty()) lookupTextures->pop_back();  // reverse order
    }
    for (int32_t i = 0; i < cameraCount; ++i) cameras[i].remapTexture = 0;
    texturesInstalled = false;
}
}  // namespace

void installRig(int32_t count) {
    // new[] constructs in order and delete[] destroys in reverse order, in one block.
    CameraRecord* fresh = count > 0 ? new CameraRecord[static_cast<std::size_t>(count)] : nullptr;
    releaseRig();
    cameras = fresh;
    cameraCount = count > 0 ? count : 0;
}

void releaseRig() {
    releaseTextures();
    delete[] cameras;
    cameras = nullptr;
    cameraCount = 0;
    prepared = false;
}

bool rigPrepared() { return prepared; }
void markRigPrepared() { prepared = true; }

void installRemapTextures(std::vector<Texture> textures) {
    if (static_cast<int64_t>(textures.size()) != cameraCount) return;
    releaseTextures();
    if (lookupTextures == nullptr) lookupTextures = new std::vector<Texture>;
    *lookupTextures = std::move(textures);
    for (int32_t i = 0; i < cameraCount; ++i)
        cameras[i].remapTexture = (*lookupTextures)[static_cast<std::size_t>(i)].get();
    texturesInstalled = true;
}

bool remapTexturesInstalled() { return texturesInstalled || cameraCount == 0; }

}  // namespace vellara

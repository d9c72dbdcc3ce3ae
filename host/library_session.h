// The library's process-wide state as one owner: the media platform, the frame readers, the
// engine (with the empty decoder pool that loads its GL entry points) or the CPU renderer, the
// encoder and the host's output texture, released in the reverse order of their creation
// (encoder, renderer, engine, decoder pool, readers, platform) however a command ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_gl.h"
#include "host/stitch_options.h"

namespace vellara::host {

// What a frame reader (or, for a probe, the decoder pool) says about one input.
struct InputInfo {
    std::string path;
    bool opened = false;
    int32_t width = 0;
    int32_t height = 0;
    float frameRate = 0;
    // The rate as the frame readers give it (0/0 from the decoder pool, which gives a float).
    int32_t rateNumerator = 0;
    int32_t rateDenominator = 0;
    float duration = 0;
    float firstFrameTime = 0;  // where frame 0 lies on the decoder's clock (getFirstFrameTime)
    bool hasSound = false;
};

class LibrarySession {
public:
    LibrarySession() = default;
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    // Each returns an empty string on success, else why it failed in words.
    std::string createGlContext();
    std::string startMediaPlatform();
    // Opens input i of `paths` in frame reader slot i.
    std::string openFrameReaders(const std::vector<std::string>& paths);
    const std::vector<InputInfo>& inputs() const { return inputs_; }
    // The GL entry points, eng_init, eng_setInOutput and a host texture of that size for the
    // output.
    std::string startEngine(FrameSize size);
    uint32_t outputTexture() const { return outputTexture_; }

    // cpu_prepare was called: cpu_clean releases its maps and threads.
    void cpuRendererPrepared() { cpuRenderer_ = true; }
    // eng_load was called without an engine: eng_clean releases the rig (no GL call then).
    void rigLoaded() { rig_ = true; }

    void encoderCreated() { encoder_ = true; }
    // finalizeEncode's result; the encoder is deleted with the session.
    int32_t finalizeEncoder();

private:
    std::unique_ptr<HeadlessGlContext> gl_;
    bool platform_ = false;
    bool decoders_ = false;
    bool engine_ = false;
    bool encoder_ = false;
    bool frameReaders_ = false;
    bool cpuRenderer_ = false;
    bool rig_ = false;
    uint32_t outputTexture_ = 0;
    std::vector<InputInfo> inputs_;
};

// Probes one input on its own (a pool of one slot, so that the pool's own check of slot 0
// tells whether it opened). Needs a session with a GL context and the platform started.
InputInfo probeInput(const std::string& path);

}  // namespace vellara::host

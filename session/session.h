// One stitching session: everything that the work on one rig keeps from one call to the next
// (the rig, its renderers, the reader pools, the encoder slot, the publishing settings). The
// library's code takes the parts it needs as arguments; only api/ reaches the process-wide
// default session that the original exports imply, and a library user may hold more.
#pragma once

#include "audio/syncer.h"
#include "media/decode/decoder_pool.h"
#include "media/decode/frame_readers.h"
#include "media/encode/encoder_slot.h"
#include "render/cpu/cpu_renderer.h"
#include "render/gl_engine.h"
#include "render/publish_settings.h"
#include "rig/rig_store.h"

namespace vellara {

struct Session {
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The rig (`cameraCount` records at `cameras`), and the GL renderer's state: engine,
    // settings, pass cuts, lookup textures, composer. Their GL names go in eng_clean.
    RigStore rig;
    GlEngine glEngine;

    // Publishing: the gains, nadir and marks the renderers are given, and the CPU renderer.
    PublishSettings publish;
    cpu::CpuRenderer cpuRenderer;

    // Sound synchronisation: the inputs lined up by their sound, and their shifts.
    audio::SyncerSlot syncer;

    // Media: the GL decoders, the frame readers, the encoder slot (destroyed in this order's
    // reverse: the encoder before the decoders it took its frame rate from).
    decode::DecoderPool decoders;
    decode::FrameReaderPool frameReaders;
    encode::EncoderSlot encoder;
};

}  // namespace vellara

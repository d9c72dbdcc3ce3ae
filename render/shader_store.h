// The shader store: writable blocks that hold most of the engine's shader texts in their
// stored (rotated) form. Texts are plain only while the engine compiles them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellara {

struct ShaderStoreBlock {
    uint8_t* bytes;  // `size` bytes, then a zero byte that the rotation never touches
    std::size_t size;
};

struct ShaderStore {
    ShaderStoreBlock* blocks;
    int count;
};

// The engine's store, in this order: the vertex text, the camera text for other input
// targets, the outer blend texts 0 to 4, the inner blend texts 0 to 4, the copy text.
extern ShaderStore shaderStore;
// The per-band blend texts (outer 0 to 4, inner 0 to 4), used when that form is chosen.
extern ShaderStore perBandBlendStore;

enum StoreBlock : int {
    kVertexBlock = 0,
    kCameraAltBlock = 1,
    kOuterBlendBlock0 = 2,
    kInnerBlendBlock0 = 7,
    kCopyBlock = 12,
    kStoreBlockCount = 13,
};

void restoreStore(ShaderStore& store);
void scrambleStore(ShaderStore& store);

// The whole engine store, to plain text and back, in place.
void restoreShaderStore();
void scrambleShaderStore();

// Block i as a zero-terminated string; plain text only between restore and scramble.
inline const char* storeText(const ShaderStore& store, int i) {
    return reinterpret_cast<const char*>(store.blocks[i].bytes);
}

}  // namespace vellara

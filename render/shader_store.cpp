// Restoring and scrambling the stores block by block, in their fixed order.
#include "render/shader_store.h"

#include "render/byte_rotation.h"

namespace vellara {

void restoreStore(ShaderStore& store) {
    for (int i = 0; i < store.count; ++i) restoreBlock(store.blocks[i].bytes, store.blocks[i].size);
}

void scrambleStore(ShaderStore& store) {
    for (int i = 0; i < store.count; ++i) scrambleBlock(store.blocks[i].bytes, store.blocks[i].size);
}

void restoreShaderStore() { restoreStore(shaderStore); }
void scrambleShaderStore() { scrambleStore(shaderStore); }

}  // namespace vellara

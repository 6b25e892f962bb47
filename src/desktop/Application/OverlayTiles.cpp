#include "Application/OverlayTiles.h"

#include "Texture/TextureRenderer.h"

#include <malloc.h>
#include <optional>

namespace leafshade {

TileRenderFunction overlayTileRenderer() {
    return [](const TextureRenderingInputs& inputs, double scale) {
        return TextureRenderer::renderTile(std::nullopt, inputs, scale);
    };
}

void returnFreedTilesToTheSystem() {
    // A fixed threshold keeps each of those buffers in its own mapping,
    // returned to the system when freed, instead of letting glibc raise the
    // threshold and keep the freed space in the heap for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

} // namespace leafshade

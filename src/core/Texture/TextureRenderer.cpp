#include "Texture/TextureRenderer.h"

namespace leafshade {

std::shared_ptr<const TileImage> TextureRenderer::renderTile(std::optional<uint64_t> seed,
                                                             TextureRenderingInputs const& configuration,
                                                             double scale) {
    return ScalarTextureRenderer::renderTile(seed, configuration, scale);
}

} // namespace leafshade

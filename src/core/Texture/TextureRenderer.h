#pragma once

#include "Texture/TextureTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace leafshade {

enum class ColorSpace {
    sRGB,
};

// A square tile: size × size pixels, 8 bits per channel, red, green, blue,
// alpha, colour premultiplied by alpha, rows packed top row first.
struct TileImage {
    int64_t size {};
    ColorSpace colorSpace {ColorSpace::sRGB};
    std::vector<uint8_t> premultipliedRGBA;

    int64_t bytesPerRow() const { return size * 4; }
};

// Turns rendering inputs and a display scale into a seamless tile of 256
// points on a side. Stateless; the same inputs, seed and scale always give
// the same bytes.
class TextureRenderer {
public:
    static constexpr double tileEdgePoints = 256.0;

    // Pixel edge of the tile at the given scale: round(256 × scale), at least 2.
    static int64_t tileSize(double scale);

    // djb2 over the UTF-8 bytes of the seed text.
    static uint64_t stableSeed(std::string_view seedID);

    static std::shared_ptr<const TileImage> renderTile(std::optional<uint64_t> seed,
        const TextureRenderingInputs& configuration, double scale);
};

} // namespace leafshade

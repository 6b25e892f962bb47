/*
 * Renders a texture tile one pixel at a time on the CPU. A seeded generator feeds layers of value
 * noise, which are blended by weight, optionally modulated by a sine weave, and then turned into
 * premultiplied colour. All layers draw from the same generator in turn, so the order and number
 * of draws are part of the result: changing either changes every later value for the same seed.
 */
#include "Texture/SplitMix64.h"
#include "Texture/TextureRenderer.h"

#include <algorithm>
#include <cmath>

namespace leafshade {

namespace {

// Fills one size by size layer, row by row. Larger cells interpolate between random lattice
// points; a cell of one pixel or less has nothing to interpolate and takes one draw per pixel.
std::vector<float> valueNoise(int64_t size, int64_t cell, SplitMix64& generator) {
    auto const count = static_cast<size_t>(size * size);
    std::vector<float> result(count);
    if (cell <= 1) {
        for (size_t i = 0; i < count; ++i)
            result[i] = generator.nextUnit();
        return result;
    }

    // A tile with room for fewer than two cells gets a single lattice point, which makes the layer
    // one flat value.
    int64_t const b = TextureMath::latticeSize(size, cell);
    std::vector<float> lattice(static_cast<size_t>(b * b));
    for (auto& point : lattice)
        point = generator.nextUnit();

    auto const cellEdge = static_cast<float>(cell);
    for (int64_t y = 0; y < size; ++y) {
        float const fy = static_cast<float>(y) / cellEdge;
        // The modulo wraps the last cell back to the first lattice point, so the noise repeats
        // across the tile's edge when the cell divides the size. With size 256 and cell 64, b is
        // 4, and y = 200 gives fy = 3.125, y0 = 3, y1 = 0 and ty = 0.125.
        int64_t const y0 = static_cast<int64_t>(fy) % b;
        int64_t const y1 = (y0 + 1) % b;
        float const ty = fy - std::floor(fy);
        // Smoothstep, 3t² - 2t³, flattens the blend at lattice points so that cell borders do not
        // show as creases: 0.25 becomes 2.5 * 0.0625 = 0.15625.
        float const sy = (3.0f - (ty + ty)) * (ty * ty);
        for (int64_t x = 0; x < size; ++x) {
            float const fx = static_cast<float>(x) / cellEdge;
            int64_t const x0 = static_cast<int64_t>(fx) % b;
            int64_t const x1 = (x0 + 1) % b;
            float const tx = fx - std::floor(fx);
            float const sx = (3.0f - (tx + tx)) * (tx * tx);
            auto at = [&](int64_t row, int64_t column) {
                return lattice[static_cast<size_t>(row * b + column)];
            };
            float const top = (at(y0, x1) - at(y0, x0)) * sx + at(y0, x0);
            float const bottom = (at(y1, x1) - at(y1, x0)) * sx + at(y1, x0);
            result[static_cast<size_t>(y * size + x)] = (bottom - top) * sy + top;
        }
    }
    return result;
}

} // namespace

std::vector<float> ScalarTextureRenderer::fractalNoise(int64_t size, double scale,
                                                       TextureRenderingInputs const& configuration,
                                                       uint64_t seed) {
    auto const count = static_cast<size_t>(size * size);
    std::vector<float> accumulator(count, 0.0f);

    // Never below 0.0001, so an empty list or zero weights cannot cause a division by zero.
    // Weights 2 and 1 become shares of 2/3 and 1/3.
    float const total = TextureMath::totalWeight(configuration.octaves);

    SplitMix64 generator(seed);
    for (auto const& octave : configuration.octaves) {
        auto const layer = valueNoise(size, TextureMath::pixelCell(octave.cell, scale), generator);
        float const w = octave.weight / total;
        for (size_t i = 0; i < count; ++i)
            accumulator[i] = layer[i] * w + accumulator[i];
    }

    if (!configuration.weave)
        return accumulator;

    // The frequency fits a whole number of waves, at least one, into the tile, so the weave meets
    // itself at the edges.
    float const f = TextureMath::weaveFrequency(size, scale, configuration.weave->period);
    float const amplitude = configuration.weave->amplitude;
    for (int64_t y = 0; y < size; ++y) {
        float const sy = std::sin(static_cast<float>(y) * f);
        for (int64_t x = 0; x < size; ++x) {
            float const sx = std::sin(static_cast<float>(x) * f);
            float& value = accumulator[static_cast<size_t>(y * size + x)];
            value = ((sx + sy) * 0.5f) * amplitude + value;
            // The negated test also sends NaN to zero. Otherwise noise of 0.95 with amplitude 0.1
            // at a double crest gives 1.05 and is cut to 1.
            if (!(value >= 0.0f))
                value = 0.0f;
            else if (value > 1.0f)
                value = 1.0f;
        }
    }
    return accumulator;
}

std::shared_ptr<const TileImage>
ScalarTextureRenderer::renderTile(std::optional<uint64_t> seed, TextureRenderingInputs const& configuration,
                                  double scale) {
    // Capped before use because tileSize can return the largest 64-bit integer for a huge scale,
    // and size * size would then overflow.
    int64_t const size = std::min(TextureRenderer::tileSize(scale), TextureRenderer::maximumTileSize);
    uint64_t const seedValue = seed.value_or(TextureRenderer::stableSeed(configuration.seedID));
    auto const noise = fractalNoise(size, TextureMath::noiseScale(scale), configuration, seedValue);

    auto image = std::make_shared<TileImage>();
    image->size = size;
    image->colorSpace = ColorSpace::sRGB;
    image->premultipliedRGBA.assign(noise.size() * 4, 0);
    for (size_t i = 0; i < noise.size(); ++i) {
        // Noise of exactly 0.5 leaves the plain tint; the further a value lies from it, the more
        // the dark or light colour covers the tint.
        auto const pixel = TextureRenderer::premultipliedPixel(noise[i], configuration);
        std::copy(pixel.begin(), pixel.end(),
                  image->premultipliedRGBA.begin() + static_cast<std::ptrdiff_t>(4 * i));
    }
    // Has to follow the pixel loop, as it overwrites the last row and column with copies of the
    // first.
    TextureMath::enforceMatchingEdges(image->premultipliedRGBA, size);
    return image;
}

} // namespace leafshade

#pragma once

#include "Texture/TextureTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace leafshade {

enum class VectorInstructions {
    widestAvailable,
    baseline,
};

enum class ColorSpace {
    sRGB,
};

// A square tile: size × size pixels, 8 bits per channel, red, green, blue,
// alpha, colour premultiplied by alpha, rows packed top row first.
struct TileImage {
    int64_t size{};
    ColorSpace colorSpace{ColorSpace::sRGB};
    std::vector<uint8_t> premultipliedRGBA;

    int64_t bytesPerRow() const { return size * 4; }
};

// Turns rendering inputs and a display scale into a seamless tile of 256
// points on a side. Stateless and re-entrant; the same inputs, seed and scale
// always give the same bytes, byte for byte those of ScalarTextureRenderer.
// Rows are shared out to worker threads, but the call returns only once the
// tile is finished.
class TextureRenderer {
public:
    static constexpr double tileEdgePoints = 256.0;

    // The largest pixel edge the renderer produces. A tile this big already
    // takes a gigabyte of pixels; renderTile clamps larger edges to it rather
    // than overflow its buffer arithmetic. Real displays need at most 768.
    static constexpr int64_t maximumTileSize = 16384;

    // Pixel edge of the tile at the given scale: round(256 × scale), at least 2.
    // A scale that is not a number gives 2; an edge beyond the range of the
    // result saturates.
    static int64_t tileSize(double scale);

    // djb2 over the UTF-8 bytes of the seed text.
    static uint64_t stableSeed(std::string_view seedID);

    // The premultiplied red, green, blue and alpha bytes of one noise value:
    // the dark or light colour laid over the tint.
    static std::array<uint8_t, 4> premultipliedPixel(float noiseValue,
                                                     TextureRenderingInputs const& configuration);

    static std::shared_ptr<const TileImage>
    renderTile(std::optional<uint64_t> seed, TextureRenderingInputs const& configuration, double scale);

    // The same tile, computed with the given vector instructions; the bytes
    // never depend on the choice. Lets tests cover the baseline code on
    // processors that would pick wider vectors.
    static std::shared_ptr<const TileImage> renderTile(std::optional<uint64_t> seed,
                                                       TextureRenderingInputs const& configuration,
                                                       double scale, VectorInstructions instructions);
};

// The plain one-pixel-at-a-time renderer, written to follow the tile's
// definition step by step. It is the reference the fast renderer must match
// byte for byte, and the baseline its speed is measured against.
class ScalarTextureRenderer {
public:
    static std::shared_ptr<const TileImage>
    renderTile(std::optional<uint64_t> seed, TextureRenderingInputs const& configuration, double scale);

    // The summed octaves plus the optional weave for a tile of size × size
    // pixels. `scale` is the scale the octave cells and weave use (at least 1).
    static std::vector<float> fractalNoise(int64_t size, double scale,
                                           TextureRenderingInputs const& configuration, uint64_t seed);
};

// Parameter arithmetic shared by both renderers.
namespace TextureMath {

// Octave cells and weave repetitions never use a scale below 1, so a
// low-density tile keeps the look of the 1× tile instead of turning to mush.
double noiseScale(double scale);

// The sum of the octave weights in list order, at least 0.0001 so that an
// empty list divides by something.
float totalWeight(std::vector<NoiseOctave> const& octaves);

// The power-of-two cell edge in pixels, 1 to 256, nearest to cell × scale in
// the base-2 logarithm.
int64_t pixelCell(int64_t cell, double scale);

// Lattice points per side for a layer of the given pixel cell.
int64_t latticeSize(int64_t size, int64_t pixelCell);

// Angular frequency of the weave, chosen so that a whole number of periods
// fits the tile.
float weaveFrequency(int64_t size, double scale, int64_t period);

// Copies the first row onto the last and then the first pixel of every row
// onto its last pixel, so neighbouring tiles meet without a visible seam.
void enforceMatchingEdges(std::vector<uint8_t>& buffer, int64_t size);

} // namespace TextureMath

} // namespace leafshade

#include "Texture/TextureRenderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace leafshade {

int64_t TextureRenderer::tileSize(double scale) {
    double const edge = std::round(tileEdgePoints * scale);
    // Written so that NaN also lands on the smallest tile.
    if (!(edge >= 3.0))
        return 2;
    // 2^63 is the first double beyond the signed 64-bit range.
    if (edge >= 0x1p63)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(edge);
}

uint64_t TextureRenderer::stableSeed(std::string_view seedID) {
    uint64_t hash = 5381;
    for (char character : seedID)
        hash = hash * 33 + static_cast<uint8_t>(character);
    return hash;
}

namespace {

uint8_t toByte(float value) {
    float const rounded = std::round(value);
    // Clamp before converting so that out-of-range and NaN values stay
    // defined; for every other value this equals converting and then clamping.
    if (!(rounded > 0.0f))
        return 0;
    if (rounded >= 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int64_t>(rounded));
}

} // namespace

std::array<uint8_t, 4> TextureRenderer::premultipliedPixel(float noiseValue,
                                                           TextureRenderingInputs const& configuration) {
    float const m = noiseValue - 0.5f;
    bool const isDark = m < 0.0f;
    TextureColor const& side = isDark ? configuration.darkColor : configuration.lightColor;
    float const strength = isDark ? configuration.darkStrength : configuration.lightStrength;
    // Opacity of the side colour, and what the tint keeps under it.
    float const o = std::min(std::fabs(m) * 2.0f, 1.0f) * strength;
    float const r = (1.0f - o) * configuration.tintAlpha;
    float const red = (configuration.tint.red * r + side.red * o) * 255.0f;
    float const green = (configuration.tint.green * r + side.green * o) * 255.0f;
    float const blue = (configuration.tint.blue * r + side.blue * o) * 255.0f;
    float const alpha = (o + r) * 255.0f;
    return {toByte(red), toByte(green), toByte(blue), toByte(alpha)};
}

namespace TextureMath {

double noiseScale(double scale) {
    return scale >= 1.0 ? scale : 1.0;
}

float totalWeight(std::vector<NoiseOctave> const& octaves) {
    // Summed one by one in list order, in single precision.
    float total = 0.0f;
    for (auto const& octave : octaves)
        total += octave.weight;
    return std::max(total, 0.0001f);
}

int64_t pixelCell(int64_t cell, double scale) {
    double product = static_cast<double>(cell) * scale;
    if (!(product >= 1.0))
        product = 1.0;
    double exponent = std::round(std::log2(product));
    // Clamped as a double: a huge cell or scale must not overflow the
    // conversion, and the clamp gives the same exponent either way.
    if (exponent > 8.0)
        exponent = 8.0;
    if (exponent < 0.0)
        exponent = 0.0;
    return int64_t{1} << static_cast<int>(exponent);
}

int64_t latticeSize(int64_t size, int64_t pixelCell) {
    int64_t const points = size / pixelCell;
    return points < 2 ? 1 : points;
}

float weaveFrequency(int64_t size, double scale, int64_t period) {
    double repetitions = std::round(static_cast<double>(size) / (scale * static_cast<double>(period)));
    if (!(repetitions >= 1.0))
        repetitions = 1.0;
    // One unit in the last place below the single-precision 2π.
    float const twoPi = std::bit_cast<float>(uint32_t{0x40C90FDA});
    return (static_cast<float>(repetitions) * twoPi) / static_cast<float>(size);
}

void enforceMatchingEdges(std::vector<uint8_t>& buffer, int64_t size) {
    auto const rowBytes = static_cast<size_t>(size) * 4;
    auto const lastRow = static_cast<size_t>(size - 1) * rowBytes;
    std::memcpy(buffer.data() + lastRow, buffer.data(), rowBytes);
    for (size_t row = 0; row < static_cast<size_t>(size); ++row) {
        uint8_t* first = buffer.data() + row * rowBytes;
        std::memcpy(first + rowBytes - 4, first, 4);
    }
}

} // namespace TextureMath

} // namespace leafshade

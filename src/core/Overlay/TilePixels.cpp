#include "Overlay/TilePixels.h"

#include <algorithm>
#include <cmath>

namespace leafshade {

std::vector<uint8_t> tilePixelsAtIntensity(const TileImage& tile, double intensity, ArgbByteOrder order,
                                           int64_t firstRow) {
    // Anything but a number from 0 up is nothing at all: never stronger
    // than asked.
    double const strength = intensity > 0.0 ? std::min(intensity, 1.0) : 0.0;
    // Fixed point with 16 fraction bits: exact for 0 and 1, within half a
    // level (and 1/256 of one) of channel × intensity everywhere else; one
    // rounding that only grows with the channel, so colour never ends up
    // above alpha.
    auto const factor = static_cast<uint32_t>(std::lround(strength * 65536.0));
    auto scale = [factor](uint8_t channel) {
        return static_cast<uint8_t>((channel * factor + 32768u) >> 16);
    };

    auto const size = static_cast<size_t>(std::max<int64_t>(tile.size, 0));
    size_t const rowBytes = size * 4;
    std::vector<uint8_t> pixels(size * rowBytes);
    if (size == 0 || tile.premultipliedRGBA.size() < pixels.size())
        return pixels;
    auto const shift = static_cast<size_t>(((firstRow % tile.size) + tile.size) % tile.size);
    for (size_t row = 0; row < size; ++row) {
        uint8_t const* source = tile.premultipliedRGBA.data() + ((row + shift) % size) * rowBytes;
        uint8_t* target = pixels.data() + row * rowBytes;
        for (size_t column = 0; column < size; ++column, source += 4, target += 4) {
            uint8_t const red = scale(source[0]), green = scale(source[1]), blue = scale(source[2]),
                          alpha = scale(source[3]);
            if (order == ArgbByteOrder::littleEndian) {
                target[0] = blue, target[1] = green, target[2] = red, target[3] = alpha;
            } else {
                target[0] = alpha, target[1] = red, target[2] = green, target[3] = blue;
            }
        }
    }
    return pixels;
}

} // namespace leafshade

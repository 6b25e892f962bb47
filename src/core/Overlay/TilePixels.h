#pragma once

#include "Texture/TextureRenderer.h"

#include <cstdint>
#include <vector>

namespace leafshade {

// How a 32-bit premultiplied ARGB word lies in memory: B, G, R, A when the
// word is little-endian (Wayland's ARGB8888, X servers on most machines),
// A, R, G, B when big-endian.
enum class ArgbByteOrder {
    littleEndian,
    bigEndian,
};

// The tile as 32-bit premultiplied ARGB words, every channel multiplied by
// `intensity` (taken as 0 to 1): the whole tile's opacity put into its
// pixels, so the window system shows it at the intensity without being
// asked to fade it. Premultiplied pixels stay premultiplied when all four
// channels are scaled alike (colour never exceeds alpha), and scaling only
// ever makes them fainter: 1 gives the tile's own bytes, 0 nothing.
//
// Row 0 of the result is the tile's row `firstRow` (taken modulo the
// tile's size); the rows after it follow on, wrapping around, so a tile
// repeated from a window's top edge can line up with its bottom edge.
std::vector<uint8_t> tilePixelsAtIntensity(const TileImage& tile, double intensity, ArgbByteOrder order,
                                           int64_t firstRow = 0);

} // namespace leafshade

#pragma once

#include <cstdint>
#include <vector>

namespace leafshade {

// One cell of the grid of squares that covers an output: where it sits in
// the layer surface (logical units, y down), how big it is there, and how
// many of the tile's pixels it shows. A cell always shows the tile's
// bottom-left part: the grid is anchored at the output's bottom-left corner,
// so only the cells of the top row and of the right column are cut, and
// they are cut at the output's top and right edges.
struct GridCell {
    int32_t x{}, y{};
    int32_t width{}, height{};
    int32_t pixelWidth{}, pixelHeight{};
};

// How many tile pixels a length of logical units takes.
struct PixelsPerPoint {
    // The tile's edge in pixels for `squarePoints` logical units.
    int32_t tilePixels{};
    int32_t squarePoints{};
    int32_t pixelsFor(int32_t points) const;
};

// The cells covering width x height logical units with squares of
// `scale.squarePoints`, `span` of them side by side in each cell, bottom row
// first, left to right. Nothing of any cell lies outside the area: a
// compositor may draw what overhangs its output on the output next to it.
// Where a row would be one whole cell and one cut cell, it is one cell as
// wide as the area: the same pixels, and one surface fewer for the
// compositor to go through in every frame.
std::vector<GridCell> squareGrid(int32_t width, int32_t height, PixelsPerPoint scale, int32_t span = 1);

// What a cell of pixelWidth x pixelHeight shows of a tile (size x size
// pixels, 4 bytes each, rows top first) repeated from left to right: the
// left columns and the bottom rows.
std::vector<uint8_t> tileCorner(std::vector<uint8_t> const& pixels, int32_t size, int32_t pixelWidth,
                                int32_t pixelHeight);

} // namespace leafshade

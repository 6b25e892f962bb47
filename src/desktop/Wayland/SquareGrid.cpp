/*
 * Splits an area into cells of a repeating square tile and copies out the pixels a cell shows.
 * squareGrid lays out the cells and has pixelsFor turn their logical sizes into tile pixels;
 * tileCorner takes such a pixel size and builds the matching image. Nothing is kept between calls.
 */
#include "Wayland/SquareGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace leafshade {

int32_t PixelsPerPoint::pixelsFor(int32_t points) const {
    // Whole squares convert exactly and only the rest is rounded, so the error does not grow with
    // the length. At 150 pixels for 100 points, 250 points give 2 * 150 + 75 = 375. Below one
    // whole square the result is at least 1.
    int32_t const whole = points / squarePoints;
    int32_t const rest = points % squarePoints;
    auto const pixels = std::lround(double(rest) * tilePixels / squarePoints);
    return whole * tilePixels + std::clamp(static_cast<int32_t>(pixels), whole > 0 ? 0 : 1, tilePixels);
}

std::vector<GridCell> squareGrid(int32_t width, int32_t height, PixelsPerPoint scale, int32_t span) {
    int32_t const t = std::max(1, scale.squarePoints);
    int32_t w = t * std::max(1, span);
    if (width <= 0 || height <= 0)
        return {};
    // A whole cell and a cut one side by side hold as many pixels as one
    // cell as wide as the area, in two surfaces instead of one.
    if (width > w && width < 2 * w)
        w = width;
    int32_t const columns = (width + w - 1) / w;
    int32_t const rows = (height + t - 1) / t;
    std::vector<GridCell> cells;
    cells.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (int32_t row = 0; row < rows; ++row) {
        // Rows are measured up from the bottom edge: height 250 with squares of 100 gives 150 to
        // 250, 50 to 150, then a cut row 0 to 50.
        int32_t const bottom = height - row * t;
        int32_t const top = std::max(0, bottom - t);
        for (int32_t column = 0; column < columns; ++column) {
            int32_t const left = column * w;
            int32_t const right = std::min(width, left + w);
            GridCell cell{.x = left, .y = top, .width = right - left, .height = bottom - top};
            cell.pixelWidth = scale.pixelsFor(cell.width);
            cell.pixelHeight = scale.pixelsFor(cell.height);
            cells.push_back(cell);
        }
    }
    return cells;
}

std::vector<uint8_t> tileCorner(std::vector<uint8_t> const& pixels, int32_t size, int32_t pixelWidth,
                                int32_t pixelHeight) {
    pixelWidth = std::max(0, pixelWidth);
    pixelHeight = std::clamp(pixelHeight, 0, size);
    std::vector<uint8_t> corner(static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4);
    auto* to = corner.data();
    for (int32_t row = 0; row < pixelHeight; ++row) {
        uint8_t const* from =
            pixels.data() + static_cast<size_t>(size - pixelHeight + row) * static_cast<size_t>(size) * 4;
        // Size 4 and width 10 copy 4, 4 and 2 pixels.
        for (int32_t x = 0; x < pixelWidth; x += size) {
            size_t const bytes = static_cast<size_t>(std::min(size, pixelWidth - x)) * 4;
            std::memcpy(to, from, bytes);
            to += bytes;
        }
    }
    return corner;
}

} // namespace leafshade

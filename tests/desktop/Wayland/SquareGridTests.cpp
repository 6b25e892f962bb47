#include "Wayland/SquareGrid.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace leafshade {
namespace {

struct GridCase {
    const char* name;
    int32_t width, height;
    PixelsPerPoint scale;
    int32_t span;
    size_t cells;
    // The cut sizes, or the whole square where nothing is cut.
    int32_t lastColumnWidth, topRowHeight;
    int32_t lastColumnPixels, topRowPixels;
};

void PrintTo(GridCase const& c, std::ostream* out) {
    *out << c.name;
}

class SquareGridTest : public testing::TestWithParam<GridCase> {};

// The grid covers the area exactly: every unit in one cell, nothing beyond
// the edges, whole squares from the bottom-left corner, cut ones only in
// the top row and the right column, each showing as many tile pixels as
// its size takes at the scale.
TEST_P(SquareGridTest, CoversTheAreaAndNothingBeyond) {
    auto const& c = GetParam();
    auto const cells = squareGrid(c.width, c.height, c.scale, c.span);
    ASSERT_EQ(cells.size(), c.cells);
    std::vector<int> coverage(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    int32_t const t = c.scale.squarePoints;
    int32_t const w = t * c.span;
    for (auto const& cell : cells) {
        ASSERT_GE(cell.x, 0);
        ASSERT_GE(cell.y, 0);
        ASSERT_LE(cell.x + cell.width, c.width);
        ASSERT_LE(cell.y + cell.height, c.height);
        for (int32_t y = cell.y; y < cell.y + cell.height; ++y) {
            for (int32_t x = cell.x; x < cell.x + cell.width; ++x)
                ++coverage[static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x)];
        }
        bool const isLastColumn = cell.x + cell.width == c.width;
        bool const isTopRow = cell.y == 0;
        EXPECT_EQ(cell.x % w, 0);
        EXPECT_EQ((c.height - cell.y - cell.height) % t, 0) << "rows are counted from the bottom edge";
        EXPECT_EQ(cell.width, isLastColumn ? c.lastColumnWidth : w);
        EXPECT_EQ(cell.height, isTopRow ? c.topRowHeight : t);
        EXPECT_EQ(cell.pixelWidth, isLastColumn ? c.lastColumnPixels : c.scale.tilePixels * c.span);
        EXPECT_EQ(cell.pixelHeight, isTopRow ? c.topRowPixels : c.scale.tilePixels);
    }
    for (int count : coverage)
        ASSERT_EQ(count, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SquareGridTest,
    testing::Values(
        // 1920 is 7.5 tiles: the last column would overhang by 128.
        GridCase{"fullHd", 1920, 1080, {256, 256}, 1, 40, 128, 56, 128, 56},
        GridCase{"fullHdAtScale2", 960, 540, {512, 256}, 1, 12, 192, 28, 384, 56},
        // 1920 pixels at 1.5: 1280 x 720 logical, five whole columns.
        GridCase{"fractional", 1280, 720, {384, 256}, 1, 15, 256, 208, 384, 312},
        GridCase{"exactMultiple", 1024, 768, {256, 256}, 1, 12, 256, 256, 256, 256},
        GridCase{"smallerThanASquare", 100, 50, {320, 256}, 1, 1, 100, 50, 125, 63},
        // Two tiles a square: 1920 is 3.75 squares, the last 384 wide.
        GridCase{"twoTilesFullHd", 1920, 1080, {256, 256}, 2, 20, 384, 56, 384, 56},
        // 1280 at 1.25: two squares and one tile, 320 + 320 pixels each.
        GridCase{"twoTilesFractional", 1280, 720, {320, 256}, 2, 9, 256, 208, 320, 260},
        // A cut of one tile and a half, at 1.5: 384 + 192 pixels.
        GridCase{"twoTilesCutInATile", 1408, 256, {384, 256}, 2, 3, 384, 256, 576, 384},
        // Four tiles a cell: 1920 is 1.875 cells, so one cell spans the row.
        GridCase{"fourTilesFullHd", 1920, 1080, {256, 256}, 4, 5, 1920, 56, 1920, 56},
        // 800 at 1.5 with two tiles a cell: 1.56 cells, one of 1200 pixels.
        GridCase{"twoTilesFractionalRow", 800, 720, {384, 256}, 2, 3, 800, 208, 1200, 312},
        // Exactly two cells: both whole, one buffer for both.
        GridCase{"fourTilesExactPair", 2048, 256, {256, 256}, 4, 2, 1024, 256, 1024, 256}),
    [](testing::TestParamInfo<GridCase> const& param) { return std::string(param.param.name); });

TEST(SquareGridTest, NoAreaNoCells) {
    EXPECT_TRUE(squareGrid(0, 1080, {256, 256}).empty());
    EXPECT_TRUE(squareGrid(1920, 0, {256, 256}).empty());
}

// A cut square shows the tile's left columns and bottom rows, as a square
// anchored at the bottom-left corner and cut at the top and right edges.
TEST(TileCornerTest, KeepsTheLeftColumnsOfTheBottomRows) {
    // 3 x 3 pixels, each pixel's four bytes its index.
    std::vector<uint8_t> tile;
    for (uint8_t i = 0; i < 9; ++i)
        tile.insert(tile.end(), 4, i);
    auto const corner = tileCorner(tile, 3, 2, 2);
    std::vector<uint8_t> expected;
    for (uint8_t i : {3, 4, 6, 7})
        expected.insert(expected.end(), 4, i);
    EXPECT_EQ(corner, expected);
    EXPECT_EQ(tileCorner(tile, 3, 3, 3), tile);
    // Wider than the tile: the tile again from its left edge.
    expected.clear();
    for (uint8_t i : {6, 7, 8, 6, 7})
        expected.insert(expected.end(), 4, i);
    EXPECT_EQ(tileCorner(tile, 3, 5, 1), expected);
}

} // namespace
} // namespace leafshade

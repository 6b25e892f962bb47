#include "Overlay/TilePixels.h"

#include <array>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

using namespace leafshade;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// A tile `size` pixels wide and high whose pixel i is R, G, B, A =
// channels(i).
template<typename Channels> TileImage makeTile(int64_t size, Channels channels) {
    TileImage tile{.size = size, .colorSpace = ColorSpace::sRGB, .premultipliedRGBA = {}};
    for (int64_t i = 0; i < size * size; ++i) {
        auto [red, green, blue, alpha] = channels(i);
        tile.premultipliedRGBA.insert(tile.premultipliedRGBA.end(), {red, green, blue, alpha});
    }
    return tile;
}

// Every premultiplied pixel there is: colour at most alpha, one pixel per
// (colour, alpha) pair, the colour in red, green and blue alike.
TileImage everyPremultipliedPixel() {
    std::vector<std::array<uint8_t, 4>> pairs;
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int colour = 0; colour <= alpha; ++colour) {
            auto c = static_cast<uint8_t>(colour), a = static_cast<uint8_t>(alpha);
            pairs.push_back({c, c, c, a});
        }
    }
    auto size = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(pairs.size()))));
    return makeTile(size, [&pairs](int64_t i) {
        auto index = static_cast<size_t>(i);
        return index < pairs.size() ? pairs[index] : std::array<uint8_t, 4>{0, 0, 0, 0};
    });
}

TEST(TilePixels, OrdersTheChannelsAsTheWordsLieInMemory) {
    auto tile = makeTile(1, [](int64_t) { return std::array<uint8_t, 4>{10, 20, 30, 40}; });
    EXPECT_THAT(tilePixelsAtIntensity(tile, 1.0, ArgbByteOrder::littleEndian), ElementsAre(30, 20, 10, 40));
    EXPECT_THAT(tilePixelsAtIntensity(tile, 1.0, ArgbByteOrder::bigEndian), ElementsAre(40, 10, 20, 30));
}

// Full strength leaves the tile as it is; nothing, or anything that is not
// an intensity, leaves nothing; more than full strength is full strength.
TEST(TilePixels, EndsOfTheRangeAndValuesOutsideIt) {
    auto tile = everyPremultipliedPixel();
    auto asIs = tilePixelsAtIntensity(tile, 1.0, ArgbByteOrder::bigEndian);
    for (size_t i = 0; i < tile.premultipliedRGBA.size(); i += 4) {
        ASSERT_EQ(asIs[i], tile.premultipliedRGBA[i + 3]);
        ASSERT_EQ(asIs[i + 1], tile.premultipliedRGBA[i]);
    }
    EXPECT_EQ(tilePixelsAtIntensity(tile, 7.5, ArgbByteOrder::bigEndian), asIs);
    std::vector<uint8_t> const transparent(asIs.size(), 0);
    for (double nothing :
         {0.0, -0.2, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(tilePixelsAtIntensity(tile, nothing, ArgbByteOrder::littleEndian) == transparent)
            << nothing;
}

// Every channel within half a level of channel × intensity (and the
// rounding of the fixed-point factor), and every pixel
// still premultiplied (colour at most alpha): a pixel brighter than its
// alpha would show as a glow over dark windows.
TEST(TilePixels, ScalesEveryPremultipliedPixelAndKeepsItPremultiplied) {
    auto tile = everyPremultipliedPixel();
    for (double intensity : {0.18, static_cast<double>(0.45f), 0.5, 1.0 / 3.0, 0.999}) {
        auto pixels = tilePixelsAtIntensity(tile, intensity, ArgbByteOrder::littleEndian);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            uint8_t colour = tile.premultipliedRGBA[i], alpha = tile.premultipliedRGBA[i + 3];
            ASSERT_NEAR(pixels[i + 2], colour * intensity, 0.5 + 255.0 / 131072) << intensity;
            ASSERT_NEAR(pixels[i + 3], alpha * intensity, 0.5 + 255.0 / 131072) << intensity;
            ASSERT_LE(pixels[i + 2], pixels[i + 3]) << "colour " << int(colour) << " alpha " << int(alpha);
            ASSERT_EQ(pixels[i], pixels[i + 2]);
            ASSERT_EQ(pixels[i + 1], pixels[i + 2]);
        }
    }
}

// The rows start at the one asked for and wrap around; any whole number of
// tiles away is the same row.
TEST(TilePixels, StartsAtTheRowAskedForAndWraps) {
    // Three rows of three pixels; every channel of a pixel is its row number.
    auto tile = makeTile(3, [](int64_t i) {
        auto row = static_cast<uint8_t>(i / 3);
        return std::array<uint8_t, 4>{row, row, row, row};
    });
    auto rows = [&tile](int64_t firstRow) {
        auto pixels = tilePixelsAtIntensity(tile, 1.0, ArgbByteOrder::littleEndian, firstRow);
        return std::vector<uint8_t>{pixels[0], pixels[12], pixels[24]};
    };
    struct Case {
        int64_t firstRow;
        std::vector<uint8_t> rows;
    };
    for (auto const& [firstRow, expected] : {Case{0, {0, 1, 2}}, Case{1, {1, 2, 0}}, Case{2, {2, 0, 1}},
                                             Case{4, {1, 2, 0}}, Case{-1, {2, 0, 1}}, Case{-6, {0, 1, 2}}})
        EXPECT_THAT(rows(firstRow), ElementsAreArray(expected)) << "first row " << firstRow;
}

} // namespace

/*
 * Pins texture tiles byte for byte, from the seed text through the random generator, the noise
 * field and the colour mapping to the finished RGBA image. The early tests fix single stages with
 * worked numbers, and the later ones check whole tiles for matching edges, premultiplied colours
 * and repeatable output. ScalarTextureRenderer is the reference: TextureRenderer has to return the
 * same bytes with either choice of vector instructions. Inputs come from the shared preset list,
 * so a test that changes them works on a copy.
 */
#include "Texture/SplitMix64.h"
#include "Texture/TextureRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace leafshade;

namespace {

// Returns a reference into the shared list, which is built once, so it stays valid after the call.
// Callers that edit the inputs take them with plain auto, which copies.
TextureRenderingInputs const& presetInputs(std::string_view id) {
    for (auto const& preset : TexturePreset::allCases()) {
        if (preset.id == id)
            return preset.configuration.renderingInputs;
    }
    // A misspelt id throws and so fails the test that asked, instead of letting it run on some
    // other preset.
    throw std::invalid_argument("no such preset");
}

uint8_t const* pixelAt(TileImage const& image, int64_t x, int64_t y) {
    // Rows follow each other without padding, four bytes to a pixel: in a 256-pixel tile, x 3 and
    // y 2 give (2 × 256 + 3) × 4 = 2060. The coordinates are not checked against the size.
    return image.premultipliedRGBA.data() + (y * image.size + x) * 4;
}

TEST(TextureRendererSeed, IsDjb2OverTheUtf8Bytes) {
    struct Case {
        std::string text;
        uint64_t seed;
    };
    // Each byte turns the hash h into h × 33 + byte, starting from 5381 and wrapping at 64 bits.
    // For "a" that is 5381 × 33 + 97 = 177670, and empty text leaves the start value. Read as a
    // signed char, 0xc3 would count as -61 instead of 195.
    for (auto const& [text, seed] : std::vector<Case>{
             {"", 5381},
             {"a", 177670},
             {"classic-matte", 14381714983943117199ull},
             {"classic-matte", 0xC7961D948ED7998Full},
             // Bytes above 127 must count as unsigned.
             {"\xc3\xa9", (5381ull * 33 + 0xc3) * 33 + 0xa9},
         })
        EXPECT_EQ(TextureRenderer::stableSeed(text), seed) << text;
}

TEST(SplitMix64Generator, ProducesThePublishedSequence) {
    SplitMix64 generator(0);
    EXPECT_EQ(generator.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(generator.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(generator.next(), 0x06C45D188009454Full);

    SplitMix64 unit(0);
    float const first = unit.nextUnit();
    // The unit value is the top 24 bits of the output over 2^24: 0xE220A8397B1DCDAF gives
    // 0xE220A8, which is 14819496. A float holds 24 significant bits, so neither the integer nor
    // the quotient is rounded.
    EXPECT_EQ(first, 14819496.0f * 0x1p-24f);
    EXPECT_EQ(first, 0.8833108f);
}

TEST(SplitMix64Generator, SkippingEqualsDrawing) {
    SplitMix64 drawn(12345);
    for (int i = 0; i < 1000; ++i)
        drawn.next();
    SplitMix64 skipped(12345);
    // The state moves by the same constant at each draw, wrapping at 64 bits, so a skip can be one
    // multiplication. Comparing the state and then the next output shows that the two generators
    // stay in step.
    skipped.skip(1000);
    EXPECT_EQ(skipped.state(), drawn.state());
    EXPECT_EQ(skipped.next(), drawn.next());
}

TEST(SplitMix64Generator, UnitDrawStaysBelowOne) {
    // With all bits set, the top 24 give 16777215 / 2^24, the largest result possible. Converting
    // all 64 bits to a float first would round up and yield exactly 1.
    EXPECT_EQ(SplitMix64::unitFromOutput(~uint64_t{0}), 1.0f - 0x1p-24f);
    EXPECT_EQ(SplitMix64::unitFromOutput(0), 0.0f);
}

TEST(TextureRendererPixel, MapsClassicMatteNoiseToItsColours) {
    struct Case {
        float noise;
        std::array<uint8_t, 4> bytes;
    };
    // Opacity grows with the distance from 0.5. On the dark side alpha climbs from 89 at the
    // middle to 131 at 0.25 and 172 at 0; on the light side it reaches 118 at 0.75. The colour
    // bytes are already multiplied by alpha, which is why none exceeds it.
    auto const& inputs = presetInputs("classic-matte");
    for (auto const& [noise, bytes] : std::vector<Case>{
             {0.5f, {87, 86, 82, 89}}, // exactly the middle: the light side at opacity 0, the tint alone
             {0.0f, {76, 71, 64, 172}},
             {0.25f, {82, 78, 73, 131}},
             {0.75f, {117, 115, 112, 118}},
         })
        EXPECT_EQ(TextureRenderer::premultipliedPixel(noise, inputs), bytes) << noise;
}

TEST(TextureRendererPixel, ClampsBytesForOutOfRangeNoise) {
    auto inputs = presetInputs("classic-matte");
    inputs.lightStrength = 40.0f; // far beyond full opacity
    inputs.darkStrength = -40.0f;
    // Converting a NaN or an out-of-range float to uint8_t is undefined in C++, so the mapping has
    // to bring the value into range before the cast.
    for (float noise : {-3.0f, 4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        auto const bytes = TextureRenderer::premultipliedPixel(noise, inputs);
        for (auto byte : bytes)
            EXPECT_LE(byte, 255) << noise;
    }
    // Noise 4 falls on the light side, where strength 40 drives alpha far above full and it stops
    // at 255. Noise -3 falls on the dark side, where the negative strength drives it below zero
    // and it stops at 0.
    EXPECT_EQ(TextureRenderer::premultipliedPixel(4.0f, inputs)[3], 255);
    EXPECT_EQ(TextureRenderer::premultipliedPixel(-3.0f, inputs)[3], 0);
}

TEST(TextureRendererSize, FollowsTheScale) {
    struct Case {
        double scale;
        int64_t size;
    };
    // The size is 256 × scale, rounded, and at least 2: 1.25 gives 320, while 0.004 gives 1.024,
    // which rounds to 1 and is raised to 2. Zero, negative and NaN scales end at the same minimum,
    // and a product too large for int64_t saturates instead of overflowing.
    for (auto const& [scale, size] : std::vector<Case>{
             {1.0, 256},
             {2.0, 512},
             {1.5, 384},
             {3.0, 768},
             {1.25, 320},
             {0.5, 128},
             {0.004, 2},
             {0.0, 2},
             {-1.0, 2},
             {std::numeric_limits<double>::quiet_NaN(), 2},
             {1.0 / 256.0 * 2.5, 3}, // 2.5 rounds away from zero
             {1e300, std::numeric_limits<int64_t>::max()},
         }) {
        EXPECT_EQ(TextureRenderer::tileSize(scale), size) << scale;
        // Only the sizes that fit in memory are rendered; for the saturated one, size * size * 4
        // would itself overflow.
        if (size <= 768) {
            auto const image =
                TextureRenderer::renderTile(std::nullopt, presetInputs("classic-matte"), scale);
            EXPECT_EQ(image->size, size) << scale;
            EXPECT_EQ(image->premultipliedRGBA.size(), static_cast<size_t>(size * size * 4)) << scale;
            EXPECT_EQ(image->colorSpace, ColorSpace::sRGB);
        }
    }
}

TEST(TextureRendererOctaves, PixelCellsArePowersOfTwoNearCellTimesScale) {
    struct Case {
        int64_t cell;
        double scale;
        int64_t pixelCell;
    };
    // The cell times the scale is rounded to a power of two by ratio, so the border between 1 and
    // 2 lies at the square root of 2: 1.41 gives 1 and 1.42 gives 2. Likewise 2 × 1.5 = 3 gives 4.
    // The result stays within 1 to 256, so 1000 and an infinite scale end at 256, and cells of
    // zero or less at 1.
    for (auto const& [cell, scale, pixelCell] : std::vector<Case>{
             {1, 1.0, 1},   {2, 1.0, 2},   {4, 1.0, 4},
             {8, 1.0, 8},   {16, 1.0, 16}, {1, 2.0, 2},
             {2, 2.0, 4},   {4, 2.0, 8},   {8, 2.0, 16},
             {16, 2.0, 32}, {1, 1.5, 2},   {2, 1.5, 4},
             {4, 1.5, 8},   {8, 1.5, 16},  {16, 1.5, 32},
             {1, 1.41, 1},  {1, 1.42, 2},  {1000, 1.0, 256},
             {0, 1.0, 1},   {-5, 2.0, 1},  {1, std::numeric_limits<double>::infinity(), 256},
         })
        EXPECT_EQ(TextureMath::pixelCell(cell, scale), pixelCell) << cell << " at " << scale;
    // The scale used for noise never drops below 1, and NaN counts as 1, so smaller tiles keep the
    // cells of the 1× tile.
    EXPECT_EQ(TextureMath::noiseScale(0.5), 1.0);
    EXPECT_EQ(TextureMath::noiseScale(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(TextureMath::noiseScale(2.0), 2.0);
}

TEST(TextureRendererWeave, FitsAWholeNumberOfPeriods) {
    // This is the largest float below 2π; the float nearest to 2π, one step up, is slightly above
    // it. The expected values repeat the order of operations, periods × 2π and then the division,
    // because a different order could round to another float.
    float const twoPiBelow = std::bit_cast<float>(uint32_t{0x40C90FDA});
    // 256 / (1 × 10) = 25.6 rounds to 26 periods.
    EXPECT_EQ(TextureMath::weaveFrequency(256, 1.0, 10), (26.0f * twoPiBelow) / 256.0f);
    // Scale 0.5 uses scale 1 for the weave: 128 / 8 = 16 periods.
    EXPECT_EQ(TextureMath::weaveFrequency(128, TextureMath::noiseScale(0.5), 8),
              (16.0f * twoPiBelow) / 128.0f);
    // Never fewer than one period, even for a period longer than the tile.
    EXPECT_EQ(TextureMath::weaveFrequency(256, 1.0, 10000), twoPiBelow / 256.0f);
    // A period of 0 makes the count of periods infinite, and the infinity is passed on rather than
    // caught here.
    EXPECT_EQ(TextureMath::weaveFrequency(256, 1.0, 0), std::numeric_limits<float>::infinity());
}

TEST(TextureRendererWeave, ClampsTheFieldOnlyWhenPresent) {
    auto inputs = presetInputs("artist-canvas");
    inputs.weave = TextureWeave{10, 8.0f}; // strong enough to push far past both ends
    auto const woven = ScalarTextureRenderer::fractalNoise(256, 1.0, inputs, 7);
    EXPECT_TRUE(std::all_of(woven.begin(), woven.end(), [](float v) { return v >= 0.0f && v <= 1.0f; }));
    // Finding exact 0 and exact 1 shows that both limits were really hit; the range check alone
    // would also pass for a weave too weak to need clamping.
    EXPECT_NE(std::find(woven.begin(), woven.end(), 0.0f), woven.end());
    EXPECT_NE(std::find(woven.begin(), woven.end(), 1.0f), woven.end());

    // A negative weight drives the sum below zero; without a weave nothing
    // clamps it.
    inputs.weave.reset();
    inputs.octaves = {{1, -1.0f}};
    auto const plain = ScalarTextureRenderer::fractalNoise(64, 1.0, inputs, 7);
    EXPECT_LT(*std::min_element(plain.begin(), plain.end()), -1.0f);
}

TEST(TextureRendererWeave, ClampsNotANumberToZero) {
    // A zero period makes the frequency infinite and every sine NaN.
    auto inputs = presetInputs("whisper-weave");
    inputs.weave = TextureWeave{0, 0.1f};
    auto const woven = ScalarTextureRenderer::fractalNoise(16, 1.0, inputs, 7);
    // NaN compares unequal to everything, so this passes only if each NaN was really replaced.
    // std::clamp alone would hand a NaN back unchanged.
    EXPECT_TRUE(std::all_of(woven.begin(), woven.end(), [](float v) { return v == 0.0f; }));
    // A scale of 16 / 256 gives a 16-pixel tile, the width of the field above, so both renderers
    // meet the same NaN values and must settle them the same way.
    auto const fast = TextureRenderer::renderTile(7, inputs, 16.0 / 256.0);
    EXPECT_EQ(fast->premultipliedRGBA,
              ScalarTextureRenderer::renderTile(7, inputs, 16.0 / 256.0)->premultipliedRGBA);
}

TEST(TextureRendererTile, EdgesMatchSoTheTileRepeatsWithoutASeam) {
    for (auto const& preset : TexturePreset::allCases()) {
        for (double scale : {1.0, 1.5, 1.25}) {
            auto const image =
                TextureRenderer::renderTile(std::nullopt, preset.configuration.renderingInputs, scale);
            int64_t const last = image->size - 1;
            // The first and last rows are compared whole, as a row is contiguous in memory. The
            // pixels of a column are a row apart, so the loop below takes them one by one and
            // stops at the first mismatch.
            EXPECT_EQ(std::memcmp(pixelAt(*image, 0, 0), pixelAt(*image, 0, last), image->bytesPerRow()), 0)
                << preset.id << " at " << scale;
            for (int64_t y = 0; y < image->size; ++y)
                ASSERT_EQ(std::memcmp(pixelAt(*image, 0, y), pixelAt(*image, last, y), 4), 0)
                    << preset.id << " at " << scale << " row " << y;
        }
    }
}

TEST(TextureRendererTile, IsPremultiplied) {
    for (auto const& preset : TexturePreset::allCases()) {
        auto const image =
            TextureRenderer::renderTile(std::nullopt, preset.configuration.renderingInputs, 1.5);
        auto const& bytes = image->premultipliedRGBA;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            // A premultiplied colour is at most its alpha; a larger one would stand for a channel
            // brighter than full. Colour and alpha are rounded to bytes, so this also guards
            // against a rounding that lifts a colour past its alpha.
            ASSERT_LE(std::max({bytes[i], bytes[i + 1], bytes[i + 2]}), bytes[i + 3])
                << preset.id << " byte " << i;
        }
    }
}

TEST(TextureRendererTile, IsDeterministicAndFollowsTheSeed) {
    auto const& inputs = presetInputs("artist-canvas");
    auto const first = TextureRenderer::renderTile(std::nullopt, inputs, 2.0);
    auto const second = TextureRenderer::renderTile(std::nullopt, inputs, 2.0);
    EXPECT_EQ(first->premultipliedRGBA, second->premultipliedRGBA);

    auto const& matte = presetInputs("classic-matte");
    // Without a given seed the renderer hashes the seed text; the number is the hash of
    // "classic-matte" from the seed test, so both calls must draw the same tile.
    EXPECT_EQ(TextureRenderer::renderTile(std::nullopt, matte, 1.0)->premultipliedRGBA,
              TextureRenderer::renderTile(14381714983943117199ull, matte, 1.0)->premultipliedRGBA);

    // A given seed overrides the seed text.
    auto renamed = matte;
    renamed.seedID = "something else";
    EXPECT_EQ(TextureRenderer::renderTile(99, matte, 1.0)->premultipliedRGBA,
              TextureRenderer::renderTile(99, renamed, 1.0)->premultipliedRGBA);
    EXPECT_NE(TextureRenderer::renderTile(std::nullopt, matte, 1.0)->premultipliedRGBA,
              TextureRenderer::renderTile(std::nullopt, renamed, 1.0)->premultipliedRGBA);
}

TEST(TextureRendererTile, EmptyOctaveListGivesTheUniformDarkTile) {
    auto inputs = presetInputs("classic-matte");
    inputs.octaves.clear();
    // With no octaves the noise sum stays 0 at every pixel, and 0 is the far end of the dark side,
    // not the neutral middle. Each pixel therefore gets the bytes that noise 0 maps to.
    auto const expected = TextureRenderer::premultipliedPixel(0.0f, inputs);
    EXPECT_EQ(expected, (std::array<uint8_t, 4>{76, 71, 64, 172}));
    for (double scale : {1.0, 1.5}) {
        for (auto const& image : {TextureRenderer::renderTile(std::nullopt, inputs, scale),
                                  ScalarTextureRenderer::renderTile(std::nullopt, inputs, scale)}) {
            auto const& bytes = image->premultipliedRGBA;
            for (size_t i = 0; i < bytes.size(); i += 4)
                ASSERT_TRUE(
                    std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(i)))
                    << "scale " << scale << " byte " << i;
        }
    }
}

TEST(TextureRendererTile, ScalesBelowOneKeepTheOneTimesCellsAndWeave) {
    auto const& inputs = presetInputs("whisper-weave");
    auto const seed = TextureRenderer::stableSeed(inputs.seedID);
    // A half-scale tile is the 1× formula evaluated over 128 pixels.
    auto const noise = ScalarTextureRenderer::fractalNoise(128, 1.0, inputs, seed);
    std::vector<uint8_t> expected;
    for (float value : noise) {
        auto const pixel = TextureRenderer::premultipliedPixel(value, inputs);
        expected.insert(expected.end(), pixel.begin(), pixel.end());
    }
    // The edges are matched last and on the finished bytes, not on the noise, so the expected tile
    // has to follow the same order to agree.
    TextureMath::enforceMatchingEdges(expected, 128);
    EXPECT_EQ(TextureRenderer::renderTile(std::nullopt, inputs, 0.5)->premultipliedRGBA, expected);
    EXPECT_EQ(ScalarTextureRenderer::renderTile(std::nullopt, inputs, 0.5)->premultipliedRGBA, expected);

    // The smallest tile is 2 × 2 and, once its edges match, one colour.
    auto const tiny = TextureRenderer::renderTile(std::nullopt, inputs, 0.004);
    ASSERT_EQ(tiny->size, 2);
    // Copying the first row and column to the last ones leaves a 2 × 2 tile with nothing but its
    // first pixel, so the other three must repeat it.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(std::memcmp(tiny->premultipliedRGBA.data(), tiny->premultipliedRGBA.data() + 4 * i, 4), 0);
}

// The fast renderer must give exactly the bytes of the plain one: every
// preset, whole and fractional scales (fractional ones have lattice cells that
// do not divide the tile), with the preset's own seed and with a given one,
// on the widest vectors this processor has and on the baseline ones.
class FastRendererMatchesScalar : public testing::TestWithParam<size_t> {};

TEST_P(FastRendererMatchesScalar, ByteForByte) {
    auto const& preset = TexturePreset::allCases().at(GetParam());
    auto const& inputs = preset.configuration.renderingInputs;
    // The scales cover tiles below, at and above 256 pixels, and 1.41 gives 361, an odd width that
    // leaves a remainder after whole vectors.
    for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 0.75, 1.41}) {
        // The given seed lies 16 below the point where uint64_t wraps, so adding to it overflows
        // at once and both renderers must wrap alike. The empty one makes them hash the preset's
        // seed text.
        for (std::optional<uint64_t> seed :
             {std::optional<uint64_t>{}, std::optional<uint64_t>{0xFFFFFFFFFFFFFFF0ull}}) {
            auto const scalar = ScalarTextureRenderer::renderTile(seed, inputs, scale);
            for (auto instructions : {VectorInstructions::widestAvailable, VectorInstructions::baseline}) {
                auto const fast = TextureRenderer::renderTile(seed, inputs, scale, instructions);
                // The sizes must agree before the bytes are compared: this form of std::mismatch
                // takes no end for the second range and would read past a shorter scalar tile.
                ASSERT_EQ(fast->size, scalar->size);
                auto const mismatch =
                    std::mismatch(fast->premultipliedRGBA.begin(), fast->premultipliedRGBA.end(),
                                  scalar->premultipliedRGBA.begin());
                EXPECT_EQ(mismatch.first, fast->premultipliedRGBA.end())
                    << preset.id << " at scale " << scale << (seed ? " with a seed" : "")
                    << (instructions == VectorInstructions::baseline ? " on baseline vectors" : "")
                    << ": first difference at byte " << (mismatch.first - fast->premultipliedRGBA.begin());
            }
        }
    }
}

TEST(FastRendererMatchesScalar, OnUnusualInputs) {
    struct Case {
        char const* name;
        std::vector<NoiseOctave> octaves;
        std::optional<TextureWeave> weave;
        double scale;
    };
    auto const& canvas = presetInputs("artist-canvas");
    // Scale 0.02 gives a tile of 5 pixels and 1.41 one of 361, so rows end partway through a
    // vector. At scale 1 the cells 1000 and 200 both become 256, the full width of the tile, and
    // the cells 0 and -4 become 1.
    for (auto const& [name, octaves, weave, scale] : std::vector<Case>{
             {"smallest tile", canvas.octaves, canvas.weave, 0.004},
             {"odd edge with white noise", {{1, 0.6f}, {2, 0.4f}}, TextureWeave{3, 0.3f}, 0.02},
             {"odd edge between vectors", {{1, 0.5f}, {4, 0.5f}}, std::nullopt, 1.41},
             {"cells wider than the tile", {{1000, 0.5f}, {200, 0.5f}}, std::nullopt, 1.0},
             {"cell wider than half the tile", {{128, 1.0f}}, std::nullopt, 1.25},
             {"no octaves under a weave", {}, TextureWeave{8, 0.4f}, 1.5},
             {"negative and oversized weights", {{2, -3.0f}, {4, 5.0f}}, std::nullopt, 2.0},
             {"weave clamping hard", canvas.octaves, TextureWeave{5, 9.0f}, 1.0},
             {"cells of zero and below", {{0, 0.5f}, {-4, 0.5f}}, std::nullopt, 1.0},
         }) {
        // The colours, strengths and seed text stay those of the canvas preset; only the octaves
        // and the weave change. An empty weave removes the preset's own.
        auto inputs = canvas;
        inputs.octaves = octaves;
        inputs.weave = weave;
        auto const scalar = ScalarTextureRenderer::renderTile(std::nullopt, inputs, scale);
        for (auto instructions : {VectorInstructions::widestAvailable, VectorInstructions::baseline})
            EXPECT_EQ(
                TextureRenderer::renderTile(std::nullopt, inputs, scale, instructions)->premultipliedRGBA,
                scalar->premultipliedRGBA)
                << name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, FastRendererMatchesScalar,
                         testing::Range(size_t{0}, TexturePreset::allCases().size()),
                         [](testing::TestParamInfo<size_t> const& parameter) {
                             // The parameter is an index into the list, and Range leaves out its
                             // end, so 18 presets give 0 to 17. GoogleTest accepts only letters,
                             // digits and underscores in these names, hence the replaced hyphens.
                             // The names must also be unique, which the ids are.
                             std::string name = TexturePreset::allCases()[parameter.param].id;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace

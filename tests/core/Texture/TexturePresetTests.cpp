/*
 * Pins the fixed list of presets, the lookups into it and the equality rules of the value types it
 * is built from. Several tests read presets by position, so the order of the list is part of what
 * they hold in place. allCases hands out one shared list, so a test that needs an altered preset
 * changes a copy. Floats are compared exactly, without a tolerance, so a value that moves by a
 * single bit fails here.
 */
#include "Texture/TextureTypes.h"

#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <unordered_set>

using namespace leafshade;

namespace {

// Position carries meaning: indices 0 to 14 must be light and 15 to 17 dark, so a preset inserted
// in the middle or a dark one added early fails the isDark check.
TEST(TexturePresetCatalogue, HasEighteenUniquePresetsWithTheLastThreeDark) {
    auto const& presets = TexturePreset::allCases();
    ASSERT_EQ(presets.size(), 18u);
    EXPECT_EQ(presets[0].id, "classic-matte");
    std::set<std::string> ids;
    for (size_t i = 0; i < presets.size(); ++i) {
        auto const& preset = presets[i];
        ids.insert(preset.id);
        EXPECT_EQ(preset.isDark, i >= 15) << preset.id;
        EXPECT_EQ(preset.configuration.intensity, 0.18f) << preset.id;
        // The seed text must equal the id, so renaming an id also changes the noise its tile is
        // made from.
        EXPECT_EQ(preset.configuration.renderingInputs.seedID, preset.id);
        // Weights add up to exactly 1 in list order, in single precision.
        float total = 0.0f;
        for (auto const& octave : preset.configuration.renderingInputs.octaves)
            total += octave.weight;
        EXPECT_EQ(total, 1.0f) << preset.id;
        EXPECT_EQ(preset.configuration.renderingInputs.weave.has_value(),
                  preset.id == "whisper-weave" || preset.id == "artist-canvas" || preset.id == "saddle-linen")
            << preset.id;
    }
    // A set drops duplicates, so one repeated id would leave 17 entries.
    EXPECT_EQ(ids.size(), 18u);
}

TEST(TexturePresetCatalogue, IsBuiltOnceEvenUnderConcurrentFirstUse) {
    // Addresses are compared rather than contents: two lists built separately would hold equal
    // presets and still differ here. launch::async puts each call on a thread of its own.
    auto first = std::async(std::launch::async, [] { return &TexturePreset::allCases(); });
    auto second = std::async(std::launch::async, [] { return &TexturePreset::allCases(); });
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(&TexturePreset::allCases(), &TexturePreset::allCases());
}

TEST(TexturePresetCatalogue, SpotChecksOfTheData) {
    auto const& canvas = TexturePreset::allCases()[5].configuration.renderingInputs;
    EXPECT_EQ(canvas.seedID, "artist-canvas");
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(canvas.lightColor, (TextureColor{1.0f, 0.98f, 0.93f}));
    EXPECT_EQ(canvas.weave, (TextureWeave{10, 0.28f}));
    auto const& felt = TexturePreset::allCases()[14].configuration.renderingInputs;
    EXPECT_EQ(felt.octaves, (std::vector<NoiseOctave>{{2, 0.3f}, {4, 0.4f}, {8, 0.3f}}));
    auto const& kraft = TexturePreset::allCases()[8];
    EXPECT_EQ(kraft.displayName, "Recycled Kraft");
    EXPECT_EQ(kraft.configuration.renderingInputs.octaves.back(), (NoiseOctave{16, 0.3f}));
}

TEST(TexturePresetLookup, MatchesIdsExactly) {
    EXPECT_EQ(TexturePreset::fromRawValue("classic-matte")->displayName, "Soft Wove");
    EXPECT_EQ(TexturePreset::fromRawValue("espresso")->displayName, "Espresso");
    for (auto text : {"", "Classic-Matte", " classic-matte", "classic-matte ", "Soft Wove"})
        EXPECT_FALSE(TexturePreset::fromRawValue(text).has_value()) << '"' << text << '"';
}

TEST(TexturePresetEquality, IsByIdAlone) {
    auto a = TexturePreset::allCases()[0];
    auto b = a;
    b.displayName = "Other";
    b.configuration.intensity = 0.3f;
    EXPECT_EQ(a, b);
    // Equal keys must hash alike, so the hash may use nothing but the id; one that mixed in
    // intensity would split a and b.
    EXPECT_EQ(std::hash<TexturePreset>{}(a), std::hash<TexturePreset>{}(b));

    auto c = a;
    c.id = "another";
    EXPECT_NE(a, c);
    std::unordered_set<TexturePreset> set{a, b, c};
    // b is dropped as a duplicate of a although its name and intensity differ, so a and c remain.
    EXPECT_EQ(set.size(), 2u);
}

TEST(TextureValueEquality, ComparesEveryFieldExactly) {
    auto const base = TexturePreset::allCases()[0].configuration;

    auto intensity = base;
    // nextafter gives the closest float above, the smallest change there can be, so a comparison
    // with any tolerance would miss it.
    intensity.intensity = std::nextafter(base.intensity, 1.0f);
    EXPECT_NE(intensity, base);
    EXPECT_EQ(intensity.renderingInputs, base.renderingInputs);

    auto weave = base;
    weave.renderingInputs.weave = TextureWeave{8, 0.1f};
    EXPECT_NE(weave, base);

    // Two absent weaves are equal whatever a weave would have held.
    auto absent = weave;
    absent.renderingInputs.weave.reset();
    EXPECT_EQ(absent, base);

    auto tint = base;
    tint.renderingInputs.tint.blue = std::nextafter(base.renderingInputs.tint.blue, 0.0f);
    EXPECT_NE(tint, base);
}

TEST(TextureValueEquality, OctaveListsCompareByLengthAndOrder) {
    std::vector<NoiseOctave> two{{1, 0.5f}, {2, 0.3f}};
    std::vector<NoiseOctave> three{{1, 0.5f}, {2, 0.3f}, {4, 0.2f}};
    std::vector<NoiseOctave> swapped{{2, 0.3f}, {1, 0.5f}};
    // The shorter list is a prefix of the longer one, so a comparison that stopped at the shorter
    // end would call them equal.
    EXPECT_NE(two, three);
    EXPECT_NE(two, swapped);
    EXPECT_EQ(two, (std::vector<NoiseOctave>{{1, 0.5f}, {2, 0.3f}}));
}

} // namespace

namespace {

TEST(TexturePresetCatalogue, IsFoundByItsIDOrTheNameThePanelShows) {
    for (auto const& preset : TexturePreset::allCases()) {
        EXPECT_EQ(TexturePreset::named(preset.id), preset);
        EXPECT_EQ(TexturePreset::named(preset.displayName), preset) << preset.displayName;
    }
    // Letter case is ignored, but spaces and hyphens must match: "cold-press" is neither the name
    // "Cold Press" nor the id "painters-press", and a trailing space is not trimmed.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"Cold Press", "painters-press"},
        {"cold press", "painters-press"},
        {"PAINTERS-PRESS", "painters-press"},
        {"soft wove", "classic-matte"},
        {"news print", std::nullopt},
        {"cold-press", std::nullopt},
        {"", std::nullopt},
        {"Cold Press ", std::nullopt},
    };
    for (auto const& [words, id] : cases) {
        auto found = TexturePreset::named(words);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, id) << words;
    }
    EXPECT_EQ(TexturePreset::named("painters-press")->nameAndID(), "Cold Press (painters-press)");
}

} // namespace

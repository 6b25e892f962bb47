/*
 * Holds the built-in catalogue of paper textures and the lookups into it. Each entry pairs an id,
 * a display name and a subtitle with the colours, strengths, noise octaves and optional weave that
 * the renderer reads, and takes its own id as the noise seed. The list is built on the first call
 * that needs it and then shared, unchanged, by everything that follows. One lookup accepts only an
 * exact id; the other tries that first and then compares ids and display names without regard to
 * case. Both return a copy of the entry, or nothing when no entry matches.
 */
#include "Texture/TextureTypes.h"

#include <algorithm>
#include <cctype>

namespace leafshade {

namespace {

// One value for the whole catalogue. It sits beside the rendering inputs, not inside them, so
// changing it leaves the pixels from TextureRenderer::renderTile as they are.
constexpr float presetIntensity = 0.18f;

// Whatever seedID the caller put in the inputs is overwritten. When renderTile gets no explicit
// seed, it hashes this string with stableSeed: each byte is added to 33 times the running value,
// starting from 5381, so an id of "a" would give 5381 × 33 + 97 = 177670. Changing a preset's id
// therefore changes its grain as well as its lookup key, while changing the display name or
// subtitle leaves the pixels alone.
TexturePreset makePreset(std::string id, std::string displayName, std::string subtitle, bool isDark,
                         TextureRenderingInputs inputs) {
    // A preset always renders from its own id, so it gives the same tile on
    // every run and every machine.
    inputs.seedID = id;
    // The seed has to be copied before this point, because the id is moved from here and its
    // content can't be relied on afterwards.
    return TexturePreset{
        .id = std::move(id),
        .displayName = std::move(displayName),
        .subtitle = std::move(subtitle),
        .isDark = isDark,
        .configuration = {.intensity = presetIntensity, .renderingInputs = std::move(inputs)},
    };
}

// Octaves are pairs of cell size and weight. The renderer divides each weight by their sum, so
// only the proportions matter, though the weights in each entry here add up to 1. Their order
// matters too: the octaves draw in turn from one generator, so swapping two gives different noise.
// A cell is multiplied by the scale and rounded to a power of two: cell 16 at scale 3 is 48, whose
// log2 of about 5.58 rounds to 6, giving 64 pixels.
std::vector<TexturePreset> buildCatalogue() {
    // The colour values work together in TextureRenderer::premultipliedPixel. Take the first
    // entry: noise 0.5 leaves only the tint, with alpha 0.35 × 255, or 89. Noise 0 brings in the
    // dark colour at opacity 0.5, the tint keeps 0.5 × 0.35 = 0.175, and alpha becomes 0.675 ×
    // 255, or 172. Noise 1 uses the light colour at 0.35 and ends at alpha 147. Raising a strength
    // thus makes the tile more opaque as well as more contrasted.
    return {
        makePreset("classic-matte", "Soft Wove", "Smooth, even-milled finish", false,
                   {
                       .seedID = {},
                       .tint = {0.98f, 0.96f, 0.92f},
                       .tintAlpha = 0.35f,
                       .darkColor = {0.25f, 0.22f, 0.18f},
                       .lightColor = {1.0f, 1.0f, 1.0f},
                       .darkStrength = 0.5f,
                       .lightStrength = 0.35f,
                       .octaves = {{1, 0.5f}, {2, 0.3f}, {4, 0.2f}},
                       .weave = std::nullopt,
                   }),
        makePreset("rice-paper", "Rice Paper", "Feather-light, near invisible", false,
                   {
                       .seedID = {},
                       .tint = {0.98f, 0.97f, 0.94f},
                       .tintAlpha = 0.4f,
                       .darkColor = {0.4f, 0.38f, 0.32f},
                       .lightColor = {1.0f, 1.0f, 1.0f},
                       .darkStrength = 0.3f,
                       .lightStrength = 0.5f,
                       .octaves = {{1, 0.3f}, {4, 0.4f}, {8, 0.3f}},
                       .weave = std::nullopt,
                   }),
        makePreset("whisper-weave", "Laid Cotton", "Fine ribbed cotton sheet", false,
                   {
                       .seedID = {},
                       .tint = {0.97f, 0.95f, 0.93f},
                       .tintAlpha = 0.32f,
                       .darkColor = {0.28f, 0.25f, 0.22f},
                       .lightColor = {1.0f, 1.0f, 1.0f},
                       .darkStrength = 0.45f,
                       .lightStrength = 0.4f,
                       .octaves = {{1, 0.4f}, {2, 0.35f}, {4, 0.25f}},
                       .weave = TextureWeave{8, 0.12f},
                   }),
        makePreset("newsprint", "Newsprint", "Cool gray daily-paper stock", false,
                   {
                       .seedID = {},
                       .tint = {0.93f, 0.93f, 0.92f},
                       .tintAlpha = 0.38f,
                       .darkColor = {0.25f, 0.25f, 0.25f},
                       .lightColor = {1.0f, 1.0f, 1.0f},
                       .darkStrength = 0.5f,
                       .lightStrength = 0.3f,
                       .octaves = {{1, 0.55f}, {2, 0.3f}, {4, 0.15f}},
                       .weave = std::nullopt,
                   }),
        makePreset("painters-press", "Cold Press", "Rough watercolor stock", false,
                   {
                       .seedID = {},
                       .tint = {0.96f, 0.95f, 0.92f},
                       .tintAlpha = 0.35f,
                       .darkColor = {0.3f, 0.28f, 0.25f},
                       .lightColor = {1.0f, 1.0f, 1.0f},
                       .darkStrength = 0.55f,
                       .lightStrength = 0.4f,
                       .octaves = {{1, 0.3f}, {2, 0.25f}, {4, 0.2f}, {16, 0.25f}},
                       .weave = std::nullopt,
                   }),
        makePreset("artist-canvas", "Artist Canvas", "Coarse stretched weave", false,
                   {
                       .seedID = {},
                       .tint = {0.94f, 0.91f, 0.84f},
                       .tintAlpha = 0.4f,
                       .darkColor = {0.32f, 0.28f, 0.22f},
                       .lightColor = {1.0f, 0.98f, 0.93f},
                       .darkStrength = 0.5f,
                       .lightStrength = 0.4f,
                       .octaves = {{1, 0.3f}, {2, 0.3f}, {4, 0.4f}},
                       .weave = TextureWeave{10, 0.28f},
                   }),
        makePreset("sunbaked-parchment", "Foxed Amber", "Age-warmed amber grain", false,
                   {
                       .seedID = {},
                       .tint = {0.93f, 0.82f, 0.6f},
                       .tintAlpha = 0.48f,
                       .darkColor = {0.36f, 0.26f, 0.1f},
                       .lightColor = {1.0f, 0.95f, 0.82f},
                       .darkStrength = 0.5f,
                       .lightStrength = 0.3f,
                       .octaves = {{1, 0.35f}, {2, 0.25f}, {4, 0.2f}, {16, 0.2f}},
                       .weave = std::nullopt,
                   }),
        makePreset("saddle-linen", "Bookcloth", "Binder's linen weave", false,
                   {
                       .seedID = {},
                       .tint = {0.88f, 0.8f, 0.68f},
                       .tintAlpha = 0.45f,
                       .darkColor = {0.3f, 0.24f, 0.16f},
                       .lightColor = {0.99f, 0.96f, 0.9f},
                       .darkStrength = 0.5f,
                       .lightStrength = 0.35f,
                       .octaves = {{1, 0.35f}, {2, 0.35f}, {4, 0.3f}},
                       .weave = TextureWeave{6, 0.2f},
                   }),
        makePreset("recycled-kraft", "Recycled Kraft", "Rough brown packing stock", false,
                   {
                       .seedID = {},
                       .tint = {0.76f, 0.62f, 0.45f},
                       .tintAlpha = 0.5f,
                       .darkColor = {0.3f, 0.22f, 0.12f},
                       .lightColor = {0.95f, 0.88f, 0.75f},
                       .darkStrength = 0.55f,
                       .lightStrength = 0.3f,
                       .octaves = {{1, 0.3f}, {2, 0.2f}, {4, 0.2f}, {16, 0.3f}},
                       .weave = std::nullopt,
                   }),
        makePreset("mulberry-veil", "Plum Kozo", "Plum-washed kozo fibre", false,
                   {
                       .seedID = {},
                       .tint = {0.85f, 0.78f, 0.86f},
                       .tintAlpha = 0.42f,
                       .darkColor = {0.3f, 0.2f, 0.3f},
                       .lightColor = {0.98f, 0.95f, 1.0f},
                       .darkStrength = 0.45f,
                       .lightStrength = 0.35f,
                       .octaves = {{1, 0.45f}, {2, 0.3f}, {4, 0.25f}},
                       .weave = std::nullopt,
                   }),
        makePreset("rose-quartz", "Rose Quartz", "Soft blush wash", false,
                   {
                       .seedID = {},
                       .tint = {0.93f, 0.83f, 0.84f},
                       .tintAlpha = 0.45f,
                       .darkColor = {0.35f, 0.22f, 0.24f},
                       .lightColor = {1.0f, 0.96f, 0.96f},
                       .darkStrength = 0.4f,
                       .lightStrength = 0.35f,
                       .octaves = {{1, 0.45f}, {2, 0.3f}, {4, 0.25f}},
                       .weave = std::nullopt,
                   }),
        makePreset("sage-press", "Sage Press", "Muted botanical green", false,
                   {
                       .seedID = {},
                       .tint = {0.8f, 0.86f, 0.76f},
                       .tintAlpha = 0.45f,
                       .darkColor = {0.22f, 0.3f, 0.2f},
                       .lightColor = {0.95f, 1.0f, 0.92f},
                       .darkStrength = 0.45f,
                       .lightStrength = 0.3f,
                       .octaves = {{1, 0.4f}, {2, 0.3f}, {4, 0.3f}},
                       .weave = std::nullopt,
                   }),
        makePreset("nordic-sky", "Nordic Sky", "Cool pale blue", false,
                   {
                       .seedID = {},
                       .tint = {0.8f, 0.87f, 0.93f},
                       .tintAlpha = 0.45f,
                       .darkColor = {0.18f, 0.26f, 0.34f},
                       .lightColor = {0.94f, 0.98f, 1.0f},
                       .darkStrength = 0.4f,
                       .lightStrength = 0.35f,
                       .octaves = {{1, 0.45f}, {2, 0.3f}, {4, 0.25f}},
                       .weave = std::nullopt,
                   }),
        makePreset("vellum-mist", "Frost Glassine", "Translucent frosted haze", false,
                   {
                       .seedID = {},
                       .tint = {0.97f, 0.97f, 0.98f},
                       .tintAlpha = 0.5f,
                       .darkColor = {0.45f, 0.45f, 0.48f},
                       .lightColor = {1.0f, 1.0f, 1.0f},
                       .darkStrength = 0.25f,
                       .lightStrength = 0.6f,
                       .octaves = {{1, 0.4f}, {2, 0.3f}, {8, 0.3f}},
                       .weave = std::nullopt,
                   }),
        makePreset("monastic-felt", "Felt Side", "The sheet's soft felt side", false,
                   {
                       .seedID = {},
                       .tint = {0.85f, 0.86f, 0.82f},
                       .tintAlpha = 0.45f,
                       .darkColor = {0.28f, 0.3f, 0.26f},
                       .lightColor = {0.97f, 0.98f, 0.95f},
                       .darkStrength = 0.45f,
                       .lightStrength = 0.35f,
                       .octaves = {{2, 0.3f}, {4, 0.4f}, {8, 0.3f}},
                       .weave = std::nullopt,
                   }),
        makePreset("carbon-ledger", "Ink Stone", "Ground-ink black", true,
                   {
                       .seedID = {},
                       .tint = {0.12f, 0.12f, 0.13f},
                       .tintAlpha = 0.38f,
                       .darkColor = {0.02f, 0.02f, 0.03f},
                       .lightColor = {0.8f, 0.8f, 0.85f},
                       .darkStrength = 0.3f,
                       .lightStrength = 0.45f,
                       .octaves = {{1, 0.45f}, {2, 0.3f}, {4, 0.25f}},
                       .weave = std::nullopt,
                   }),
        makePreset("midnight-slate", "Midnight Slate", "Blue-black stone", true,
                   {
                       .seedID = {},
                       .tint = {0.1f, 0.12f, 0.16f},
                       .tintAlpha = 0.4f,
                       .darkColor = {0.01f, 0.02f, 0.04f},
                       .lightColor = {0.65f, 0.72f, 0.85f},
                       .darkStrength = 0.3f,
                       .lightStrength = 0.4f,
                       .octaves = {{1, 0.4f}, {2, 0.3f}, {8, 0.3f}},
                       .weave = std::nullopt,
                   }),
        makePreset("espresso", "Espresso", "Warm near-black roast", true,
                   {
                       .seedID = {},
                       .tint = {0.14f, 0.1f, 0.08f},
                       .tintAlpha = 0.4f,
                       .darkColor = {0.03f, 0.02f, 0.01f},
                       .lightColor = {0.85f, 0.75f, 0.65f},
                       .darkStrength = 0.3f,
                       .lightStrength = 0.4f,
                       .octaves = {{1, 0.4f}, {2, 0.3f}, {4, 0.3f}},
                       .weave = std::nullopt,
                   }),
    };
}

} // namespace

// The list is const and lives until the program shuts down, so the reference and pointers to its
// elements stay valid in the meantime. If building it throws, nothing is kept and the next call
// tries again.
const std::vector<TexturePreset>& TexturePreset::allCases() {
    // Function-local statics are initialised exactly once, and concurrent
    // first callers wait for the one that builds it.
    static const std::vector<TexturePreset> catalogue = buildCatalogue();
    return catalogue;
}

// Compares whole ids byte for byte, so "espresso" is found but "Espresso" is not. Display names
// are not considered, and empty text finds nothing because no id is empty.
std::optional<TexturePreset> TexturePreset::fromRawValue(std::string_view rawValue) {
    auto const& presets = allCases();
    auto it =
        std::ranges::find_if(presets, [&](const TexturePreset& preset) { return preset.id == rawValue; });
    if (it == presets.end())
        return std::nullopt;
    // The copy includes the strings and the octave list, so a caller may alter its preset without
    // touching the shared catalogue.
    return *it;
}

// "RICE-PAPER", "rice paper" and "Rice Paper" all find the same entry, and "soft wove" finds the
// one whose id is "classic-matte". Spaces are not trimmed and parts of a name don't count, so
// "rice" finds nothing. Subtitles are not searched.
std::optional<TexturePreset> TexturePreset::named(std::string_view words) {
    // An exact id wins over a looser match, even if an entry earlier in the list had a display
    // name that differs from it only in case.
    if (auto preset = fromRawValue(words))
        return preset;
    auto const sameIgnoringCase = [](std::string_view a, std::string_view b) {
        // Texts of different length are never equal. The parameters are unsigned char because
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 127 can become. Folding goes byte by byte, so a multi-byte UTF-8 letter is not folded as
        // one character.
        return std::ranges::equal(
            a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
    };
    auto const& presets = allCases();
    auto it = std::ranges::find_if(presets, [&](const TexturePreset& preset) {
        // Both names of an entry are tested before the next entry is looked at, so catalogue order
        // settles a tie. A new preset whose id or display name repeats one already used by an
        // earlier entry, ignoring case, could be hidden behind it here.
        return sameIgnoringCase(preset.id, words) || sameIgnoringCase(preset.displayName, words);
    });
    if (it == presets.end())
        return std::nullopt;
    return *it;
}

} // namespace leafshade

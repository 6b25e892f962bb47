#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

// Plain texture values. Equality is member by member in declaration order
// with exact floating-point comparison: the overlay uses it to drop repeated
// notifications, so a change in any single bit is a change.

struct TextureColor {
    float red{};
    float green{};
    float blue{};

    bool operator==(const TextureColor&) const = default;
};

struct NoiseOctave {
    int64_t cell{};
    float weight{};

    bool operator==(const NoiseOctave&) const = default;
};

struct TextureWeave {
    int64_t period{};
    float amplitude{};

    bool operator==(const TextureWeave&) const = default;
};

struct TextureRenderingInputs {
    std::string seedID;
    TextureColor tint;
    float tintAlpha{};
    TextureColor darkColor;
    TextureColor lightColor;
    float darkStrength{};
    float lightStrength{};
    std::vector<NoiseOctave> octaves;
    std::optional<TextureWeave> weave;

    bool operator==(const TextureRenderingInputs&) const = default;
};

struct TextureConfiguration {
    float intensity{};
    TextureRenderingInputs renderingInputs;

    bool operator==(const TextureConfiguration&) const = default;
};

// A catalogue entry. A preset is identified by its id alone.
struct TexturePreset {
    std::string id;
    std::string displayName;
    std::string subtitle;
    bool isDark{};
    TextureConfiguration configuration;

    bool operator==(const TexturePreset& other) const { return id == other.id; }

    // The whole catalogue, in picker order. Built once, on first use, and
    // never changed afterwards; safe to call from any thread.
    static const std::vector<TexturePreset>& allCases();

    // The first catalogue entry whose id equals rawValue exactly.
    static std::optional<TexturePreset> fromRawValue(std::string_view rawValue);

    // The entry a person names: its id, or the name the panel shows ("Cold
    // Press" for painters-press), in any letter case.
    static std::optional<TexturePreset> named(std::string_view words);

    // "Cold Press (painters-press)": the name beside the id, where a user
    // meets both.
    std::string nameAndID() const { return displayName + " (" + id + ")"; }
};

} // namespace leafshade

template<> struct std::hash<leafshade::TexturePreset> {
    size_t operator()(const leafshade::TexturePreset& preset) const noexcept {
        return std::hash<std::string>{}(preset.id);
    }
};

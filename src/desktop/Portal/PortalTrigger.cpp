/*
 * Rewrites a trigger description in one spelling: the text is split into modifier names and a key
 * by one of two notations, each name is mapped to a slot, and the title is rebuilt from the slots.
 * An unclosed bracket, an unknown modifier or an empty key gives up on the whole text, so no
 * half-translated chord comes out. An unknown key is kept.
 */
#include "Portal/PortalTrigger.h"

#include "State/HotKeyBinding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace leafshade {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The character is taken as unsigned because tolower is undefined for negative values other
    // than EOF, which bytes beyond ASCII can be where char is signed.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    auto const isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// In chordTitle()'s order; the index is the modifier's place.
constexpr std::array<std::string_view, 5> modifierTitles{"Ctrl", "Alt", "Super", "Shift", "Num"};

// The numbers returned index modifierTitles, so the two must change together.
std::optional<size_t> modifierPlace(std::string_view name) {
    auto const key = lowered(name);
    if (key == "ctrl" || key == "control" || key == "primary")
        return 0;
    if (key == "alt" || key == "mod1")
        return 1;
    if (key == "logo" || key == "meta" || key == "super" || key == "mod4")
        return 2;
    if (key == "shift")
        return 3;
    if (key == "num" || key == "mod2")
        return 4;
    return std::nullopt;
}

std::string keyTitle(std::string_view key) {
    // A key Leafshade offers reads as Leafshade shows it: "Next" is Page Down.
    for (auto const& known : chordKeyTable()) {
        // This comparison is case-sensitive, unlike the one for modifiers.
        if (key == known.keysymName || key == known.qtName)
            return std::string(known.title);
    }
    std::string out(key);
    // Letters as printed on the key; key names (F9, space, Print) with a
    // capital, as KDE and GNOME write them.
    if (!out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

} // namespace

std::string readableTrigger(std::string_view description) {
    auto const text = trimmed(description);
    // These views point into the caller's text, which must outlive them; only the returned strings
    // are copies.
    std::vector<std::string_view> modifiers;
    std::string_view key;
    if (text.starts_with('<')) {
        // GTK's accelerator form: "<Control><Alt>p".
        std::string_view rest = text;
        while (rest.starts_with('<')) {
            auto const close = rest.find('>');
            if (close == std::string_view::npos)
                return std::string(text);
            modifiers.push_back(rest.substr(1, close - 1));
            rest.remove_prefix(close + 1);
        }
        key = rest;
    } else {
        // "CTRL+ALT+p"; a plus key itself ends the text as "...++".
        std::string_view rest = text;
        while (true) {
            // Searching from the second character lets a plus stand as the key: "Ctrl++" gives
            // "Ctrl", then the rest "+" has no further match and becomes the key.
            auto const plus = rest.find('+', 1);
            if (plus == std::string_view::npos)
                break;
            modifiers.push_back(rest.substr(0, plus));
            rest.remove_prefix(plus + 1);
        }
        key = rest;
    }
    key = trimmed(key);
    if (key.empty())
        return std::string(text);
    std::array<bool, modifierTitles.size()> present{};
    for (auto modifier : modifiers) {
        auto place = modifierPlace(trimmed(modifier));
        if (!place)
            return std::string(text);
        // A modifier named twice, as in "Ctrl+Control+p", sets the same slot and is written once.
        present[*place] = true;
    }
    std::string out;
    for (size_t i = 0; i < present.size(); ++i) {
        if (present[i])
            out += std::string(modifierTitles[i]) + "+";
    }
    return out + keyTitle(key);
}

} // namespace leafshade

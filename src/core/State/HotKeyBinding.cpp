#include "State/HotKeyBinding.h"

#include <cctype>

namespace leafshade {

namespace {

char lowered(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowered(a[i]) != lowered(b[i]))
            return false;
    }
    return true;
}

std::optional<KeyModifier> modifierNamed(std::string_view word) {
    struct Name {
        std::string_view word;
        KeyModifier modifier;
    };
    static constexpr Name names[] = {
        {"ctrl", KeyModifier::control}, {"control", KeyModifier::control}, {"alt", KeyModifier::alt},
        {"option", KeyModifier::alt},   {"super", KeyModifier::super},     {"meta", KeyModifier::super},
        {"logo", KeyModifier::super},   {"command", KeyModifier::super},   {"shift", KeyModifier::shift},
    };
    for (auto const& name : names) {
        if (equalsIgnoringCase(word, name.word))
            return name.modifier;
    }
    return std::nullopt;
}

} // namespace

std::string chordKeys(const HotKeyChord& chord) {
    std::string text = chordTitle(chord);
    for (auto& c : text)
        c = lowered(c);
    return text;
}

std::string keys(HotKeyBinding binding) {
    auto registered = chord(binding);
    return registered ? chordKeys(*registered) : std::string("none");
}

std::optional<HotKeyChord> parseChord(std::string_view text) {
    // One separator throughout: "ctrl+alt-p" is a slip, not a chord.
    auto const separator = text.find('+') != std::string_view::npos ? '+' : '-';
    HotKeyChord result;
    while (true) {
        auto const end = text.find(separator);
        auto const word = text.substr(0, end);
        if (end == std::string_view::npos) {
            if (word.size() != 1 || !std::isalnum(static_cast<unsigned char>(word[0])))
                return std::nullopt;
            result.key = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            return result;
        }
        auto modifier = modifierNamed(word);
        if (!modifier || result.has(*modifier))
            return std::nullopt;
        result.modifiers = static_cast<uint8_t>(result.modifiers | static_cast<uint8_t>(*modifier));
        text.remove_prefix(end + 1);
    }
}

std::optional<HotKeyBinding> hotKeyBindingFromWords(std::string_view text) {
    if (equalsIgnoringCase(text, "none") || equalsIgnoringCase(text, storedValue(HotKeyBinding::disabled)))
        return HotKeyBinding::disabled;
    auto const written = parseChord(text);
    if (!written)
        return std::nullopt;
    for (auto binding : allHotKeyBindings) {
        if (chord(binding) == written)
            return binding;
    }
    return std::nullopt;
}

} // namespace leafshade

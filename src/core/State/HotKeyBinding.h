#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace leafshade {

// The global shortcut choice, in picker order.
enum class HotKeyBinding {
    controlOptionP,
    commandShiftP,
    disabled,
};

inline constexpr std::array<HotKeyBinding, 3> allHotKeyBindings{
    HotKeyBinding::controlOptionP,
    HotKeyBinding::commandShiftP,
    HotKeyBinding::disabled,
};

// The stored form, also the binding's id.
constexpr std::string_view storedValue(HotKeyBinding binding) {
    switch (binding) {
    case HotKeyBinding::controlOptionP:
        return "control-option-p";
    case HotKeyBinding::commandShiftP:
        return "command-shift-p";
    case HotKeyBinding::disabled:
        return "disabled";
    }
    return "disabled";
}

// Accepts exactly the three stored forms, letter case included. For what a
// person writes, see hotKeyBindingFromWords().
constexpr std::optional<HotKeyBinding> hotKeyBindingFromStoredValue(std::string_view text) {
    for (auto binding : allHotKeyBindings) {
        if (storedValue(binding) == text)
            return binding;
    }
    return std::nullopt;
}

// The text shown for the binding, in the desktop's own way of writing
// chords: in the panel's picker, in sentences and in the registration error.
constexpr std::string_view title(HotKeyBinding binding) {
    switch (binding) {
    case HotKeyBinding::controlOptionP:
        return "Ctrl+Alt+P";
    case HotKeyBinding::commandShiftP:
        return "Super+Shift+P";
    case HotKeyBinding::disabled:
        return "None";
    }
    return "None";
}

// Modifier keys of a chord, as bits of HotKeyChord::modifiers.
enum class KeyModifier : uint8_t {
    shift = 1 << 0,
    control = 1 << 1,
    alt = 1 << 2,
    super = 1 << 3,
};

// A key chord as the platform's hot-key service registers it.
struct HotKeyChord {
    // The letter on the key, upper case.
    char key = 0;
    uint8_t modifiers = 0;

    constexpr bool has(KeyModifier modifier) const {
        return (modifiers & static_cast<uint8_t>(modifier)) != 0;
    }
    bool operator==(const HotKeyChord&) const = default;
};

constexpr uint8_t operator|(KeyModifier a, KeyModifier b) {
    return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

// A chord as this desktop writes it: "Ctrl+Alt+P", "Super+Shift+P".
inline std::string chordTitle(const HotKeyChord& chord) {
    std::string text;
    if (chord.has(KeyModifier::control))
        text += "Ctrl+";
    if (chord.has(KeyModifier::alt))
        text += "Alt+";
    if (chord.has(KeyModifier::super))
        text += "Super+";
    if (chord.has(KeyModifier::shift))
        text += "Shift+";
    return text + chord.key;
}

// What the binding registers; nothing for `disabled`.
constexpr std::optional<HotKeyChord> chord(HotKeyBinding binding) {
    switch (binding) {
    case HotKeyBinding::controlOptionP:
        return HotKeyChord{'P', KeyModifier::control | KeyModifier::alt};
    case HotKeyBinding::commandShiftP:
        return HotKeyChord{'P', KeyModifier::super | KeyModifier::shift};
    case HotKeyBinding::disabled:
        return std::nullopt;
    }
    return std::nullopt;
}

// The chord as a Linux user types it, in lower case: "ctrl+alt+p",
// "super+shift+p". What scripts read (`status --json`) and what commands
// print for machines.
std::string chordKeys(const HotKeyChord& chord);

// The binding the same way; "none" for `disabled`.
std::string keys(HotKeyBinding binding);

// A chord as a person may write it, in any letter case and modifier order:
// "ctrl+alt+p", "Alt+Ctrl+P", "super-shift-p", and the stored words
// ("control-option-p", "command-shift-p"). Modifiers are ctrl (control),
// alt (option), super (meta, logo, command) and shift, each at most once,
// then one letter or digit. Empty when it names no chord.
std::optional<HotKeyChord> parseChord(std::string_view text);

// The binding a person's words name: a chord as parseChord() reads it that
// one of the bindings registers, or "none"/"disabled"; the stored values
// and the titles are among these.
std::optional<HotKeyBinding> hotKeyBindingFromWords(std::string_view text);

} // namespace leafshade

#pragma once

#include "Support/ErrorOr.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// Modifier keys of a chord, as bits of HotKeyChord::modifiers.
enum class KeyModifier : uint8_t {
    shift = 1 << 0,
    control = 1 << 1,
    alt = 1 << 2,
    super = 1 << 3,
};

constexpr uint8_t operator|(KeyModifier a, KeyModifier b) {
    return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

inline constexpr uint8_t allKeyModifiers = static_cast<uint8_t>((KeyModifier::shift | KeyModifier::control) |
                                                                (KeyModifier::alt | KeyModifier::super));

// X keysyms of the keys named below; the numbers are the keyboard
// protocol's, shared by X11, Wayland's keymaps and the desktops' services.
namespace Keysym {
inline constexpr uint32_t letterP = 0x70;
inline constexpr uint32_t f1 = 0xffbe;
inline constexpr uint32_t f12 = 0xffc9;
} // namespace Keysym

// A key chord as the platform's hot-key services register it.
struct HotKeyChord {
    // The key's keysym, as for the key without Shift: 0x70 for P, 0xffc9
    // for F12. Only keys in the table of chordKeyTable() make a chord.
    uint32_t keysym = 0;
    uint8_t modifiers = 0;

    constexpr bool has(KeyModifier modifier) const {
        return (modifiers & static_cast<uint8_t>(modifier)) != 0;
    }
    bool operator==(const HotKeyChord&) const = default;
};

// A key a chord can end in, by the names each party uses for it.
struct ChordKey {
    uint32_t keysym;
    // As the desktop shows it: "P", "F12", "Page Up", "-".
    std::string_view title;
    // As stored and typed: "p", "f12", "pageup", "minus".
    std::string_view word;
    // The keysym's own name: "p", "F12", "Prior", "minus".
    std::string_view keysymName;
    // The name in Qt's portable key text: "P", "F12", "PgUp", "-".
    std::string_view qtName;
};

// Every key a chord may end in: letters, digits, F1 to F24, the editing and
// arrow keys, Space, Return, Tab and the punctuation of a US keyboard.
// Escape is not one: the panel's key capture keeps it for cancelling.
const std::vector<ChordKey>& chordKeyTable();
const ChordKey* chordKey(uint32_t keysym);

// A chord as this desktop writes it: "Ctrl+Alt+P", "Ctrl+Shift+F12".
std::string chordTitle(const HotKeyChord& chord);
// The chord as a Linux user types it, in lower case: "ctrl+alt+p",
// "ctrl+shift+f12", "super+pageup". What scripts read (`status --json`),
// what commands print for machines, and the stored form of a chord of the
// user's own.
std::string chordKeys(const HotKeyChord& chord);
// Reads a chord as a person may write it or as it is stored: modifier and
// key words joined by "+" (or all by "-": "control-option-p"), in any letter
// case and modifier order, spaces ignored; modifiers are ctrl (control,
// ctl), alt (option), super (meta, logo, win, command, mod4) and shift, each
// at most once, then one key of chordKeyTable() by its title, its word, its
// keysym name or Qt's name. Refuses, with a sentence saying why, what is no
// chord or no chord a desktop should take system-wide (a plain letter would
// stop it being typed anywhere).
ErrorOr<HotKeyChord> parseChord(std::string_view text);
// Why a chord cannot be a global shortcut; none when it can.
std::optional<std::string> chordRefusal(const HotKeyChord& chord);

// The global shortcut choice: one of the three offered chords, none, or a
// chord of the user's own.
class HotKeyBinding {
public:
    enum class Kind : uint8_t {
        controlOptionP,
        commandShiftP,
        disabled,
        custom,
    };

    // The default choice, Ctrl+Alt+P.
    constexpr HotKeyBinding()
        : HotKeyBinding(Kind::controlOptionP,
                        HotKeyChord{Keysym::letterP, KeyModifier::control | KeyModifier::alt}) {}

    static const HotKeyBinding controlOptionP;
    static const HotKeyBinding commandShiftP;
    static const HotKeyBinding disabled;
    // The user's own chord; one of the offered chords is that choice.
    static constexpr HotKeyBinding custom(HotKeyChord chord);

    constexpr Kind kind() const { return m_kind; }
    constexpr bool isCustom() const { return m_kind == Kind::custom; }
    // What the binding registers; nothing for `disabled`.
    constexpr std::optional<HotKeyChord> chord() const {
        if (m_kind == Kind::disabled)
            return std::nullopt;
        return m_chord;
    }

    constexpr bool operator==(const HotKeyBinding&) const = default;

private:
    constexpr HotKeyBinding(Kind kind, HotKeyChord chord)
        : m_kind(kind)
        , m_chord(chord) {}

    Kind m_kind;
    HotKeyChord m_chord;
};

inline constexpr HotKeyBinding HotKeyBinding::controlOptionP{
    Kind::controlOptionP, HotKeyChord{Keysym::letterP, KeyModifier::control | KeyModifier::alt}};
inline constexpr HotKeyBinding HotKeyBinding::commandShiftP{
    Kind::commandShiftP, HotKeyChord{Keysym::letterP, KeyModifier::super | KeyModifier::shift}};
inline constexpr HotKeyBinding HotKeyBinding::disabled{Kind::disabled, HotKeyChord{}};

constexpr HotKeyBinding HotKeyBinding::custom(HotKeyChord chord) {
    if (chord == *controlOptionP.chord())
        return controlOptionP;
    if (chord == *commandShiftP.chord())
        return commandShiftP;
    return HotKeyBinding(Kind::custom, chord);
}

// The offered choices, in picker order; a custom chord follows them.
inline constexpr std::array<HotKeyBinding, 3> allHotKeyBindings{
    HotKeyBinding::controlOptionP,
    HotKeyBinding::commandShiftP,
    HotKeyBinding::disabled,
};

// The stored form of the choice, also its id. A custom chord is stored as
// "custom", with the chord itself under a key of its own: a reader that
// knows only the three offered choices meets a value it does not know and
// falls back to its default.
constexpr std::string_view storedValue(HotKeyBinding binding) {
    switch (binding.kind()) {
    case HotKeyBinding::Kind::controlOptionP:
        return "control-option-p";
    case HotKeyBinding::Kind::commandShiftP:
        return "command-shift-p";
    case HotKeyBinding::Kind::disabled:
        return "disabled";
    case HotKeyBinding::Kind::custom:
        return "custom";
    }
    return "disabled";
}

inline constexpr std::string_view customHotKeyStoredValue = "custom";

// Accepts exactly the three stored forms of the offered choices, letter case
// included; "custom" needs its chord and is read with customHotKeyBinding().
constexpr std::optional<HotKeyBinding> hotKeyBindingFromStoredValue(std::string_view text) {
    for (auto binding : allHotKeyBindings) {
        if (storedValue(binding) == text)
            return binding;
    }
    return std::nullopt;
}

// The stored choice and the stored chord read together: "custom" with a
// chord that reads, or one of the three offered values. Anything else is
// none, and the caller falls back to its default.
std::optional<HotKeyBinding> hotKeyBindingFromStored(std::string_view choice,
                                                     std::optional<std::string_view> chord);

// The text shown for the binding, in the desktop's own way of writing
// chords: in the panel, in sentences and in the registration error.
std::string title(HotKeyBinding binding);

// The binding the way chordKeys() writes chords; "none" for `disabled`.
std::string keys(HotKeyBinding binding);

// The binding a person's words name: "none" or "disabled", a stored value of
// an offered choice, or any chord parseChord() reads (an offered chord
// written in another order is that choice). Says why when it names none.
ErrorOr<HotKeyBinding> parseHotKeyBinding(std::string_view text);
// The same, without the reason.
std::optional<HotKeyBinding> hotKeyBindingFromWords(std::string_view text);

// What the binding registers; nothing for `disabled`.
constexpr std::optional<HotKeyChord> chord(HotKeyBinding binding) {
    return binding.chord();
}

} // namespace leafshade

/*
 * Covers the words a shortcut is shown, typed and stored as, and the way back from each form to
 * the same binding. A binding is one of the offered choices, disabled, or a custom chord made of a
 * keysym and a modifier mask. Text goes through parseChord for a bare chord and through
 * hotKeyBindingFromWords for a binding, which also knows the words for disabled. The tables run in
 * both directions, so a change to the wording needs a matching change in the parser.
 */
#include "State/HotKeyBinding.h"

#include <gtest/gtest.h>

namespace leafshade {
namespace {

// Two modifiers joined with | fit the mask as they are, while a single one has to be cast, as the
// cases with one modifier do.
constexpr uint8_t ctrlShift = KeyModifier::control | KeyModifier::shift;

TEST(HotKeyBinding, IsShownAsLinuxKeysAndStoredAsBefore) {
    struct Case {
        HotKeyBinding binding;
        std::string_view keys;
        std::string_view title;
        std::string_view stored;
    };
    const Case cases[] = {
        {HotKeyBinding::controlOptionP, "ctrl+alt+p", "Ctrl+Alt+P", "control-option-p"},
        {HotKeyBinding::commandShiftP, "super+shift+p", "Super+Shift+P", "command-shift-p"},
        {HotKeyBinding::disabled, "none", "None", "disabled"},
        {HotKeyBinding::custom({Keysym::f12, ctrlShift}), "ctrl+shift+f12", "Ctrl+Shift+F12", "custom"},
        {HotKeyBinding::custom({0xff56, static_cast<uint8_t>(KeyModifier::super)}), "super+pagedown",
         "Super+Page Down", "custom"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(keys(c.binding), c.keys);
        EXPECT_EQ(title(c.binding), c.title);
        EXPECT_EQ(storedValue(c.binding), c.stored);
        // Each form a user meets reads back as the binding.
        EXPECT_EQ(hotKeyBindingFromWords(c.keys), c.binding);
        EXPECT_EQ(hotKeyBindingFromWords(c.title), c.binding);
        // An offered choice is fully named by its stored word. Every custom chord is stored as the
        // same word, "custom", so its keys have to be kept beside it and handed to
        // hotKeyBindingFromStored together with that word.
        if (!c.binding.isCustom()) {
            EXPECT_EQ(hotKeyBindingFromWords(c.stored), c.binding);
            EXPECT_EQ(hotKeyBindingFromStoredValue(c.stored), c.binding);
        } else {
            // A reader of the offered choices alone does not know it.
            EXPECT_EQ(hotKeyBindingFromStoredValue(c.stored), std::nullopt);
            EXPECT_EQ(hotKeyBindingFromStored(c.stored, chordKeys(*c.binding.chord())), c.binding);
        }
    }
}

TEST(HotKeyBinding, ReadsTheWaysAPersonWritesAChord) {
    struct Case {
        std::string_view text;
        std::optional<HotKeyChord> chord;
    };
    using enum KeyModifier;
    // Keysyms of printable ASCII characters equal their character codes, which is why '9', 'q' and
    // 0x2d for the minus sign can stand in these tables directly.
    constexpr uint32_t p = Keysym::letterP;
    // Plus or minus may separate the parts, but not both in one chord: "ctrl+alt-p" fails, while
    // in "ctrl+-" the minus is the key itself. Function keys end at F24, which is f1 + 23, and F24
    // needs no modifier, unlike a letter or Return, for which Shift alone is not enough.
    const Case cases[] = {
        {"ctrl+alt+p", HotKeyChord{p, control | alt}},
        {"Alt+Ctrl+P", HotKeyChord{p, control | alt}},
        {"control-option-p", HotKeyChord{p, control | alt}},
        {"command-shift-p", HotKeyChord{p, super | shift}},
        {"Meta+Shift+p", HotKeyChord{p, super | shift}},
        {"logo+shift+P", HotKeyChord{p, super | shift}},
        {"ctrl+shift+9", HotKeyChord{'9', control | shift}},
        {"ctrl+alt+p ", HotKeyChord{p, control | alt}},
        {"ctrl+-", HotKeyChord{0x2d, static_cast<uint8_t>(control)}},
        {"ctrl-shift-f12", HotKeyChord{Keysym::f12, control | shift}},
        {"F24", HotKeyChord{Keysym::f1 + 23, 0}},
        {"", std::nullopt},
        {"ctrl+", std::nullopt},
        {"ctrl+ctrl+p", std::nullopt},
        {"ctrl+alt+pp", std::nullopt},
        {"ctrl+alt-p", std::nullopt},
        {"hyper+p", std::nullopt},
        {"ctrl+alt+é", std::nullopt},
        {"F25", std::nullopt},
        // Keys that would be taken from the user's typing.
        {"p", std::nullopt},
        {"shift+p", std::nullopt},
        {"shift+return", std::nullopt},
    };
    for (auto const& c : cases) {
        auto parsed = parseChord(c.text);
        // An error becomes nullopt so that refusals and chords share one comparison; which error
        // came back is not compared.
        EXPECT_EQ(parsed.isError() ? std::nullopt : std::optional(parsed.value()), c.chord) << c.text;
    }
}

TEST(HotKeyBinding, AnOfferedChordIsThatChoiceWhicheverWayItIsWritten) {
    // Modifiers are compared as a set, so their order doesn't matter but an extra one does:
    // ctrl+alt+shift+p is a custom chord, not the offered ctrl+alt+p. An offered chord must never
    // come back as custom, or one shortcut would have two unequal bindings.
    const std::pair<std::string_view, std::optional<HotKeyBinding>> cases[] = {
        {"shift+super+p", HotKeyBinding::commandShiftP},
        {"alt+control+P", HotKeyBinding::controlOptionP},
        {"NONE", HotKeyBinding::disabled},
        {"Disabled", HotKeyBinding::disabled},
        {"ctrl+alt+q", HotKeyBinding::custom({'q', KeyModifier::control | KeyModifier::alt})},
        {"ctrl+alt+shift+p",
         HotKeyBinding::custom(
             {Keysym::letterP, static_cast<uint8_t>(KeyModifier::control | KeyModifier::alt) |
                                   static_cast<uint8_t>(KeyModifier::shift)})},
        {"q", std::nullopt},
    };
    for (auto const& [text, binding] : cases)
        EXPECT_EQ(hotKeyBindingFromWords(text), binding) << text;
    // Every key of the table reads back from its own words.
    for (auto const& key : chordKeyTable()) {
        // Control and Alt make the chord acceptable for letters too, which would be refused bare
        // or with Shift alone.
        HotKeyChord const chord{key.keysym, KeyModifier::control | KeyModifier::alt};
        for (auto written : {chordKeys(chord), chordTitle(chord)}) {
            auto parsed = parseChord(written);
            // An assertion rather than an expectation, because the next line takes the value and a
            // failed parse has none.
            ASSERT_FALSE(parsed.isError()) << written;
            EXPECT_EQ(parsed.value(), chord) << written;
        }
    }
}

} // namespace
} // namespace leafshade

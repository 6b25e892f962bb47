#include "State/HotKeyBinding.h"

#include <gtest/gtest.h>

namespace leafshade {
namespace {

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
    };
    for (auto const& c : cases) {
        EXPECT_EQ(keys(c.binding), c.keys);
        EXPECT_EQ(title(c.binding), c.title);
        EXPECT_EQ(storedValue(c.binding), c.stored);
        // Each form a user meets reads back as the binding.
        EXPECT_EQ(hotKeyBindingFromWords(c.keys), c.binding);
        EXPECT_EQ(hotKeyBindingFromWords(c.title), c.binding);
        EXPECT_EQ(hotKeyBindingFromWords(c.stored), c.binding);
        EXPECT_EQ(hotKeyBindingFromStoredValue(c.stored), c.binding);
    }
}

TEST(HotKeyBinding, ReadsTheWaysAPersonWritesAChord) {
    struct Case {
        std::string_view text;
        std::optional<HotKeyChord> chord;
    };
    using enum KeyModifier;
    const Case cases[] = {
        {"ctrl+alt+p", HotKeyChord{'P', control | alt}},
        {"Alt+Ctrl+P", HotKeyChord{'P', control | alt}},
        {"control-option-p", HotKeyChord{'P', control | alt}},
        {"command-shift-p", HotKeyChord{'P', super | shift}},
        {"Meta+Shift+p", HotKeyChord{'P', super | shift}},
        {"logo+shift+P", HotKeyChord{'P', super | shift}},
        {"ctrl+shift+9", HotKeyChord{'9', control | shift}},
        {"p", HotKeyChord{'P', 0}},
        {"", std::nullopt},
        {"ctrl+", std::nullopt},
        {"ctrl+ctrl+p", std::nullopt},
        {"ctrl+alt+pp", std::nullopt},
        {"ctrl+alt-p", std::nullopt},
        {"hyper+p", std::nullopt},
        {"ctrl+alt+p ", std::nullopt},
        {"ctrl+alt+é", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(parseChord(c.text), c.chord) << c.text;
}

TEST(HotKeyBinding, NamesOnlyTheChordsItOffers) {
    const std::pair<std::string_view, std::optional<HotKeyBinding>> cases[] = {
        {"shift+super+p", HotKeyBinding::commandShiftP},
        {"NONE", HotKeyBinding::disabled},
        {"Disabled", HotKeyBinding::disabled},
        {"ctrl+alt+q", std::nullopt},
        {"ctrl+p", std::nullopt},
        {"ctrl+alt+shift+p", std::nullopt},
    };
    for (auto const& [text, binding] : cases)
        EXPECT_EQ(hotKeyBindingFromWords(text), binding) << text;
}

} // namespace
} // namespace leafshade

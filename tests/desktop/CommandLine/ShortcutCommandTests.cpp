/*
 * Checks how parseShortcutArgument reads the argument of a shortcut command into a HotKeyBinding
 * or an error. The first table pairs arguments with the binding they must give, or with none where
 * they are refused. The second pairs refused arguments with a piece of the message the user must
 * see. Both loops print details of a failing row, so a new case needs just a new row.
 */
#include "CommandLine/CommandTable.h"

#include <gtest/gtest.h>

using namespace leafshade;

namespace {

constexpr uint8_t ctrlShift = KeyModifier::control | KeyModifier::shift;

TEST(ShortcutCommandTests, AcceptsTheOfferedChoicesAndChordsOfTheUsersOwn) {
    struct Case {
        const char* argument;
        // Empty stands for a refusal; HotKeyBinding::disabled is a valid answer and must stay
        // distinct from it.
        std::optional<HotKeyBinding> binding;
    };
    const Case cases[] = {
        {"control-option-p", HotKeyBinding::controlOptionP},
        {"command-shift-p", HotKeyBinding::commandShiftP},
        {"disabled", HotKeyBinding::disabled},
        {"ctrl+alt+p", HotKeyBinding::controlOptionP},
        {"Super+Shift+P", HotKeyBinding::commandShiftP},
        {"NONE", HotKeyBinding::disabled},
        // An offered chord written in another order is still that choice,
        // and is stored as it always was.
        {"alt+ctrl+p", HotKeyBinding::controlOptionP},
        {"shift+meta+p", HotKeyBinding::commandShiftP},
        {"ctrl+alt+p ", HotKeyBinding::controlOptionP},
        {"ctrl+alt+q", HotKeyBinding::custom({'q', KeyModifier::control | KeyModifier::alt})},
        {"ctrl+shift+f12", HotKeyBinding::custom({Keysym::f12, ctrlShift})},
        {"Control + Shift + F12", HotKeyBinding::custom({Keysym::f12, ctrlShift})},
        {"ctrl+shift+pageup", HotKeyBinding::custom({0xff55, ctrlShift})},
        {"ctrl+shift+Prior", HotKeyBinding::custom({0xff55, ctrlShift})},
        {"ctrl+shift+Page Up", HotKeyBinding::custom({0xff55, ctrlShift})},
        {"super+minus", HotKeyBinding::custom({0x2d, static_cast<uint8_t>(KeyModifier::super)})},
        {"f9", HotKeyBinding::custom({Keysym::f1 + 8, 0})},
        // No chords: empty, no key, two keys, unknown words, Escape.
        {"", std::nullopt},
        {"ctrl+alt", std::nullopt},
        {"ctrl+p+q", std::nullopt},
        {"ctrl++p", std::nullopt},
        {"hyper+p", std::nullopt},
        {"ctrl+escape", std::nullopt},
        {"p+ctrl", std::nullopt},
        // Chords that would take the user's typing.
        {"p", std::nullopt},
        {"shift+p", std::nullopt},
        {"space", std::nullopt},
    };
    for (auto const& c : cases) {
        auto parsed = parseShortcutArgument(c.argument);
        // value() is read only once isError() has said no. Folding both outcomes into an optional
        // lets one comparison check accepted and refused rows alike.
        EXPECT_EQ(parsed.isError() ? std::nullopt : std::optional(parsed.value()), c.binding) << c.argument;
    }
}

TEST(ShortcutCommandTests, SaysWhyAChordIsRefused) {
    struct Case {
        const char* argument;
        // A part of the message, not the whole of it; the chord in it is spelled for reading, so
        // "p" comes back as P.
        const char* saying;
    };
    const Case cases[] = {
        {"p", "P needs Ctrl, Alt or Super with it"},
        {"shift+5", "Shift+5 needs Ctrl, Alt or Super"},
        {"ctrl+alt", "has modifiers but no key"},
        {"ctrl+enterr", "\"enterr\" is not a key Leafshade can take"},
    };
    for (auto const& c : cases) {
        auto parsed = parseShortcutArgument(c.argument);
        // A wrongly accepted argument has no message to search, so the test ends at that row.
        ASSERT_TRUE(parsed.isError()) << c.argument;
        EXPECT_NE(parsed.error().message().find(c.saying), std::string::npos) << parsed.error().message();
    }
}

} // namespace

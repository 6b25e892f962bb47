#include "CommandLine/CommandTable.h"

#include <gtest/gtest.h>

using namespace leafshade;

namespace {

TEST(ShortcutCommandTests, AcceptsTheStoredValuesAndTheChordsAsWritten) {
    struct Case {
        const char* argument;
        std::optional<HotKeyBinding> binding;
    };
    const Case cases[] = {
        {"control-option-p", HotKeyBinding::controlOptionP},
        {"command-shift-p", HotKeyBinding::commandShiftP},
        {"disabled", HotKeyBinding::disabled},
        {"ctrl+alt+p", HotKeyBinding::controlOptionP},
        {"Super+Shift+P", HotKeyBinding::commandShiftP},
        {"NONE", HotKeyBinding::disabled},
        {"alt+ctrl+p", std::nullopt},
        {"ctrl+alt+q", std::nullopt},
        {"", std::nullopt},
        {"ctrl+alt+p ", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(parseShortcutArgument(c.argument), c.binding) << c.argument;
}

} // namespace

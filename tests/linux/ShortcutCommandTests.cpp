/*
 * Checks a shortcut argument at three stages: parsed into a binding, run as a command with no
 * instance to answer, and carried as JSON in an instance request. The stages are tested
 * separately, so a failure points at parsing, command handling or the payload format.
 */
#include "CommandLine/CommandLine.h"
#include "CommandLine/ShortcutCommand.h"
#include "Instance/InstanceProtocol.h"
#include "LinuxTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace leafshade;
using leafshade::testing::TempDir;
using ::testing::HasSubstr;

namespace {

TEST(ShortcutCommandTests, AcceptsTheStoredValuesAndTheChordsAsWritten) {
    struct Case {
        const char* argument;
        std::optional<HotKeyBinding> binding;
    };
    // Case is ignored, but modifier order and trailing spaces are not. "disabled" yields a real
    // binding, while std::nullopt means the text was rejected.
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

TEST(ShortcutCommandTests, MisuseAndAMissingInstanceAreReportedWithoutStartingOne) {
    TempDir runtime;
    std::ostringstream out;
    std::ostringstream err;
    auto run = [&](std::vector<std::string> arguments) {
        // Cleared so that each check sees only the message of its own run.
        err.str("");
        auto outcome = runCommandLine(
            arguments,
            {.runtimeDirectory = runtime.path().c_str(), .uid = ::geteuid(), .out = out, .err = err});
        auto* exit = std::get_if<CommandLineExit>(&outcome);
        // -1 marks an outcome other than an exit, which matches neither expected code.
        return exit ? exit->code : -1;
    };
    EXPECT_EQ(run({"shortcut"}), 2);
    EXPECT_THAT(err.str(), HasSubstr("\"shortcut\" takes one argument"));
    EXPECT_EQ(run({"shortcut", "ctrl+p"}), 2);
    EXPECT_THAT(err.str(), HasSubstr("\"ctrl+p\" is not a shortcut"));
    // "none" parses, so this run gets past the misuse checks (code 2) and fails on the empty
    // runtime directory instead.
    EXPECT_EQ(run({"shortcut", "none"}), 1);
    EXPECT_THAT(err.str(), HasSubstr("Leafshade is not running"));
}

TEST(ShortcutCommandTests, TheRequestTravelsWithItsBindingAndIsRefusedWithoutOne) {
    auto request = InstanceRequest::setHotKeyBinding("command-shift-p");
    EXPECT_EQ(InstanceRequest::fromPayload(request.toJson().dump()), request);
    // A missing binding and one of the wrong JSON type both reject the whole request.
    EXPECT_EQ(InstanceRequest::fromPayload(R"({"request": "setHotKeyBinding"})"), std::nullopt);
    EXPECT_EQ(InstanceRequest::fromPayload(R"({"request": "setHotKeyBinding", "binding": 1})"), std::nullopt);
}

} // namespace

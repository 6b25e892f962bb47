// The manual page and --help describe the same commands as the command
// table: a command added without its documentation, or documentation left
// behind for a command that went, fails here.

#include "CommandLine/CommandTable.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

using namespace leafshade;

namespace {

std::set<std::string> manualPageCommands() {
    std::ifstream file(LEAFSHADE_MANUAL_PAGE);
    EXPECT_TRUE(file.good()) << LEAFSHADE_MANUAL_PAGE;
    std::set<std::string> commands;
    bool inCommands = false;
    // ".B leafshade on", ".BI \"leafshade preset \" id", ".BR \"leafshade schedule on\" | off"
    std::regex const heading(R"re(^\.B[IR]? "?leafshade ([a-z][a-z-]*))re");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(".SH"))
            inCommands = line == ".SH COMMANDS";
        std::smatch match;
        if (inCommands && std::regex_search(line, match, heading))
            commands.insert(match[1]);
    }
    return commands;
}

TEST(CommandDocumentation, ManualPageAndHelpCoverEveryCommandAndNoOther) {
    auto const documented = manualPageCommands();
    auto const help = usageText();
    std::set<std::string> registered;
    for (auto const& command : commandTable()) {
        registered.insert(std::string(command.name));
        EXPECT_TRUE(documented.contains(std::string(command.name)))
            << "leafshade " << command.name << " is missing from the manual page";
        // A synopsis word: "  on | off | toggle", "  preset ID".
        std::regex const word("\n  ([a-z|]+ )*" + std::string(command.name) + "[ \n]");
        EXPECT_TRUE(std::regex_search(help, word))
            << "leafshade " << command.name << " is missing from --help";
        if (command.name == "off" || command.name == "toggle")
            continue;
        EXPECT_FALSE(command.help.empty()) << command.name << " has no help line";
    }
    // Dispatched before the table (it needs no instance).
    registered.insert("render");
    registered.insert("gnome-extension");
    for (auto const& command : documented) {
        EXPECT_TRUE(registered.contains(command))
            << "the manual page documents leafshade " << command << ", which does not exist";
    }
}

} // namespace

namespace {

// A terminal is 80 columns unless the user says otherwise; --help must not
// wrap there.
TEST(CommandDocumentation, HelpFitsEightyColumns) {
    std::istringstream lines(usageText());
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

} // namespace

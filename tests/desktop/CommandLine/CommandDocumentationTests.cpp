// The manual page, --help and the shell completions describe the same
// commands as the command table: a command added without its documentation
// or its completion, or either left behind for a command that went, fails
// here.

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

std::set<std::string> everyCommand() {
    std::set<std::string> commands;
    for (auto const& command : commandTable())
        commands.insert(std::string(command.name));
    return commands;
}

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << path;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::set<std::string> words(const std::string& list) {
    std::istringstream stream(list);
    std::set<std::string> result;
    for (std::string word; stream >> word;)
        result.insert(word);
    return result;
}

// The command words each shell offers first.
std::set<std::string> bashCommands() {
    std::smatch match;
    auto const text = fileText(LEAFSHADE_COMPLETIONS "/leafshade.bash");
    EXPECT_TRUE(std::regex_search(text, match, std::regex(R"re(local commands="([^"]*)")re")));
    return words(match[1]);
}

std::set<std::string> zshCommands() {
    std::smatch match;
    auto const text = fileText(LEAFSHADE_COMPLETIONS "/_leafshade");
    EXPECT_TRUE(std::regex_search(text, match, std::regex(R"re(commands=\(\n([\s\S]*?)\n *\))re")));
    std::set<std::string> result;
    std::string const list = match[1];
    std::regex const entry(R"re('([a-z][a-z-]*):)re");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), entry); it != std::sregex_iterator(); ++it)
        result.insert((*it)[1]);
    return result;
}

// The list fish keeps, and the words it offers with a description.
std::pair<std::set<std::string>, std::set<std::string>> fishCommands() {
    std::smatch match;
    auto const text = fileText(LEAFSHADE_COMPLETIONS "/leafshade.fish");
    EXPECT_TRUE(std::regex_search(text, match, std::regex(R"re(set -l commands ([^\n]*))re")));
    std::set<std::string> offered;
    std::regex const entry(R"re(not __fish_seen_subcommand_from \$commands" -a ([a-z][a-z-]*) -d)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        offered.insert((*it)[1]);
    return {words(match[1]), offered};
}

TEST(CommandDocumentation, CompletionsOfferEveryCommandAndNoOther) {
    auto const commands = everyCommand();
    EXPECT_EQ(bashCommands(), commands) << "bash";
    EXPECT_EQ(zshCommands(), commands) << "zsh";
    auto const [fishList, fishOffered] = fishCommands();
    EXPECT_EQ(fishList, commands) << "fish's list";
    EXPECT_EQ(fishOffered, commands) << "fish's offers";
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
    for (auto const& command : documented) {
        EXPECT_TRUE(registered.contains(command))
            << "the manual page documents leafshade " << command << ", which does not exist";
    }
}

} // namespace

namespace {

// A control character in the page or a completion script (a form feed left
// where a shell's printf ate the backslash of a font escape) shows as stray
// letters in man's output, or breaks the script.
TEST(CommandDocumentation, PageAndCompletionsHoldNoControlCharacters) {
    for (std::string const& path :
         {std::string(LEAFSHADE_MANUAL_PAGE), std::string(LEAFSHADE_COMPLETIONS "/leafshade.bash"),
          std::string(LEAFSHADE_COMPLETIONS "/_leafshade"),
          std::string(LEAFSHADE_COMPLETIONS "/leafshade.fish")}) {
        std::istringstream lines(fileText(path));
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            for (unsigned char const c : line)
                EXPECT_FALSE((c < 0x20 && c != '\t') || c == 0x7f)
                    << path << ":" << number << " holds control character " << int(c) << ": " << line;
        }
    }
}

// A terminal is 80 columns unless the user says otherwise; --help must not
// wrap there.
TEST(CommandDocumentation, HelpFitsEightyColumns) {
    std::istringstream lines(usageText());
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

} // namespace

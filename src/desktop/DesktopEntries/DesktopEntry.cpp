/*
 * Reads desktop entry files into DesktopEntry values: name in the user's language, icon, flags and
 * the real paths of the programs they run. readDesktopEntry loads the file and parseDesktopEntry
 * does the rest, taking raw key and value pairs from readDesktopEntryKeys and undoing the string
 * escapes. MessagesLocale supplies the order in which translated names are tried. Exec lines are
 * split into arguments and looked up in a search path that the caller passes in. A file that
 * cannot be read or has no main group gives nullopt.
 */
#include "DesktopEntries/DesktopEntry.h"

#include "Files/SmallFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <utility>

namespace leafshade {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A carriage return is cut at the end only, so files with CRLF line ends read like the others.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string fileNameWithoutSuffix(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.ends_with(".desktop"))
        name.remove_suffix(8);
    return std::string(name);
}

// Gives the absolute path with symbolic links resolved, or nullopt when the path does not exist or
// cannot be followed. Two links to one program thus compare equal.
std::optional<std::string> canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

// "GDK_BACKEND=x11" counts; "=x11" has no name, and "--chdir=/tmp" is an option because of its
// dash.
bool isEnvironmentAssignment(std::string_view argument) {
    auto equals = argument.find('=');
    return equals != std::string_view::npos && equals > 0 && argument.front() != '-';
}

} // namespace

// Calls visit for each key line of the main group, in file order and with repeats, and returns
// whether that group was found. The views point into text, so a visitor that keeps them must copy
// them. Values arrive still escaped.
bool readDesktopEntryKeys(std::string_view text,
                          const std::function<void(std::string_view key, std::string_view value)>& visit) {
    bool inMainGroup = false;
    bool sawMainGroup = false;
    while (!text.empty()) {
        auto newline = text.find('\n');
        auto line = trim(text.substr(0, newline));
        // Without a newline, substr above took the whole rest, and the emptied text ends the loop.
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // The next group header after the main group ends the reading, so keys of action
            // groups such as "[Desktop Action new]" cannot replace those of the entry itself.
            // Groups before the main one are skipped.
            if (sawMainGroup)
                break;
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        // The first equals sign divides the line: "Exec=env A=b app" gives the key "Exec" and the
        // value "env A=b app".
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        visit(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
    }
    return sawMainGroup;
}

std::string unescapeDesktopString(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and stays as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case '\\':
            out.push_back('\\');
            break;
        default:
            // Unknown escapes keep their backslash. An Exec value relies on this: \" must reach
            // splitExecArguments intact, which then turns it into a quote character.
            out.push_back('\\');
            out.push_back(value[i]);
        }
    }
    return out;
}

MessagesLocale MessagesLocale::parse(std::string_view name) {
    if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C."))
        return {};
    MessagesLocale locale;
    // The parts are cut from the back. For "sr_RS.UTF-8@latin" the modifier "latin" goes first,
    // then the codeset is dropped, then "RS" becomes the country and "sr" is left. Cutting at the
    // dot first would lose the modifier.
    if (auto at = name.find('@'); at != std::string_view::npos) {
        locale.modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    if (auto dot = name.find('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    if (auto underscore = name.find('_'); underscore != std::string_view::npos) {
        locale.country = name.substr(underscore + 1);
        name = name.substr(0, underscore);
    }
    locale.language = name;
    if (locale.language.empty())
        return {};
    return locale;
}

MessagesLocale MessagesLocale::fromEnvironment() {
    // The first variable that is set and not empty decides alone. LC_ALL=C gives the empty locale,
    // even when LANG names a language.
    for (char const* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        char const* value = std::getenv(variable);
        if (value && *value)
            return parse(value);
    }
    return {};
}

// Lists the suffixes from the most specific to the plain language: sr_RS@latin, sr_RS, sr@latin,
// sr. Callers take the first match, so the order matters. An empty locale gives no candidates.
std::vector<std::string> MessagesLocale::candidates() const {
    std::vector<std::string> result;
    if (language.empty())
        return result;
    if (!country.empty() && !modifier.empty())
        result.push_back(language + "_" + country + "@" + modifier);
    if (!country.empty())
        result.push_back(language + "_" + country);
    if (!modifier.empty())
        result.push_back(language + "@" + modifier);
    result.push_back(language);
    return result;
}

// Splits an Exec value whose string escapes are already undone; this is the second layer of
// unescaping. Written in the file as "a\\\\b" with its quotes, a value arrives here as "a\\b" and
// leaves as a\b. Outside quotes a backslash is an ordinary character. A quote left open runs to
// the end of the text.
std::vector<std::string> splitExecArguments(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size())
                current.push_back(exec[++i]);
            else if (c == '"')
                quoted = false;
            else
                current.push_back(c);
        } else if (c == '"') {
            quoted = true;
            // Set at the quote itself so that "" yields an empty argument. Quotes may also open
            // within an argument: a"b c"d is the single argument ab cd.
            inArgument = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument)
                arguments.push_back(std::exchange(current, {}));
            inArgument = false;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

// Finds the file an Exec or TryExec value would start, as a canonical path. Gives nullopt when
// there is no program word, when it is a field code such as %U, or when nothing is found.
std::optional<std::string> resolveExecProgram(std::string_view exec, std::string_view searchPath) {
    auto arguments = splitExecArguments(exec);
    size_t index = 0;
    // "env GDK_BACKEND=x11 program ...": the program is what runs.
    if (!arguments.empty() && (arguments[0] == "env" || arguments[0] == "/usr/bin/env")) {
        ++index;
        while (index < arguments.size() && isEnvironmentAssignment(arguments[index]))
            ++index;
    }
    if (index >= arguments.size())
        return std::nullopt;
    auto const& program = arguments[index];
    if (program.empty() || program.front() == '%')
        return std::nullopt;
    if (program.find('/') != std::string::npos) {
        // Relative paths with a folder mean nothing outside a shell.
        if (program.front() != '/')
            return std::nullopt;
        return canonical(program);
    }
    while (!searchPath.empty()) {
        auto colon = searchPath.find(':');
        auto folder = searchPath.substr(0, colon);
        searchPath = colon == std::string_view::npos ? std::string_view{} : searchPath.substr(colon + 1);
        // Empty and relative folders would depend on the current directory of this process, so
        // they are passed over.
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string candidate = std::string(folder) + "/" + program;
        // The first executable match settles the search, as in a shell; later folders are not
        // tried even if its path cannot be resolved.
        if (::access(candidate.c_str(), X_OK) == 0)
            return canonical(candidate);
    }
    return std::nullopt;
}

std::string fileURL(std::string_view absolutePath) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char c : absolutePath) {
        // Without the cast, a byte above 127 could be negative where char is signed, and the shift
        // below would index outside the digits. "é" in UTF-8 becomes %C3%A9, a space %20.
        auto byte = static_cast<unsigned char>(c);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
    }
    return out;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const std::string& path, std::string id,
                                              const MessagesLocale& locale, std::string_view searchPath) {
    // Keys of the main group only; the first of a repeated key counts. Only
    // the keys read below are kept: most of an installed entry is
    // translations of Comment, Keywords and the like, and an index of
    // thousands of entries would spend most of its time storing them.
    static constexpr std::string_view plainKeys[] = {"Name",      "Icon", "StartupWMClass", "Hidden",
                                                     "NoDisplay", "Type", "TryExec",        "Exec"};
    std::vector<std::string> localizedNames;
    // For de_DE this gives "Name[de_DE]" and "Name[de]"; other translations are never stored.
    for (auto const& suffix : locale.candidates())
        localizedNames.push_back("Name[" + suffix + "]");
    auto const isRead = [&](std::string_view key) {
        if (key.starts_with("Name["))
            return std::find(localizedNames.begin(), localizedNames.end(), key) != localizedNames.end();
        return std::find(std::begin(plainKeys), std::end(plainKeys), key) != std::end(plainKeys);
    };
    std::map<std::string, std::string, std::less<>> keys;
    bool const hasMainGroup = readDesktopEntryKeys(text, [&](std::string_view key, std::string_view value) {
        if (isRead(key) && !keys.contains(key))
            keys.emplace(std::string(key), unescapeDesktopString(value));
    });
    if (!hasMainGroup)
        return std::nullopt;

    auto value = [&](std::string_view key) -> const std::string* {
        auto found = keys.find(key);
        return found == keys.end() ? nullptr : &found->second;
    };
    auto isTrue = [&](std::string_view key) {
        auto const* flag = value(key);
        return flag && *flag == "true";
    };

    DesktopEntry entry;
    entry.id = std::move(id);
    entry.path = path;
    // An empty translation does not end the search: the next candidate is tried, then the plain
    // Name, then the file name, so "/usr/share/applications/foo.desktop" shows as "foo".
    for (auto const& suffix : locale.candidates()) {
        if (auto const* name = value("Name[" + suffix + "]"); name && !name->empty()) {
            entry.displayName = *name;
            break;
        }
    }
    if (entry.displayName.empty()) {
        if (auto const* name = value("Name"))
            entry.displayName = *name;
    }
    if (entry.displayName.empty())
        entry.displayName = fileNameWithoutSuffix(path);
    if (auto const* icon = value("Icon"))
        entry.iconName = *icon;
    if (auto const* wmClass = value("StartupWMClass"))
        entry.startupWMClass = *wmClass;
    // Hidden entries and those of another type are still returned, with their flags set; leaving
    // them out is up to the caller. Only the exact text "true" sets a flag.
    entry.isHidden = isTrue("Hidden");
    entry.noDisplay = isTrue("NoDisplay");
    auto const* type = value("Type");
    entry.isApplication = type && *type == "Application";
    // TryExec comes first in the list. Often both keys lead to the same file, which is then kept
    // once, as the paths are canonical.
    for (auto key : {"TryExec", "Exec"}) {
        auto const* exec = value(key);
        if (!exec)
            continue;
        auto program = resolveExecProgram(*exec, searchPath);
        if (program &&
            std::find(entry.programs.begin(), entry.programs.end(), *program) == entry.programs.end())
            entry.programs.push_back(std::move(*program));
    }
    return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& path, std::string id,
                                             const MessagesLocale& locale, std::string_view searchPath) {
    auto file = readSmallFile(path, maximumDesktopEntrySize);
    if (!file.isRead())
        return std::nullopt;
    return parseDesktopEntry(file.text, path, std::move(id), locale, searchPath);
}

} // namespace leafshade

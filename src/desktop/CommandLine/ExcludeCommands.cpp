#include "App/StatusReport.h"
#include "CommandLine/CommandTable.h"
#include "DesktopEntries/DesktopEntryCatalog.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sys/stat.h>
#include <vector>

namespace leafshade {

namespace {

bool isFile(const std::string& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0;
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes of UTF-8 text can have where char is signed.
std::string lowered(std::string_view text) {
    std::string result(text);
    for (auto& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// How many single-character edits (a swap of two neighbours counting as
// one) turn one word into the other.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The part of a desktop-file ID that names the application itself: in a
// reverse-DNS ID ("org.gnome.TextEditor") the last component, as the ones
// before it name a vendor that hundreds of applications share.
std::string_view ownPart(std::string_view id) {
    if (std::ranges::count(id, '.') >= 2)
        return id.substr(id.rfind('.') + 1);
    return id;
}

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : std::string(text) + ".") {
        if (c == '.' || c == '-' || c == '_' || c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// How near an installed application comes to what was typed: 0 when its
// ID or name is that, or a word of them is ("xterm" for debian-xterm); 1
// when they contain it; 2 when a word is a small typo away; none when it is
// not worth offering. Only the application's own words count, never the
// vendor's part of a reverse-DNS ID ("org", "kde", "gnome"), and a typed ID
// counts by its own part too ("org.mozilla.firefox" finds firefox-esr).
std::optional<int> nearness(const InstalledApplication& application, std::string_view typed) {
    auto const id = lowered(application.id);
    auto const name = lowered(application.displayName);
    if (typed == id || typed == name)
        return 0;
    auto const own = std::string(ownPart(id));
    auto const typedOwn = std::string(ownPart(typed));
    auto words = wordsOf(own);
    for (auto const& word : wordsOf(name))
        words.push_back(word);
    words.push_back(own);
    words.push_back(name);
    if (std::ranges::find(words, typedOwn) != words.end())
        return 0;
    if (typedOwn.size() >= 4 &&
        (own.find(typedOwn) != std::string::npos || name.find(typedOwn) != std::string::npos))
        return 1;
    if (typedOwn.size() < 3)
        return std::nullopt;
    size_t const allowed = typedOwn.size() < 7 ? 1 : 2;
    for (auto const& candidate : words) {
        if (candidate.size() >= 3 && editDistance(candidate, typedOwn) <= allowed)
            return 2;
    }
    return std::nullopt;
}

// The installed applications nearest to a mistyped ID, best first.
std::string suggestions(std::string_view typed, const ApplicationCatalog& catalog) {
    auto const wanted = lowered(typed);
    std::vector<std::pair<int, InstalledApplication>> near;
    for (auto const& application : catalog.installedApplications()) {
        // This tests whether there is a rank, not its value, so the best rank, 0, is kept as well.
        if (auto rank = nearness(application, wanted))
            near.emplace_back(*rank, application);
    }
    // The catalogue comes sorted by name; among equals that order stays.
    std::ranges::stable_sort(near, {}, [](auto const& entry) { return entry.first; });
    constexpr size_t shownAtMost = 3;
    std::string text;
    for (size_t i = 0; i < near.size() && i < shownAtMost; ++i) {
        // The last entry shown is joined with " or " and those before it with a comma: three give
        // "a, b or c", two give "a or b". The min makes the third entry the last when more were
        // found.
        if (i > 0)
            text += i + 1 == std::min(near.size(), shownAtMost) ? " or " : ", ";
        text += near[i].second.id + " (" + shown(near[i].second.displayName) + ")";
    }
    return text;
}

// A path when it has a folder in it, or ends in ".desktop" and is a file;
// otherwise an ID, written with or without ".desktop". Looked up in this
// process's own entries, so a mistake stops here, before Leafshade is reached.
std::variant<InstalledApplication, std::string> lookUp(const std::string& argument,
                                                       const ApplicationCatalog& catalog) {
    // A slash settles it without touching the disk. A bare "org.gnome.TextEditor.desktop" that
    // does not exist in the current folder is taken as an ID, and its suffix is cut off below.
    bool isPath =
        argument.find('/') != std::string::npos || (argument.ends_with(".desktop") && isFile(argument));
    if (isPath) {
        if (auto application = catalog.readApplicationAt(argument))
            return *application;
        return "cannot read an application from \"" + shown(argument) +
               "\" (not a readable .desktop file of Type=Application)";
    }
    std::string_view id = argument;
    // 8 is the length of ".desktop". `id` is a view into `argument`, so shortening it copies
    // nothing and leaves the argument as typed.
    if (id.ends_with(".desktop"))
        id.remove_suffix(8);
    if (auto application = catalog.application(id))
        return *application;
    auto const near = suggestions(id, catalog);
    if (!near.empty())
        return "no installed application has the ID \"" + shown(id) + "\"; did you mean " + near + "?";
    return "no installed application has the ID \"" + shown(id) +
           "\" (leafshade applications lists the installed ones)";
}

CommandLineOutcome listExclusions(CommandSession& session) {
    auto status = session.runningStatus();
    if (auto* code = std::get_if<int>(&status))
        return CommandLineExit{*code};
    auto const& report = std::get<StatusReport>(status);
    for (auto const& application : report.excludedApplications)
        session.out() << shown(application.id) << "\t" << shown(application.name) << "\n";
    return CommandLineExit{ExitStatus::success};
}

CommandLineOutcome runExclude(CommandSession& session, const CommandArguments& arguments) {
    std::string action = arguments.empty() ? std::string() : arguments[0];
    bool const takesOne = action == "add" || action == "remove";
    // Checked before anything else, because both branches that build a request read arguments[1].
    if (takesOne && arguments.size() != 2)
        return CommandLineExit{session.usageError("\"exclude " + action + "\" takes one argument")};
    if (action == "list") {
        if (arguments.size() != 1)
            return CommandLineExit{session.usageError("\"exclude list\" takes no arguments")};
        return listExclusions(session);
    }
    if (!takesOne) {
        return CommandLineExit{session.usageError(
            action.empty() ? std::string("\"exclude\" needs add, remove or list")
                           : "unknown exclude command \"" + shown(action) + "\" (use add, remove or list)")};
    }

    std::optional<InstanceRequest> request;
    if (action == "add") {
        DesktopEntryCatalog catalog(DesktopEntrySources::fromEnvironment());
        auto found = lookUp(arguments[1], catalog);
        if (auto* problem = std::get_if<std::string>(&found))
            return CommandLineExit{session.usageError(*problem)};
        auto const& application = std::get<InstalledApplication>(found);
        request = InstanceRequest::named("exclude.add",
                                         {application.id, application.displayName, application.location});
    } else {
        if (arguments[1].empty())
            return CommandLineExit{session.usageError("\"exclude remove\" takes an application ID")};
        // No catalogue lookup here, so an application that has since been uninstalled can still be
        // taken off the list.
        request = InstanceRequest::named("exclude.remove", {arguments[1]});
    }

    auto sent = session.change(std::move(*request));
    if (auto* code = std::get_if<int>(&sent))
        return CommandLineExit{*code};
    // There is no reply to examine in this case, so the outcome is handed on before the "removed"
    // check below.
    if (auto* start = std::get_if<StartInstance>(&sent))
        return std::move(*start);
    // A reply without "removed" counts as nothing removed. `add` has no such check: a reply to it
    // is a success.
    if (action == "remove" && !std::get<nlohmann::json>(sent).value("removed", false))
        return CommandLineExit{
            session.failure("\"" + shown(arguments[1]) + "\" is not excluded; nothing changed")};
    return CommandLineExit{ExitStatus::success};
}

CommandLineOutcome listApplications(CommandSession& session, const CommandArguments& arguments) {
    if (!arguments.empty())
        return CommandLineExit{session.usageError("\"applications\" takes no arguments")};
    DesktopEntryCatalog catalog(DesktopEntrySources::fromEnvironment());
    for (auto const& application : catalog.installedApplications())
        session.out() << shown(application.id) << "\t" << shown(application.displayName) << "\n";
    return CommandLineExit{ExitStatus::success};
}

} // namespace

void addExcludeCommands(CommandTable& table) {
    table.push_back({"exclude",
                     "exclude add ID|PATH  pause the overlay while this application is\n"
                     "  in front: its desktop-file ID (org.gnome.TextEditor)\n"
                     "  or its .desktop file\n"
                     "exclude remove ID  stop pausing for it\n"
                     "exclude list  the excluded applications: ID, a tab, the name",
                     runExclude});
    table.push_back({"applications",
                     "applications  the installed applications exclude add takes: ID,\n"
                     "  a tab, the name",
                     // Sorted in the locale's order, which only the instance
                     // program links.
                     listApplications, true});
}

} // namespace leafshade

// What `leafshade gnome-extension enable` makes of the shell's answers: it
// claims success only when the shell runs the extension (or will at the next
// login), and otherwise says why and what to do.
#include "Gnome/GnomeExtensionVerdict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace leafshade;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Kind = GnomeExtensionVerdict::Kind;

namespace {

// State numbers as the observation carries them. The verdict on 6 also depends on the settled
// flag: Pending before the wait is over, Failed after it.
constexpr int active = 1, inactive = 2, failedState = 3, outOfDate = 4, initialized = 6, activating = 8;

// An observation of an extension the shell has loaded or tried to load: it carries a state, which
// installedFor leaves unset.
GnomeShellObservation knownTo(std::string shellVersion, int state, std::vector<std::string> declared) {
    GnomeShellObservation seen;
    seen.shellVersion = std::move(shellVersion);
    seen.state = state;
    seen.extensionShellVersions = std::move(declared);
    seen.installedPath = "/usr/share/gnome-shell/extensions/leafshade@leafshade.github.io";
    return seen;
}

// An extension that is on disk but that the running shell has not reported: the state stays at its
// default, and the shell is fixed at 48.7.
GnomeShellObservation installedFor(std::vector<std::string> declared) {
    GnomeShellObservation seen;
    seen.shellVersion = "48.7";
    seen.extensionShellVersions = std::move(declared);
    seen.installedPath = "/home/u/.local/share/gnome-shell/extensions/leafshade@leafshade.github.io";
    return seen;
}

// Shell 48.7 is covered by the second list and not by the first, so choosing a list chooses
// whether the version fits.
std::vector<std::string> const legacy{"43", "44"}, modules{"45", "46", "47", "48", "49", "50"};

} // namespace

TEST(GnomeExtensionVerdict, ShellThatKnowsTheExtension) {
    struct Case {
        const char* what;
        GnomeShellObservation seen;
        bool settled;
        Kind kind;
        std::vector<std::string> said;
    };
    // The legacy list covers 43, so shell 43.9 accepts the version and the failure can only come
    // from the state and its error text.
    auto errored = knownTo("43.9", failedState, legacy);
    errored.error = "TypeError: Main.panel is undefined";
    // The declared versions fit shell 48.7, which leaves the switch as the only reason for this
    // failure.
    auto extensionsOff = knownTo("48.7", inactive, modules);
    extensionsOff.userExtensionsDisabled = true;
    Case const cases[] = {
        {"running", knownTo("48.7", active, modules), false, Kind::Running, {"is enabled"}},
        {"legacy form on GNOME 48",
         knownTo("48.7", outOfDate, legacy),
         false,
         Kind::Failed,
         {"GNOME Shell 48.7 refuses", "out of date", "for GNOME Shell 43, 44", "Install"}},
        {"failed in enable()", errored, false, Kind::Failed, {"could not start", "Main.panel is undefined"}},
        // Nothing comes of waiting: the shell runs no extension at all.
        {"extensions turned off",
         extensionsOff,
         false,
         Kind::Failed,
         {"disable-user-extensions", "gsettings set org.gnome.shell disable-user-extensions false"}},
        {"still starting", knownTo("48.7", activating, modules), false, Kind::Pending, {}},
        {"loaded but not started", knownTo("48.7", initialized, modules), false, Kind::Pending, {}},
        {"never started",
         knownTo("48.7", initialized, modules),
         true,
         Kind::Failed,
         {"has not started", "loaded, not started", "Log out"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const verdict = judgeGnomeExtension(c.seen, c.settled);
        EXPECT_EQ(verdict.kind, c.kind);
        // Pending exits with 1 as well: a script may take 0 to mean that the extension is running
        // now.
        EXPECT_EQ(verdict.exitStatus(), c.kind == Kind::Running ? 0 : 1);
        for (auto const& part : c.said)
            EXPECT_THAT(verdict.message, HasSubstr(part));
        EXPECT_FALSE(verdict.addToLoginList) << "the shell keeps its own lists for an extension it knows";
    }
}

TEST(GnomeExtensionVerdict, ExtensionInstalledDuringTheSession) {
    struct Case {
        const char* what;
        GnomeShellObservation seen;
        Kind kind;
        bool addToLoginList;
        std::vector<std::string> said;
    };
    // Neither a path nor a declared version: what is seen when there is no extension on disk.
    auto nowhere = installedFor({});
    nowhere.installedPath.clear();
    // The same list fails in the case before it. With the shell's version check off, the mismatch
    // with 48.7 no longer counts and the extension goes on the login list.
    auto validationOff = installedFor(legacy);
    validationOff.versionValidationDisabled = true;
    // The one case where Failed still asks for the login list: the form fits, but the switch keeps
    // the shell from running it until the user turns it back.
    auto extensionsOff = installedFor(modules);
    extensionsOff.userExtensionsDisabled = true;
    Case const cases[] = {
        {"the form for this shell", installedFor(modules), Kind::AtNextLogin, true, {"next login"}},
        // Put on the list, it would be refused at the next login all the same.
        {"the form for another shell",
         installedFor(legacy),
         Kind::Failed,
         false,
         {"GNOME Shell 48.7 would refuse", "for GNOME Shell 43, 44"}},
        {"version check turned off", validationOff, Kind::AtNextLogin, true, {"next login"}},
        {"not installed", nowhere, Kind::Failed, false, {"not installed"}},
        {"extensions turned off",
         extensionsOff,
         Kind::Failed,
         true,
         {"next login", "disable-user-extensions"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Settled is true throughout, so no verdict here can be put down to the shell still having
        // time to start the extension.
        auto const verdict = judgeGnomeExtension(c.seen, true);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.addToLoginList, c.addToLoginList);
        for (auto const& part : c.said)
            EXPECT_THAT(verdict.message, HasSubstr(part));
    }
}

TEST(GnomeExtensionVerdict, MatchesShellsByMajorVersionAsTheShellDoes) {
    struct Case {
        std::vector<std::string> declared;
        const char* shell;
        bool declares;
    };
    // Whole numbers are compared, not prefixes: "4" does not cover 48.1, while "48.2" covers 48.7
    // because both are 48. A suffix as in "50.rc" does not matter, "3.38" covers 3.38.4, and an
    // empty shell version matches nothing.
    Case const cases[] = {
        {modules, "48.7", true},  {legacy, "48.7", false}, {modules, "50.rc", true},
        {{"48.2"}, "48.7", true}, {{"4"}, "48.1", false},  {{"3.38"}, "3.38.4", true},
        {modules, "", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(gnomeExtensionDeclaresShell(c.declared, c.shell), c.declares) << "shell " << c.shell;
}

TEST(GnomeExtensionVerdict, ReadsAndWritesGSettingsStringArrays) {
    // gsettings prints an empty array with its type in front, because a bare [] does not say what
    // it would hold.
    EXPECT_THAT(parseGSettingsStrv("@as []"), IsEmpty());
    EXPECT_THAT(parseGSettingsStrv("['ding@rastersoft.com', 'leafshade@leafshade.github.io']"),
                ElementsAre("ding@rastersoft.com", "leafshade@leafshade.github.io"));
    // gsettings quotes a string holding a ' with "..."; a written one with \'.
    EXPECT_THAT(parseGSettingsStrv(R"(["it's", 'a\'b'])"), ElementsAre("it's", "a'b"));
    // A quote and a backslash are the characters that need escaping when written. The round trip
    // fails if the writer and the parser disagree about either one.
    std::vector<std::string> const odd{"plain@x", "it's", R"(back\slash)"};
    EXPECT_EQ(parseGSettingsStrv(formatGSettingsStrv(odd)), odd);
    EXPECT_EQ(formatGSettingsStrv({}), "[]");
}

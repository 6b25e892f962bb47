/*
 * Checks the catalog of installed applications, from the parsing of one entry's text up to the
 * watching of its folders. The parsing tests hand text straight to parseDesktopEntry; the
 * scanning, identity and watching tests write files under the temporary tree of Folders and let a
 * DesktopEntryCatalog or DesktopEntryIndex read them. Files are written before the catalog is
 * built where a test wants them in the first reading, and after it where the change itself is the
 * subject. The watching tests turn a PollEventLoop by hand and judge by the readings counted or
 * the lines logged.
 */
#include "DesktopEntries/DesktopEntryCatalog.h"
#include "support/LinuxTestSupport.h"
#include "support/NoFreeDescriptors.h"
#include "support/PollEventLoop.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using namespace leafshade;
using namespace leafshade::testing;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

// Makes the parent folders as needed and replaces the content of a file already there. The stream
// is a temporary, so it is flushed and closed before the function returns and a reader started
// next sees the text.
void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string entryText(const std::string& name, const std::string& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// An executable file, so PATH lookups find it.
std::string makeProgram(const std::string& path) {
    writeFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    // realpath() writes up to PATH_MAX bytes. The resolved path is what the tests expect back, so
    // they hold even if the temporary folder is reached through a symlink; a failure gives an
    // empty string.
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? resolved : "";
}

// A user folder and two system folders, highest precedence first.
struct Folders {
    // Declared first because the paths below are built from it: members are initialized in the
    // order they are declared.
    TempDir root;
    std::string home = root.path() + "/home/applications";
    std::string local = root.path() + "/local/applications";
    std::string system = root.path() + "/system/applications";

    // Names the folders without making them; one that a test has not written to does not exist.
    // The search path is the tree's own bin folder, so the machine's PATH plays no part.
    DesktopEntrySources sources(MessagesLocale locale = {}) const {
        return {.applicationFolders = {home, local, system},
                .locale = std::move(locale),
                .searchPath = root.path() + "/bin"};
    }
};

std::vector<std::string> ids(const std::vector<InstalledApplication>& applications) {
    std::vector<std::string> result;
    for (auto const& application : applications)
        result.push_back(application.id);
    return result;
}

} // namespace

TEST(DesktopEntryNames, LocalizedNameFollowsTheLocaleMatchingOrder) {
    // Each case offers the keys from its position in this list onwards.
    std::vector<std::string> const keys = {"Name[sr_RS@latin]=sr_RS@latin", "Name[sr_RS]=sr_RS",
                                           "Name[sr@latin]=sr@latin", "Name[sr]=sr", "Name=plain"};
    struct Case {
        char const* locale;
        size_t firstKey;
        char const* expected;
    };
    // Starting at key 2, sr_RS with the modifier latin still finds Name[sr@latin], since the
    // modifier is tried before the bare language; starting at key 3, Name[sr] and Name are left,
    // and sr wins. sr_ME has no key for its country and no modifier, so it passes over sr@latin
    // and takes sr.
    for (auto const& c : {Case{"sr_RS.UTF-8@latin", 0, "sr_RS@latin"}, Case{"sr_RS.UTF-8@latin", 1, "sr_RS"},
                          Case{"sr_RS.UTF-8@latin", 2, "sr@latin"}, Case{"sr_RS@latin", 3, "sr"},
                          Case{"sr_RS.UTF-8@latin", 4, "plain"},
                          // Without a modifier, modifier keys never match.
                          Case{"sr_RS.UTF-8", 0, "sr_RS"}, Case{"sr_ME", 2, "sr"}, Case{"sr", 0, "sr"},
                          Case{"C.UTF-8", 0, "plain"}, Case{"POSIX", 0, "plain"}, Case{"", 0, "plain"},
                          // A language whose key is absent falls back to Name.
                          Case{"de_DE.UTF-8", 0, "plain"}}) {
        std::string text = "[Desktop Entry]\nType=Application\n";
        for (size_t i = c.firstKey; i < keys.size(); ++i)
            text += keys[i] + "\n";
        auto entry = parseDesktopEntry(text, "/x/app.desktop", "app", MessagesLocale::parse(c.locale), "");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->displayName, c.expected) << "locale " << c.locale << " from key " << c.firstKey;
    }
}

// An empty Name counts as none, and the name shown then is the file's name without .desktop:
// org.example.Tool, not the ID with its vendor- prefix. The Name of the action group must not fill
// the gap.
TEST(DesktopEntryNames, WithoutANameTheFileNameIsShownAndOnlyTheMainGroupCounts) {
    auto entry = parseDesktopEntry("# comment\n[Desktop Entry]\nType=Application\nName=\n"
                                   "Icon=app\\sicon\n[Desktop Action new]\nName=New Window\n",
                                   "/x/vendor/org.example.Tool.desktop", "vendor-org.example.Tool", {}, "");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->displayName, "org.example.Tool");
    EXPECT_EQ(entry->iconName, "app icon");
    EXPECT_FALSE(parseDesktopEntry("[Desktop Action new]\nName=x\n", "/x/a.desktop", "a", {}, ""));
}

TEST(DesktopEntryPrograms, ExecAndTryExecResolveToTheProgramThatRuns) {
    TempDir dir;
    auto bin = dir.path() + "/bin";
    auto tool = makeProgram(bin + "/tool");
    auto spaced = makeProgram(dir.path() + "/opt/My Apps/viewer");
    // The link must lead to the program behind it, since a running process is known by its real
    // file and not by the link it was started through.
    fs::create_symlink(tool, bin + "/tool-link");
    struct Case {
        std::string exec;
        std::string expected;
    };
    // Field codes such as %U are no program, and env with its assignments is skipped to reach the
    // command behind it. A bare name is looked up on the search path; bin/tool has a slash yet is
    // not absolute, so it names no program. The unquoted \s becomes a space and splits the path in
    // two, the first part ending in /opt/My, where no file lies.
    for (auto const& c : std::vector<Case>{
             Case{"tool %U", tool},
             Case{"tool-link --new-window", tool},
             Case{"env GDK_BACKEND=x11 LANG=C tool %f", tool},
             Case{"\"" + dir.path() + "/opt/My Apps/viewer\" %F", spaced},
             Case{dir.path() + "/opt/My\\sApps/viewer", ""},
             Case{"missing-tool", ""},
             Case{"bin/tool", ""},
             Case{"%U", ""},
             Case{"", ""},
         }) {
        // The value is unescaped as a string first, then split: an escaped
        // space outside quotes still separates arguments.
        auto entry =
            parseDesktopEntry(std::string("[Desktop Entry]\nType=Application\nExec=") + c.exec + "\n",
                              "/x/a.desktop", "a", {}, "/nonexistent:" + bin);
        ASSERT_TRUE(entry);
        if (c.expected.empty())
            EXPECT_TRUE(entry->programs.empty()) << c.exec;
        else
            EXPECT_THAT(entry->programs, ElementsAre(c.expected)) << c.exec;
    }
    EXPECT_THAT(splitExecArguments(R"(a "b c" "d\"e" f\ g)"), ElementsAre("a", "b c", "d\"e", "f\\", "g"));
}

// An entry's ID is its path below the application folder with slashes turned into dashes, and the
// first folder holding a readable entry for an ID decides what that ID means.
TEST(DesktopEntryIndexScan, PrecedenceHiddenEntriesAndNoDisplay) {
    Folders folders;
    writeFile(folders.system + "/org.example.Editor.desktop", entryText("System Editor"));
    writeFile(folders.home + "/org.example.Editor.desktop", entryText("My Editor"));
    // Hidden in the user's folder removes the system entry altogether.
    writeFile(folders.system + "/org.example.Removed.desktop", entryText("Removed"));
    writeFile(folders.home + "/org.example.Removed.desktop",
              "[Desktop Entry]\nType=Application\nHidden=true\n");
    // An unreadable override hides nothing.
    writeFile(folders.system + "/org.example.Mail.desktop", entryText("mail"));
    writeFile(folders.home + "/org.example.Mail.desktop", "not an entry");
    writeFile(folders.local + "/kde/org.example.Player.desktop", entryText("Player"));
    writeFile(folders.system + "/org.example.Helper.desktop", entryText("Helper", "NoDisplay=true\n"));
    writeFile(folders.system + "/org.example.Site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n");
    writeFile(folders.system + "/README", "not an entry either");

    // The expected order follows the names mail, My Editor and Player; sorting by bytes would put
    // the lower-case mail last.
    DesktopEntryCatalog catalog(folders.sources());

    // Sorted by name, letter case ignored; NoDisplay entries left out.
    EXPECT_THAT(ids(catalog.installedApplications()),
                ElementsAre("org.example.Mail", "org.example.Editor", "kde-org.example.Player"));
    auto editor = catalog.application("org.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->displayName, "My Editor");
    EXPECT_EQ(editor->location, "file://" + folders.home + "/org.example.Editor.desktop");
    EXPECT_FALSE(catalog.application("org.example.Removed"));
    EXPECT_FALSE(catalog.application("org.example.Site"));
    // NoDisplay keeps an entry out of the list of applications but not out of lookups by ID.
    ASSERT_TRUE(catalog.application("org.example.Helper"));
    EXPECT_EQ(catalog.application("org.example.Helper")->displayName, "Helper");
}

// A file within an application folder gets the ID it has there, vendor- prefix included; one from
// elsewhere is known by its file name alone.
TEST(DesktopEntryIndexScan, ReadingAFileChosenByHand) {
    Folders folders;
    writeFile(folders.local + "/vendor/org.example.Tool.desktop", entryText("Tool"));
    writeFile(folders.root.path() + "/Downloads/My Game.desktop", entryText("Game", "Name[fr]=Jeu\n"));
    writeFile(folders.root.path() + "/Downloads/gone.desktop", entryText("Gone", "Hidden=true\n"));
    writeFile(folders.root.path() + "/Downloads/notes.txt", entryText("Notes"));
    writeFile(folders.root.path() + "/Downloads/.desktop", entryText("Nameless"));
    DesktopEntryCatalog catalog(folders.sources(MessagesLocale::parse("fr_FR.UTF-8")));

    // The detour through .. must leave no trace in the ID or the location.
    auto tool = catalog.readApplicationAt(folders.local + "/vendor/../vendor/org.example.Tool.desktop");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->id, "vendor-org.example.Tool");
    EXPECT_EQ(tool->location, "file://" + folders.local + "/vendor/org.example.Tool.desktop");

    auto game = catalog.readApplicationAt(folders.root.path() + "/Downloads/My Game.desktop");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->id, "My Game");
    EXPECT_EQ(game->displayName, "Jeu");
    // The location is a URL, so the space in the file name is written as %20; the ID keeps it.
    EXPECT_EQ(game->location, "file://" + folders.root.path() + "/Downloads/My%20Game.desktop");

    // In order: a hidden entry, a valid entry with the wrong suffix, a suffix with no name before
    // it, a file that does not exist, and a folder.
    for (auto const& path : {"/Downloads/gone.desktop", "/Downloads/notes.txt", "/Downloads/.desktop",
                             "/Downloads/missing.desktop", "/Downloads"})
        EXPECT_FALSE(catalog.readApplicationAt(folders.root.path() + path)) << path;
    // A FIFO is not read (it would block).
    auto fifo = folders.root.path() + "/Downloads/pipe.desktop";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(catalog.readApplicationAt(fifo));
}

// The entry is swapped for a FIFO and back while the folders are read again
// and again: a reading that looked at the file by name and then opened it
// would block in open() for good.
TEST(DesktopEntryIndexScan, AnEntrySwappedForAFifoNeverStopsTheReading) {
    Folders folders;
    for (int i = 0; i < 20; ++i)
        writeFile(folders.home + "/org.example.App" + std::to_string(i) + ".desktop", entryText("App"));
    auto const target = folders.home + "/org.example.Swapped.desktop";
    auto const fifo = folders.root.path() + "/fifo";
    auto const regular = folders.root.path() + "/regular";
    std::atomic<bool> stop = false;
    // Both kinds of file are made outside the application folder and renamed into it. rename()
    // replaces the target in one step, so after the first round the name is there at each moment,
    // as a FIFO or as a regular file.
    std::thread swapper([&] {
        while (!stop) {
            ::mkfifo(fifo.c_str(), 0600);
            ::rename(fifo.c_str(), target.c_str());
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before it is renamed.
            std::ofstream(regular) << entryText("Swapped");
            ::rename(regular.c_str(), target.c_str());
        }
    });
    // Runs on a thread of its own so that the wait below can time out; scanned in the test's
    // thread, a blocked open() would hang the test itself.
    auto readings = std::async(std::launch::async, [&] {
        size_t found = 0;
        for (int i = 0; i < 300; ++i)
            found += DesktopEntryIndex::scan(folders.sources())->find("org.example.App7") ? 1 : 0;
        return found;
    });
    bool const finished = readings.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    stop = true;
    swapper.join();
    if (!finished) {
        // Releases a reading stuck on the FIFO, so the test ends.
        ::close(::open(target.c_str(), O_WRONLY | O_NONBLOCK));
        ADD_FAILURE() << "a reading blocked on the FIFO";
    }
    // Each of the 300 scans must have found App7: a scan that gave up at the FIFO could count
    // fewer.
    EXPECT_EQ(readings.get(), 300u);
}

// The rules go from the GTK application ID to the KDE desktop file, StartupWMClass, the entry ID
// matched with WM_CLASS, and last the program of the process. Rows with two clues set them against
// each other to show which comes first.
TEST(DesktopEntryIdentity, EachRuleInOrderStoppingAtTheFirstInstalledEntry) {
    Folders folders;
    auto player = makeProgram(folders.root.path() + "/bin/player");
    auto shell = makeProgram(folders.root.path() + "/bin/shell");
    writeFile(folders.system + "/org.gnome.TextEditor.desktop", entryText("Text Editor"));
    writeFile(folders.system + "/org.kde.dolphin.desktop", entryText("Dolphin"));
    writeFile(folders.system + "/chromium.desktop",
              entryText("Chromium", "StartupWMClass=Chromium-browser\n"));
    writeFile(folders.system + "/Firefox-ESR.desktop", entryText("Firefox"));
    writeFile(folders.system + "/org.example.Player.desktop",
              "[Desktop Entry]\nType=Application\nName=Player\nTryExec=player\nExec=player %U\n");
    writeFile(folders.system + "/org.example.Shell.desktop",
              "[Desktop Entry]\nType=Application\nName=Shell\nNoDisplay=true\nExec=shell\n");
    // Processes: /proc/<pid>/exe, as links under a private folder.
    auto proc = folders.root.path() + "/proc";
    // Makes its links under the folder that identify() is given as second argument. A link may
    // dangle, so the target needs no file behind it.
    auto process = [&](int pid, const std::string& program) {
        fs::create_directories(proc + "/" + std::to_string(pid));
        fs::create_symlink(program, proc + "/" + std::to_string(pid) + "/exe");
    };
    process(10, player);
    // Linux adds " (deleted)" to the link when the program's file was removed or replaced, as an
    // update does to a running program; the entry has to match in spite of the suffix.
    process(11, player + " (deleted)");
    process(12, shell);
    process(13, "/usr/bin/unknown");

    DesktopEntryCatalog catalog(folders.sources());
    struct Case {
        char const* name;
        WindowIdentity window;
        std::optional<std::string> expected;
    };
    // Letter case matters to StartupWMClass but not to the entry ID. chromium-Browser differs from
    // Chromium-browser in case and from the ID chromium in length, so it finds nothing, while
    // firefox-esr finds Firefox-ESR.
    auto const cases = std::vector<Case>{
        {"gtk application id",
         {.gtkApplicationID = "org.gnome.TextEditor", .wmClassClass = "Chromium-browser"},
         "org.gnome.TextEditor"},
        {"gtk id of no entry falls through",
         {.gtkApplicationID = "org.gnome.Nothing", .kdeDesktopFile = "org.kde.dolphin"},
         "org.kde.dolphin"},
        {"kde desktop file, with suffix", {.kdeDesktopFile = "org.kde.dolphin.desktop"}, "org.kde.dolphin"},
        {"kde desktop file beats WM_CLASS",
         {.kdeDesktopFile = "org.kde.dolphin", .wmClassClass = "Chromium-browser"},
         "org.kde.dolphin"},
        {"StartupWMClass by class",
         {.wmClassInstance = "chromium-browser", .wmClassClass = "Chromium-browser"},
         "chromium"},
        {"StartupWMClass by instance",
         {.wmClassInstance = "Chromium-browser", .wmClassClass = "Other"},
         "chromium"},
        {"StartupWMClass is exact",
         {.wmClassInstance = "x", .wmClassClass = "chromium-Browser"},
         std::nullopt},
        {"entry ID, case ignored",
         {.wmClassInstance = "Navigator", .wmClassClass = "firefox-esr"},
         "Firefox-ESR"},
        {"StartupWMClass beats the ID match",
         {.wmClassInstance = "firefox-esr", .wmClassClass = "Chromium-browser"},
         "chromium"},
        {"program of the process",
         {.wmClassInstance = "x", .wmClassClass = "y", .pid = 10},
         "org.example.Player"},
        {"program replaced while running", {.pid = 11}, "org.example.Player"},
        {"NoDisplay entries still match", {.pid = 12}, "org.example.Shell"},
        {"WM_CLASS beats the process", {.wmClassClass = "firefox-esr", .pid = 10}, "Firefox-ESR"},
        {"unknown program", {.pid = 13}, std::nullopt},
        {"no such process", {.pid = 99}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(catalog.index().identify(c.window, proc), c.expected) << c.name;
}

TEST(DesktopEntrySourcesTests, XdgDefaultsAndRelativeFoldersIgnored) {
    struct Case {
        char const* dataHome;
        char const* dataDirs;
        std::vector<std::string> expected;
    };
    auto* oldHome = std::getenv("HOME");
    // Copied at once, since a later setenv() may invalidate the pointer getenv() returned.
    std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/u", 1);
    // Empty variables count as unset and give the defaults. Relative folders are dropped, a
    // trailing slash makes no difference, and a folder named twice is kept at its first place:
    // /usr/share:/data/ after /data adds just /usr/share.
    for (auto const& c : {
             Case{nullptr,
                  nullptr,
                  {"/home/u/.local/share/applications", "/usr/local/share/applications",
                   "/usr/share/applications"}},
             Case{"",
                  "",
                  {"/home/u/.local/share/applications", "/usr/local/share/applications",
                   "/usr/share/applications"}},
             Case{
                 "relative/data",
                 "/opt/share:relative:/usr/share/",
                 {"/home/u/.local/share/applications", "/opt/share/applications", "/usr/share/applications"}},
             Case{"/data", "/usr/share:/data/", {"/data/applications", "/usr/share/applications"}},
         }) {
        c.dataHome ? ::setenv("XDG_DATA_HOME", c.dataHome, 1) : ::unsetenv("XDG_DATA_HOME");
        c.dataDirs ? ::setenv("XDG_DATA_DIRS", c.dataDirs, 1) : ::unsetenv("XDG_DATA_DIRS");
        EXPECT_EQ(DesktopEntrySources::fromEnvironment().applicationFolders, c.expected)
            << (c.dataHome ? c.dataHome : "(unset)") << " " << (c.dataDirs ? c.dataDirs : "(unset)");
    }
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(DesktopEntryWatching, FolderChangesAreReadOncePerBurst) {
    Folders folders;
    writeFile(folders.system + "/org.example.Old.desktop", entryText("Old"));
    // The user's folder does not exist yet: its creation is noticed too.
    PollEventLoop loop;
    // Given a loop, the catalog also watches its folders. It has read them once by the time the
    // constructor returns, hence the count of 1 below.
    DesktopEntryCatalog catalog(folders.sources(), loop);
    size_t changes = 0;
    auto observation = catalog.onChange([&] { ++changes; });
    EXPECT_EQ(catalog.readCount(), 1u);
    // Nothing changes, nothing is read.
    loop.runOnce(std::chrono::milliseconds(300));
    EXPECT_EQ(catalog.readCount(), 1u);

    // Gives up after ten seconds without failing; the checks after the call find what is missing.
    // The final run is given two settle delays, long enough for a needless second reading to show
    // in readCount().
    auto runUntilChanged = [&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        size_t before = changes;
        while (changes == before && std::chrono::steady_clock::now() < deadline)
            loop.runOnce(std::chrono::milliseconds(100));
        // Let any second reading that should not happen show up.
        loop.runOnce(DesktopEntryCatalog::settleDelay * 2);
    };

    for (int i = 0; i < 20; ++i)
        writeFile(folders.home + "/org.example.New" + std::to_string(i) + ".desktop", entryText("New"));
    runUntilChanged();
    // The folder's creation may arrive as one burst and its files as a
    // second; never once per file.
    EXPECT_LE(catalog.readCount(), 3u);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(catalog.application("org.example.New" + std::to_string(i))) << i;

    auto reads = catalog.readCount();
    writeFile(folders.home + "/sub/org.example.Nested.desktop", entryText("Nested"));
    runUntilChanged();
    // The new subfolder and the file in it may arrive as two bursts. If the first reading came
    // before the file did, a second one is awaited.
    if (!catalog.application("sub-org.example.Nested"))
        runUntilChanged();
    EXPECT_TRUE(catalog.application("sub-org.example.Nested"));

    fs::remove(folders.system + "/org.example.Old.desktop");
    runUntilChanged();
    EXPECT_FALSE(catalog.application("org.example.Old"));
    EXPECT_GT(catalog.readCount(), reads);
}

// Reading the folders again must not itself look like a change (a watch
// removed and added again is reported as IN_IGNORED): after each change the
// entries are read, and then nothing happens until the next one.
TEST(DesktopEntryWatching, EachChangeIsReadAndThenAllIsQuiet) {
    Folders folders;
    writeFile(folders.home + "/org.example.Touched.desktop", entryText("Touched"));
    writeFile(folders.system + "/org.example.Renamed.desktop", entryText("Renamed"));
    PollEventLoop loop;
    DesktopEntryCatalog catalog(folders.sources(), loop);

    // Returns how many readings took place during one second in which the test changes nothing.
    // The loop keeps running meanwhile, so a change that the reading itself had caused would have
    // time to be acted on.
    auto quietSecond = [&] {
        auto const reads = catalog.readCount();
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end)
            loop.runOnce(std::chrono::milliseconds(50));
        return catalog.readCount() - reads;
    };
    struct Case {
        char const* name;
        std::function<void()> change;
        bool isRead;
    };
    // The order matters: the vendor folder is created, filled and removed by three rows in turn.
    // Touching changes a file's times and not its content, yet it counts as a change.
    Case const cases[] = {
        {"touch",
         [&] { ASSERT_EQ(::utimes((folders.home + "/org.example.Touched.desktop").c_str(), nullptr), 0); },
         true},
        {"rename",
         [&] {
             fs::rename(folders.system + "/org.example.Renamed.desktop",
                        folders.system + "/org.example.Renamed2.desktop");
         },
         true},
        {"folder created", [&] { fs::create_directories(folders.local + "/vendor/sub"); }, true},
        {"entry in the new folder",
         [&] { writeFile(folders.local + "/vendor/sub/a.desktop", entryText("A")); }, true},
        {"folder removed", [&] { fs::remove_all(folders.local + "/vendor"); }, true},
        {"a file that is no entry", [&] { writeFile(folders.home + "/mimeinfo.cache", "[MIME Cache]\n"); },
         false},
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto const reads = catalog.readCount();
        testCase.change();
        if (testCase.isRead) {
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (catalog.readCount() == reads && std::chrono::steady_clock::now() < deadline)
                loop.runOnce(std::chrono::milliseconds(100));
            EXPECT_GT(catalog.readCount(), reads);
        }
        // For the row that expects no reading this is the whole check: the count must stay put for
        // the second after the change.
        EXPECT_EQ(quietSecond(), 0u);
    }
    EXPECT_TRUE(catalog.application("org.example.Renamed2"));
    EXPECT_FALSE(catalog.application("org.example.Renamed"));
    EXPECT_FALSE(catalog.application("vendor-sub-a"));
}

// A folder written to without pause is still read now and then: each change
// puts the reading off, but only so far.
TEST(DesktopEntryWatching, ChangesWithoutPauseAreReadWithinTheLongestSettle) {
    Folders folders;
    PollEventLoop loop;
    fs::create_directories(folders.home);
    DesktopEntryCatalog catalog(folders.sources(), loop);
    auto const start = std::chrono::steady_clock::now();
    auto const end = start + DesktopEntryCatalog::longestSettle * 2;
    for (int i = 0; catalog.readCount() == 1 && std::chrono::steady_clock::now() < end; ++i) {
        writeFile(folders.home + "/org.example.Busy.desktop", entryText("Busy " + std::to_string(i)));
        // Shorter than the settle delay, so the next write puts the reading off again before it
        // falls due; without an upper limit it would not happen during the loop.
        loop.runOnce(DesktopEntryCatalog::settleDelay / 3);
    }
    EXPECT_GT(catalog.readCount(), 1u);
}

// Out of descriptors, the catalog cannot watch its folders. It says so in the
// log, once however many catalogs are made, with the system's reason, and
// goes on without noticing changes.
TEST(DesktopEntryWatching, WithoutDescriptorsTheFailedWatchIsReportedOnce) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers probe memory through a pipe when they check a virtual
    // call; with no descriptor left they report every call as invalid.
    GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
    Folders folders;
    PollEventLoop loop;
    auto log = std::make_shared<CapturedLog>();
    AppLog::setSink(log);
    {
        // The folders, loop and log are set up while descriptors are still to be had; from here
        // on, opening one fails with EMFILE.
        leafshade::testing::NoFreeDescriptors noFreeDescriptors;
        ASSERT_TRUE(noFreeDescriptors.isInForce());
        std::optional<DesktopEntryCatalog> first, second;
        first.emplace(folders.sources(), loop);
        second.emplace(folders.sources(), loop);
        // Descriptors are given back before the loop runs, while both catalogs still exist.
        noFreeDescriptors.restore();
        loop.runOnce(std::chrono::milliseconds(10));
    }
    AppLog::setSink(nullptr);
    std::string const cause = std::strerror(EMFILE);
    EXPECT_EQ(
        log->count("New and removed applications will show only after a restart: inotify_init1: " + cause),
        1u);
    EXPECT_EQ(log->count("Installed applications are read again on the main thread: eventfd: " + cause), 1u);
    // Two catalogs and two kinds of failure make two lines, not four, and nothing else is logged.
    EXPECT_EQ(log->lines().size(), 2u);
}

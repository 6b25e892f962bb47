/*
 * Exercises the start-at-login switch on real files in a temporary folder. enable writes a desktop
 * entry into the user's autostart folder, disable removes it or hides a system-wide one, and
 * isEnabled reads the files again to tell what the session would do. An entry in the user folder
 * takes the place of the system one with the same file name. Results pass through failureOf, where
 * empty text means success. desktop-file-validate and systemd's generator serve as outside judges
 * of what was written.
 */
#include "Autostart/Autostart.h"
#include "DesktopEntries/DesktopEntry.h"
#include "support/LinuxTestSupport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace leafshade {
namespace {

using testing::failureOf;

// A file that cannot be opened gives an empty string rather than an error, so a missing entry
// shows up in the checks on the contents.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the contents are in the file
    // before the next line runs. An existing file is overwritten.
    std::ofstream(path) << contents;
}

class AutostartTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and each path below is derived from this
    // folder, so it must stay first. It is also destroyed last.
    testing::TempDir m_dir;
    std::filesystem::path m_user = std::filesystem::path(m_dir.path()) / "config/autostart";
    std::filesystem::path m_system = std::filesystem::path(m_dir.path()) / "xdg/autostart";
    // A program that is there: the session skips an entry whose program is
    // not (TryExec).
    std::filesystem::path m_program = std::filesystem::path(m_dir.path()) / "Leaf Shade/bin/leafshade";
    // Only paths are handed over: at this point neither autostart folder has been made, and the
    // program file is written later, in the constructor body. A test that calls enable straight
    // away therefore also covers making the folder.
    Autostart m_autostart{m_user, {m_system}, m_program.string()};

    AutostartTest() {
        writeFile(m_program, "#!/bin/sh\n");
        // TryExec needs a file that can be executed, not just one that exists; without this bit
        // isEnabled would answer false in nearly every test.
        std::filesystem::permissions(m_program, std::filesystem::perms::owner_all);
    }
};

TEST_F(AutostartTest, OnWritesAValidEntryThatStartsTheProgramQuietly) {
    EXPECT_FALSE(m_autostart.isEnabled());
    ASSERT_EQ(failureOf(m_autostart.enable()), "");
    EXPECT_TRUE(m_autostart.isEnabled());

    auto contents = readFile(m_autostart.userEntryPath());
    // The program's folder has a space in its name, so Exec, which is a command line, needs
    // quotes. TryExec holds a single path and takes none.
    EXPECT_NE(contents.find("\nExec=\"" + m_program.string() + "\" --autostart\n"), std::string::npos)
        << contents;
    EXPECT_NE(contents.find("\nTryExec=" + m_program.string() + "\n"), std::string::npos) << contents;
    EXPECT_NE(contents.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);
    struct stat info{};
    ASSERT_EQ(::stat(m_autostart.userEntryPath().c_str(), &info), 0);
    // The mask drops the file-type bits that st_mode also carries. The rest must let the owner
    // write and everyone read, with no execute bit.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The status is 0 only if the validator ran and accepted the entry; a machine without the tool
    // fails here too, as the shell then returns 127.
    EXPECT_EQ(std::system(("desktop-file-validate '" + m_autostart.userEntryPath().string() + "'").c_str()),
              0);
}

TEST_F(AutostartTest, OffRemovesTheEntryAndAFileRemovedByHandReadsOff) {
    ASSERT_EQ(failureOf(m_autostart.enable()), "");
    ASSERT_EQ(failureOf(m_autostart.disable()), "");
    EXPECT_FALSE(std::filesystem::exists(m_autostart.userEntryPath()));
    EXPECT_FALSE(m_autostart.isEnabled());
    // Off twice is no error.
    EXPECT_EQ(failureOf(m_autostart.disable()), "");

    ASSERT_EQ(failureOf(m_autostart.enable()), "");
    // The file is removed without the object's knowledge, so the answer below is right only if
    // isEnabled looks at the disk each time instead of remembering the last enable.
    std::filesystem::remove(m_autostart.userEntryPath());
    EXPECT_FALSE(m_autostart.isEnabled());
}

TEST_F(AutostartTest, EntriesEditedByHandAreReadAsTheSessionWouldReadThem) {
    struct Case {
        char const* name;
        std::string userEntry;   // empty: no user entry
        std::string systemEntry; // empty: no system entry
        bool isEnabled;
    };
    // This base entry has neither a switch nor TryExec: missing keys must read as on.
    std::string const plain = "[Desktop Entry]\nType=Application\nName=Leafshade\nExec=leafshade\n";
    // Keys count only in the [Desktop Entry] group, so Hidden=true under an action changes
    // nothing. A user entry settles the answer by itself: hidden, it turns the switch off even
    // over an enabled system entry. TryExec accepts an absolute path or a name found on PATH, such
    // as sh. In the case that is not executable it names the entry file itself, which exists but
    // has no execute bit.
    Case const cases[] = {
        {"user entry", plain, "", true},
        {"GNOME switch off", plain + "X-GNOME-Autostart-enabled=false\n", "", false},
        {"GNOME switch on", plain + "X-GNOME-Autostart-enabled=true\n", "", true},
        {"hidden", plain + "Hidden=true\n", "", false},
        {"keys of another group", plain + "[Desktop Action x]\nHidden=true\n", "", true},
        {"system entry alone", "", plain, true},
        {"user entry hides the system one", plain + "Hidden=true\n", plain, false},
        {"disabled system entry", "", plain + "X-GNOME-Autostart-enabled=false\n", false},
        {"program removed", plain + "TryExec=/nonexistent/leafshade\n", "", false},
        {"program there", plain + "TryExec=" + m_program.string() + "\n", "", true},
        {"program not executable", plain + "TryExec=" + m_user.string() + "/leafshade.desktop\n", "", false},
        {"program on PATH", plain + "TryExec=sh\n", "", true},
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Both folders are emptied for each case, since an entry left from the one before would be
        // read where the case means to have none.
        std::filesystem::remove_all(m_user);
        std::filesystem::remove_all(m_system);
        if (!testCase.userEntry.empty())
            writeFile(m_user / "leafshade.desktop", testCase.userEntry);
        if (!testCase.systemEntry.empty())
            writeFile(m_system / "leafshade.desktop", testCase.systemEntry);
        EXPECT_EQ(m_autostart.isEnabled(), testCase.isEnabled);
    }
}

TEST_F(AutostartTest, OffHidesASystemWideEntryAndOnBringsItBack) {
    writeFile(m_system / "leafshade.desktop",
              "[Desktop Entry]\nType=Application\nName=Leafshade\nExec=leafshade\n");
    ASSERT_TRUE(m_autostart.isEnabled());
    // Removing the user entry would not be enough, as the system one would then take effect again.
    // The system file must still be there afterwards, so the off state has to come from the user
    // folder.
    ASSERT_EQ(failureOf(m_autostart.disable()), "");
    EXPECT_FALSE(m_autostart.isEnabled());
    EXPECT_TRUE(std::filesystem::exists(m_system / "leafshade.desktop"));
    ASSERT_EQ(failureOf(m_autostart.enable()), "");
    EXPECT_TRUE(m_autostart.isEnabled());
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsReportedInWords) {
    writeFile(std::filesystem::path(m_dir.path()) / "blocked", "a file where the folder should be");
    Autostart blocked(std::filesystem::path(m_dir.path()) / "blocked/autostart", {}, "/usr/bin/leafshade");
    auto const error = failureOf(blocked.enable());
    // The cause as well as the place: a file stands where the folder goes.
    EXPECT_NE(error.find("blocked"), std::string::npos) << error;
    // ENOTDIR is what the system reports when a path runs through a regular file. Its text is
    // fetched at run time, so the check does not depend on the language of the messages.
    EXPECT_NE(error.find(std::strerror(ENOTDIR)), std::string::npos) << error;
    EXPECT_FALSE(blocked.isEnabled());
}

// What stands in the entry's place is no entry: reading it must neither wait
// for a writer nor read without end, and it starts nothing. It still hides
// the system-wide entry, as it does for the session.
TEST_F(AutostartTest, SomethingOtherThanAnEntryInItsPlaceReadsOffAtOnce) {
    // The maker is a plain function pointer, which works because none of the lambdas captures
    // anything.
    struct Case {
        char const* name;
        void (*make)(const std::filesystem::path&);
    };
    Case const cases[] = {
        {"FIFO", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link to /dev/zero",
         [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"2 GiB sparse file",
         [](const std::filesystem::path& path) {
             // The file starts as a valid entry and is then stretched to 2 GiB without filling the
             // disk. It must read as off although its first lines alone would count as on.
             std::ofstream(path) << "[Desktop Entry]\nType=Application\nExec=leafshade\n";
             std::filesystem::resize_file(path, 2ull << 30);
         }},
        {"folder", [](const std::filesystem::path& path) { std::filesystem::create_directories(path); }},
    };
    // This entry is enabled, so a reader that skipped the odd file and fell through to the system
    // folder would answer true and be caught.
    writeFile(m_system / "leafshade.desktop",
              "[Desktop Entry]\nType=Application\nName=Leafshade\nExec=leafshade\n");
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(m_user);
        std::filesystem::create_directories(m_user);
        testCase.make(m_autostart.userEntryPath());
        // A reading that blocks is released below, so the test ends either way.
        auto answer = std::async(std::launch::async, [&] { return m_autostart.isEnabled(); });
        // A reader stuck opening the FIFO waits for a writer. Opening it for writing and closing
        // it again wakes that reader and gives it an end of file. Without this the test would
        // hang, as get and the destructor of a std::async future both wait for the thread.
        // O_NONBLOCK keeps this open from waiting in turn when nobody is reading.
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(m_autostart.userEntryPath().c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the status did not come back";
        }
        EXPECT_FALSE(answer.get());
    }
    // Turning it on replaces what can be replaced and says why not otherwise.
    auto const error = failureOf(m_autostart.enable());
    // The last case left a folder in the entry's place. A file cannot take the place of a folder,
    // so enable must fail and name the path.
    EXPECT_NE(error.find(m_autostart.userEntryPath().string()), std::string::npos) << error;
    std::filesystem::remove_all(m_autostart.userEntryPath());
    ASSERT_EQ(::mkfifo(m_autostart.userEntryPath().c_str(), 0600), 0);
    // A FIFO can be replaced, but not by writing into it: opening it for writing would wait for a
    // reader. The true below shows that a readable entry now stands in its place.
    EXPECT_EQ(failureOf(m_autostart.enable()), "");
    EXPECT_TRUE(m_autostart.isEnabled());
}

// A newline in the program's path must not end the Exec line: whatever
// follows it would be keys of the path's author's choosing.
TEST_F(AutostartTest, AProgramPathWithLineBreaksStaysOneArgument) {
    // The folder's name holds two newlines, a tab and a carriage return. Written raw, it would add
    // an Exec line and an X-Evil line to the entry.
    auto const folder = std::filesystem::path(m_dir.path()) / "bin\nExec=/bin/sh -c evil\n\tX-Evil=1\r";
    std::filesystem::create_directories(folder);
    auto const program = folder / "leafshade";
    writeFile(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    Autostart autostart(m_user, {}, program.string());
    ASSERT_EQ(failureOf(autostart.enable()), "");

    auto contents = readFile(autostart.userEntryPath());
    EXPECT_EQ(contents.find("\nExec=/bin/sh"), std::string::npos) << contents;
    // The first and the last match are the same one, so there is no second Exec line.
    EXPECT_EQ(contents.find("\nExec="), contents.rfind("\nExec=")) << contents;
    // Leading blanks are skipped before the comparison, so a key that is merely indented counts as
    // smuggled in as well.
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.find_first_not_of(" \t") != std::string::npos &&
                     line.substr(line.find_first_not_of(" \t")).starts_with("X-Evil"))
            << contents;
    EXPECT_TRUE(autostart.isEnabled()) << "TryExec does not name the program:\n" << contents;
    EXPECT_NE(contents.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << contents;
    EXPECT_EQ(std::system(("desktop-file-validate '" + autostart.userEntryPath().string() + "'").c_str()), 0);
    // Read back by the desktop-entry rules, the entry starts that very program.
    auto entry = readDesktopEntry(autostart.userEntryPath(), "leafshade", {}, "/usr/bin");
    ASSERT_TRUE(entry);
    // Writing escapes the path and reading undoes it, so getting the same program back shows that
    // the two sides agree. The expected path is made canonical to match the form the reader
    // returns.
    EXPECT_EQ(entry->programs, std::vector<std::string>{std::filesystem::canonical(program).string()});

    // Bytes no entry may hold are refused rather than written.
    for (std::string path : {"/opt/bell\a/leafshade", "/opt/latin1\xe9/leafshade"}) {
        SCOPED_TRACE(path);
        // One path holds a control character and the other a lone 0xe9 byte, which is not valid
        // UTF-8. Both must fail with a message that gives the reason.
        auto const refused = failureOf(Autostart(m_user, {}, path).enable());
        EXPECT_NE(refused.find("cannot be written in a login entry"), std::string::npos) << refused;
    }
}

// systemd's reader of XDG autostart entries, which starts them in sessions
// run by systemd (GNOME, KDE Plasma and others), makes a unit of the entry
// while the program is there, and skips the entry once it is removed, as
// `apt remove` leaves it.
TEST_F(AutostartTest, TheSessionSkipsTheEntryOnceTheProgramIsRemoved) {
    std::filesystem::path const generator =
        "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    if (!std::filesystem::exists(generator))
        GTEST_SKIP() << generator << " is not installed";
    ASSERT_EQ(failureOf(m_autostart.enable()), "");
    auto const output = std::filesystem::path(m_dir.path()) / "units";
    auto const unit = output / "app-leafshade@autostart.service";
    // The output folder is made afresh on each run, so a unit from the first run cannot be taken
    // for one of the second.
    auto generate = [&] {
        std::filesystem::remove_all(output);
        std::filesystem::create_directories(output);
        // The generator looks for an autostart folder below the configuration folders, hence the
        // parent paths. It takes three output folders by priority, and all three are the same here
        // so that the unit turns up in one known place.
        auto const command = "XDG_CONFIG_HOME='" + m_user.parent_path().string() + "' XDG_CONFIG_DIRS='" +
                             m_system.parent_path().string() + "' " + generator.string() + " '" +
                             output.string() + "' '" + output.string() + "' '" + output.string() +
                             "' 2>/dev/null";
        return std::system(command.c_str());
    };
    ASSERT_EQ(generate(), 0);
    // The unit must appear while the program exists; otherwise its absence after the removal would
    // prove nothing.
    ASSERT_TRUE(std::filesystem::exists(unit)) << readFile(m_autostart.userEntryPath());
    EXPECT_NE(readFile(unit).find(m_program.string()), std::string::npos) << readFile(unit);

    std::filesystem::remove(m_program);
    ASSERT_EQ(generate(), 0);
    EXPECT_FALSE(std::filesystem::exists(unit)) << readFile(unit);
    // And the switch says what the session will do.
    EXPECT_FALSE(m_autostart.isEnabled());
}

TEST(DesktopExecQuoting, QuotesWhatTheExecKeyReserves) {
    struct Case {
        std::string argument;
        std::string value;
    };
    // Two layers of escaping apply, first the quoting of an Exec argument and then the escaping of
    // any string value. A dollar sign becomes \$ by quoting, and the second layer doubles the
    // backslash to \\$. A single backslash thus ends up as four. Line breaks and tabs are escaped
    // by the second layer alone, so \n keeps one backslash. A percent sign is doubled because Exec
    // uses it for field codes, and a plain path stays unquoted.
    Case const cases[] = {
        {"/usr/bin/leafshade", "/usr/bin/leafshade"},
        {"/opt/my apps/leafshade", "\"/opt/my apps/leafshade\""},
        {"/opt/$HOME/leafshade", "\"/opt/\\\\$HOME/leafshade\""},
        {"/opt/100%/leafshade", "\"/opt/100%%/leafshade\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
        {"/opt/a\nb", "\"/opt/a\\nb\""},
        {"/opt/a\tb\rc", "\"/opt/a\\tb\\rc\""},
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(quoteDesktopExecArgument(testCase.argument), testCase.value) << testCase.argument;
}

} // namespace
} // namespace leafshade

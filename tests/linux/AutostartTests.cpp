/*
 * Switches autostart on and off in temporary folders and checks both the files left behind and
 * what isEnabled reads back from them. The state lives in desktop entries, one folder for the user
 * and one for the system, so tests also write or delete those files directly. The last test checks
 * alone how a program path is quoted for the Exec key.
 */
#include "Autostart/Autostart.h"
#include "LinuxTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace leafshade {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller goes on.
    std::ofstream(path) << contents;
}

class AutostartTest : public ::testing::Test {
protected:
    testing::TempDir m_dir;
    // Neither folder exists at first. m_dir must be declared before the paths made from it, and
    // those before m_autostart.
    std::filesystem::path m_user = std::filesystem::path(m_dir.path()) / "config/autostart";
    std::filesystem::path m_system = std::filesystem::path(m_dir.path()) / "xdg/autostart";
    // The space in the program path forces the quoting that the first test looks for.
    Autostart m_autostart{m_user, {m_system}, "/opt/Leaf Shade/bin/leafshade"};
};

TEST_F(AutostartTest, OnWritesAValidEntryThatStartsTheProgramQuietly) {
    EXPECT_FALSE(m_autostart.isEnabled());
    // An empty optional means success; otherwise it holds the error text.
    ASSERT_EQ(m_autostart.enable(), std::nullopt);
    EXPECT_TRUE(m_autostart.isEnabled());

    auto contents = readFile(m_autostart.userEntryPath());
    // The quotes enclose the path alone. With --autostart inside them, the session would look for
    // a program of that whole name.
    EXPECT_NE(contents.find("Exec=\"/opt/Leaf Shade/bin/leafshade\" --autostart\n"), std::string::npos)
        << contents;
    EXPECT_NE(contents.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(m_autostart.userEntryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Needs desktop-file-validate on the PATH. The single quotes keep the shell from splitting the
    // path.
    EXPECT_EQ(std::system(("desktop-file-validate '" + m_autostart.userEntryPath().string() + "'").c_str()),
              0);
}

TEST_F(AutostartTest, OffRemovesTheEntryAndAFileRemovedByHandReadsOff) {
    ASSERT_EQ(m_autostart.enable(), std::nullopt);
    ASSERT_EQ(m_autostart.disable(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(m_autostart.userEntryPath()));
    EXPECT_FALSE(m_autostart.isEnabled());
    // Off twice is no error.
    EXPECT_EQ(m_autostart.disable(), std::nullopt);

    ASSERT_EQ(m_autostart.enable(), std::nullopt);
    // There is no remembered state beside the file: the same object must notice that it is gone.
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
    std::string const plain = "[Desktop Entry]\nType=Application\nName=Leafshade\nExec=leafshade\n";
    // Keys count only inside [Desktop Entry], and a user entry decides alone when there is one,
    // even with a system entry present.
    Case const cases[] = {
        {"user entry", plain, "", true},
        {"GNOME switch off", plain + "X-GNOME-Autostart-enabled=false\n", "", false},
        {"GNOME switch on", plain + "X-GNOME-Autostart-enabled=true\n", "", true},
        {"hidden", plain + "Hidden=true\n", "", false},
        {"keys of another group", plain + "[Desktop Action x]\nHidden=true\n", "", true},
        {"system entry alone", "", plain, true},
        {"user entry hides the system one", plain + "Hidden=true\n", plain, false},
        {"disabled system entry", "", plain + "X-GNOME-Autostart-enabled=false\n", false},
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // All cases share one fixture, so an entry left from the case before would change the
        // answer.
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
    // The system file must stay, so off has to be recorded in the user's folder, where an entry of
    // the same name takes precedence.
    ASSERT_EQ(m_autostart.disable(), std::nullopt);
    EXPECT_FALSE(m_autostart.isEnabled());
    EXPECT_TRUE(std::filesystem::exists(m_system / "leafshade.desktop"));
    ASSERT_EQ(m_autostart.enable(), std::nullopt);
    EXPECT_TRUE(m_autostart.isEnabled());
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsReportedInWords) {
    // A regular file in the folder's place makes creation fail even for root.
    writeFile(std::filesystem::path(m_dir.path()) / "blocked", "a file where the folder should be");
    Autostart blocked(std::filesystem::path(m_dir.path()) / "blocked/autostart", {}, "/usr/bin/leafshade");
    auto error = blocked.enable();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("blocked"), std::string::npos) << *error;
    EXPECT_FALSE(blocked.isEnabled());
}

TEST(DesktopExecQuoting, QuotesWhatTheExecKeyReserves) {
    struct Case {
        std::string argument;
        std::string value;
    };
    Case const cases[] = {
        {"/usr/bin/leafshade", "/usr/bin/leafshade"},
        {"/opt/my apps/leafshade", "\"/opt/my apps/leafshade\""},
        {"/opt/$HOME/leafshade", "\"/opt/\\\\$HOME/leafshade\""},
        {"/opt/100%/leafshade", "\"/opt/100%%/leafshade\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(quoteDesktopExecArgument(testCase.argument), testCase.value) << testCase.argument;
}

} // namespace
} // namespace leafshade

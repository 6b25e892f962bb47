/*
 * Puts different things at one path in a temporary folder and checks what readSmallFile makes of
 * each under a 1024-byte limit. The first test builds each case afresh and reads it on another
 * thread, so a read that hangs on a FIFO becomes a reported failure instead of a stuck run. Text
 * comes back only with the outcome Read; each other outcome must leave it empty. The second test
 * checks the words describe() gives for a folder, a device and a missing file.
 */
#include "Files/SmallFile.h"
#include "support/LinuxTestSupport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace leafshade;
using leafshade::testing::TempDir;

namespace {

// Each kind of thing someone else may put where a small file is expected.
TEST(SmallFile, OnlyARegularFileWithinTheLimitIsRead) {
    TempDir dir;
    auto const place = dir.path() + "/file";
    struct Case {
        char const* name;
        void (*make)(const std::string&);
        SmallFile::Outcome outcome;
    };
    Case const cases[] = {
        {"regular file", [](const std::string& path) { std::ofstream(path) << "contents"; },
         SmallFile::Outcome::Read},
        {"nothing", [](const std::string&) {}, SmallFile::Outcome::Missing},
        {"FIFO without a writer", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         SmallFile::Outcome::NotARegularFile},
        {"link to /dev/zero",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         SmallFile::Outcome::NotARegularFile},
        {"link to a regular file",
         [](const std::string& path) {
             std::ofstream(path + "-target") << "contents";
             std::filesystem::create_symlink(path + "-target", path);
         },
         SmallFile::Outcome::Read},
        {"2 GiB sparse file",
         [](const std::string& path) {
             // The eight bytes are followed by a hole, so the file's size is 2 GiB while it takes
             // hardly any disk space.
             std::ofstream(path) << "contents";
             std::filesystem::resize_file(path, 2ull << 30);
         },
         SmallFile::Outcome::TooLarge},
        {"one byte over the limit",
         [](const std::string& path) { std::ofstream(path) << std::string(1025, 'x'); },
         SmallFile::Outcome::TooLarge},
        {"folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         SmallFile::Outcome::NotARegularFile},
        {"a file where a folder of the path should be",
         [](const std::string& path) { std::ofstream(path) << "x"; }, SmallFile::Outcome::Missing},
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears what the last case left, including the "-target" file beside a link, since mkfifo
        // and create_symlink fail when the name is already taken.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        testCase.make(place);
        // Only the last case reads below the place: its file stands where a folder is needed, so
        // "/file/below" cannot be reached and counts as Missing.
        auto const target = std::string(testCase.name).starts_with("a file where") ? place + "/below" : place;
        // A reading that blocks is released below, so the test ends either way.
        auto reading = std::async(std::launch::async, [&] { return readSmallFile(target, 1024); });
        // Opening the FIFO's write end lets a reader stuck in open() go on, and closing it gives
        // that reader end of file. Without this, get() below would wait for ever.
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(place.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the reading did not return";
        }
        auto file = reading.get();
        EXPECT_EQ(file.outcome, testCase.outcome) << file.describe();
        if (file.isRead())
            EXPECT_EQ(file.text, "contents");
        else
            EXPECT_EQ(file.text, "");
    }
}

TEST(SmallFile, SaysWhatWasWrongInWords) {
    TempDir dir;
    // The table above gives a folder and a device the same outcome, so only these words tell them
    // apart.
    EXPECT_EQ(readSmallFile(dir.path(), 1024).describe(), "is a folder");
    EXPECT_EQ(readSmallFile("/dev/null", 1024).describe(), "is not a regular file");
    EXPECT_EQ(readSmallFile(dir.path() + "/none", 1024).describe(), std::strerror(ENOENT));
}

} // namespace

/*
 * Saves settings through FilePreferencesStore into a temporary folder, opens the file again with a
 * new store and compares values, file text, permissions and logged warnings. Setters write before
 * they return, so tests can read the file while the store is still open. A fixed clock makes the
 * names of set-aside files predictable, and a recording sink collects the warnings. Where
 * permissions or sudden death matter, the store runs in a forked child that reports back through a
 * pipe.
 */
#include "Preferences/FilePreferencesStore.h"
#include "State/AppState.h"
#include "Support/AppLog.h"

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace leafshade;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

// Keeps the message texts only, so tests can count warnings and search them.
class RecordingLogSink : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        m_lines.emplace_back(message);
    }
    std::vector<std::string> lines() {
        std::scoped_lock lock(m_mutex);
        // Returns a copy made under the lock, so callers can go through it while others log.
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class FixedClock : public Clock {
public:
    explicit FixedClock(Instant instant)
        : m_instant(instant) {}
    Instant now() const override { return m_instant; }

private:
    Instant m_instant;
};

// 2026-03-04 05:06:07 UTC.
Instant const damageFound = std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + std::chrono::hours(5) +
                            std::chrono::minutes(6) + std::chrono::seconds(7);

std::string readText(const fs::path& file) {
    // Binary, so that zero bytes and line ends compare exactly. A file that cannot be opened reads
    // as empty text.
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void writeText(const fs::path& file, std::string_view text) {
    // Replaces the whole content. Parent folders are not created, so the tests make them first.
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits.
    return info.st_mode & 07777;
}

// Gives each test its own root folder and takes over the global log sink while the test runs. Two
// folder levels below the root are left uncreated, so a test either makes them itself or leaves
// that to the store.
struct PreferencesFolder : ::testing::Test {
    fs::path root;
    fs::path folder;
    fs::path file;
    FixedClock clock{damageFound};
    std::shared_ptr<RecordingLogSink> log = std::make_shared<RecordingLogSink>();

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "leafshade-prefs-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so pattern holds the real path only after
        // this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root / "config" / "leafshade";
        file = folder / "preferences.json";
        AppLog::setSink(log);
    }
    void TearDown() override {
        AppLog::setSink(nullptr);
        std::error_code ignored;
        // Tests take write permission away from folders, and without it remove_all could not
        // delete what is inside.
        fs::permissions(root, fs::perms::owner_all, ignored);
        // The iterator yields a folder before descending into it, so its permissions are restored
        // in time. Errors are ignored, as a failed cleanup should not fail the test.
        for (auto const& entry : fs::recursive_directory_iterator(root, ignored)) {
            if (entry.is_directory(ignored))
                fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        }
        fs::remove_all(root, ignored);
    }

    // Each call reads the file afresh; letting one store go and opening another plays a restart.
    std::unique_ptr<FilePreferencesStore> open() {
        return std::make_unique<FilePreferencesStore>(file, clock);
    }
};

// NaN equals NaN here: the question is whether the value survived.
bool sameValue(const PreferenceValue& left, const PreferenceValue& right) {
    auto const* l = std::get_if<double>(&left);
    auto const* r = std::get_if<double>(&right);
    if (l && r && std::isnan(*l))
        return std::isnan(*r);
    // == takes -0.0 and 0.0 for equal, so the sign is compared as well.
    if (l && r)
        return *l == *r && std::signbit(*l) == std::signbit(*r);
    // Also false when the two hold different kinds.
    return left == right;
}

TEST_F(PreferencesFolder, EveryKindOfValueSurvivesARestart) {
    // Includes bytes that are not valid UTF-8, which a JSON string cannot carry as they are.
    Bytes everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.push_back(static_cast<uint8_t>(i));
    // The finite numbers are floats widened to double, because setFloat takes a float. Narrowing
    // them back loses nothing, so the comparison after the restart can be exact.
    std::vector<std::pair<std::string, PreferenceValue>> const written{
        {"on", true},
        {"off", false},
        {"third", static_cast<double>(0.3f)},
        {"tiny", static_cast<double>(std::numeric_limits<float>::denorm_min())},
        {"huge", static_cast<double>(std::numeric_limits<float>::max())},
        {"negativeZero", -0.0},
        {"whole", 1.0},
        {"notANumber", std::numeric_limits<double>::quiet_NaN()},
        {"infinite", -std::numeric_limits<double>::infinity()},
        {"text", std::string("Caf\u00e9 \"quoted\"\n\ttab \\ slash")},
        {"emptyText", std::string()},
        {"textThatIsNotUTF8", std::string("\xff\xfe latin-1 \xe9")},
        {"textWithNul", std::string("a\0b", 3)},
        {"document", bytes(R"({"isEnabled":true,"intervals":[]})")},
        {"binary", everyByte},
        {"emptyBytes", Bytes{}},
    };
    {
        auto store = open();
        for (auto const& [key, value] : written) {
            std::visit(
                [&](auto const& v) {
                    using T = std::decay_t<decltype(v)>;
                    // Picks the setter by the kind held. Whole numbers have no branch: an int64_t
                    // row would not be written and would then fail as missing.
                    if constexpr (std::is_same_v<T, bool>)
                        store->setBool(key, v);
                    else if constexpr (std::is_same_v<T, double>)
                        store->setFloat(key, static_cast<float>(v));
                    else if constexpr (std::is_same_v<T, std::string>)
                        store->setString(key, v);
                    else if constexpr (std::is_same_v<T, Bytes>)
                        store->setData(key, v);
                },
                value);
        }
    }
    auto store = open();
    for (auto const& [key, value] : written) {
        auto read = store->object(key);
        ASSERT_TRUE(read) << key;
        // Catches a value that comes back as another kind, such as 1.0 read as an integer.
        EXPECT_EQ(read->index(), value.index()) << key;
        EXPECT_TRUE(sameValue(*read, value)) << key;
    }
    // Typed reads keep the kinds apart.
    EXPECT_EQ(store->string("document"), std::nullopt);
    EXPECT_EQ(store->data("text"), std::nullopt);
    EXPECT_EQ(store->string("on"), std::nullopt);
    EXPECT_EQ(store->data("document"), bytes(R"({"isEnabled":true,"intervals":[]})"));
    EXPECT_THAT(log->lines(), IsEmpty());

    // What a person or another JSON reader sees.
    auto json = nlohmann::json::parse(readText(file));
    EXPECT_EQ(json["on"], true);
    EXPECT_TRUE(json["third"].is_number_float());
    // The number must keep its decimal point in the file, or the next reader would take it for an
    // integer.
    EXPECT_TRUE(json["whole"].is_number_float());
    // Index 9 is the "text" row; a row added above it shifts this.
    EXPECT_EQ(json["text"], std::get<std::string>(written[9].second));
    // Bytes that form valid UTF-8 stay readable under "utf8", the others go under "base64". The
    // wrapping object is what tells bytes from plain strings.
    EXPECT_EQ(json["document"], nlohmann::json({{"utf8", R"({"isEnabled":true,"intervals":[]})"}}));
    EXPECT_TRUE(json["binary"].contains("base64"));
}

TEST_F(PreferencesFolder, ValuesItDoesNotUnderstandAreKeptAsTheyWere) {
    fs::create_directories(folder);
    writeText(file, R"({
        "count": 12,
        "beyondInt64": 18446744073709551615,
        "nothing": null,
        "list": [1, "two", {"three": 3}],
        "newerKind": {"decimal": "1.50"},
        "badBase64": {"base64": "###"},
        "userEnabled": "yes"
    })");
    auto store = open();
    // Integers are understood when read, although these tests have no setter that writes one.
    EXPECT_EQ(store->object("count"), PreferenceValue(int64_t{12}));
    // Each of these reads as absent. 18446744073709551615 is 2^64 - 1, above the int64_t maximum
    // of 2^63 - 1.
    for (auto key : {"beyondInt64", "nothing", "list", "newerKind", "badBase64"})
        EXPECT_EQ(store->object(key), std::nullopt) << key;

    // A save rewrites the whole file, so the values that read as absent have to be carried along.
    // This one also changes kind, from text to bool.
    store->setBool("userEnabled", true);
    auto json = nlohmann::json::parse(readText(file));
    // Compared after parsing, so spacing and the order of keys do not matter.
    EXPECT_EQ(json, nlohmann::json::parse(R"({
        "count": 12,
        "beyondInt64": 18446744073709551615,
        "nothing": null,
        "list": [1, "two", {"three": 3}],
        "newerKind": {"decimal": "1.50"},
        "badBase64": {"base64": "###"},
        "userEnabled": true
    })"));
    EXPECT_THAT(log->lines(), IsEmpty());
}

TEST_F(PreferencesFolder, CreatesPrivateFoldersAndFile) {
    open()->setBool("userEnabled", true);
    // Both missing levels were made by the store, and each must be closed to other users, not just
    // the innermost.
    EXPECT_EQ(modeOf(root / "config"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(PreferencesFolder, SettingsOfTheApplicationSurviveARestart) {
    {
        auto store = open();
        // Keeps a reference to the store, so it is declared after it and destroyed first.
        AppState state(*store);
        state.toggleOverlay();
        state.selectPreset(TexturePreset::allCases().back());
        state.setIntensity(0.123456789f);
        state.addExcludedApplication({"org.example.game", "Game", std::string("file:///opt/game")});
        state.confirmHotKeyBinding(HotKeyBinding::commandShiftP);
        state.addScheduleInterval(1320, 420);
        state.setScheduleEnabled(true);
    }
    auto store = open();
    AppState state(*store);
    EXPECT_TRUE(*state.userEnabled());
    EXPECT_EQ(state.selectedPreset()->id, TexturePreset::allCases().back().id);
    // Exact equality: the file must hold enough digits to give back the very same float.
    EXPECT_EQ(state.configuration()->intensity, 0.123456789f);
    EXPECT_THAT(
        *state.excludedApplications(),
        ElementsAre(ExcludedApplication{"org.example.game", "Game", std::string("file:///opt/game")}));
    EXPECT_EQ(*state.hotKeyBinding(), HotKeyBinding::commandShiftP);
    ASSERT_EQ(state.scheduleConfiguration()->intervals.size(), 1u);
    EXPECT_TRUE(state.scheduleConfiguration()->isEnabled);
    // The start is the larger of the two numbers, so a pair stored in sorted order would fail
    // here.
    EXPECT_EQ(state.scheduleConfiguration()->intervals[0].startMinutes, 1320);
}

TEST_F(PreferencesFolder, LinkedFileIsUpdatedWhereItLives) {
    auto const elsewhere = root / "dotfiles" / "leafshade.json";
    fs::create_directories(elsewhere.parent_path());
    fs::create_directories(folder);
    writeText(elsewhere, R"({"texturePresetID": "espresso"})");
    fs::create_symlink(elsewhere, file);

    auto store = open();
    EXPECT_EQ(store->string("texturePresetID"), "espresso");
    store->setBool("userEnabled", true);
    // Renaming a new file over the link would turn it into a regular file; the save has to go to
    // the link's target.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(nlohmann::json::parse(readText(elsewhere))["userEnabled"], true);
}

class DamagedFile : public PreferencesFolder, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedFile, ReadsAsEmptyWarnsOnceAndIsKeptAsideBeforeTheFirstWrite) {
    fs::create_directories(folder);
    writeText(file, GetParam());
    // The suffix is the fixed clock's time in UTC.
    auto const aside = fs::path(file.string() + ".damaged-20260304T050607Z");

    auto store = open();
    EXPECT_EQ(store->object("userEnabled"), std::nullopt);
    // The warning comes on opening and already names the copy, though that is made only by the
    // first save.
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_THAT(log->lines()[0], HasSubstr(file.string()));
    EXPECT_THAT(log->lines()[0], HasSubstr(aside.string()));
    // Nothing happens to it until a setting is saved.
    EXPECT_EQ(readText(file), GetParam());
    EXPECT_FALSE(fs::exists(aside));

    store->setBool("userEnabled", true);
    // The second save finds a good file, so it must neither warn nor set anything aside.
    store->setFloat("textureIntensity", 0.25f);
    EXPECT_EQ(readText(aside), GetParam());
    EXPECT_EQ(log->lines().size(), 1u);

    auto reopened = open();
    EXPECT_EQ(reopened->object("userEnabled"), PreferenceValue(true));
    EXPECT_EQ(reopened->object("textureIntensity"), PreferenceValue(0.25));
    EXPECT_EQ(log->lines().size(), 1u);
}

// An object cut short, an empty file, valid JSON that is no object, binary data, and 100000 open
// brackets, which could exhaust the stack of a recursive parser. The binary text gives its length,
// 10, because it would otherwise end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(Contents, DamagedFile,
                         ::testing::Values(std::string("{\"userEnabled\": tru"), std::string(""),
                                           std::string("[true]"), std::string("\x89PNG\r\n\x1a\n\0\0", 10),
                                           std::string(100000, '[')));

TEST_F(PreferencesFolder, EarlierDamagedCopiesAreNeverOverwritten) {
    fs::create_directories(folder);
    auto const aside = file.string() + ".damaged-20260304T050607Z";
    writeText(aside, "first");
    writeText(file, "second");
    open()->setBool("userEnabled", true);
    EXPECT_EQ(readText(aside), "first");
    // The name is taken, as the clock stands still, so the new copy gets a number.
    EXPECT_EQ(readText(aside + "-2"), "second");
}

TEST_F(PreferencesFolder, FolderThatCannotBeCreatedKeepsSettingsInMemory) {
    // A regular file where a folder should be: no privilege gets around that,
    // so this holds when the tests run as root too.
    fs::create_directories(folder.parent_path());
    writeText(folder, "not a folder");

    auto store = open();
    store->setBool("userEnabled", true);
    store->setString("texturePresetID", "espresso");
    store->setData("schedule", bytes("{}"));
    EXPECT_EQ(store->object("userEnabled"), PreferenceValue(true));
    EXPECT_EQ(store->string("texturePresetID"), "espresso");
    // Three saves fail but one warning is logged, and it names the folder in the way.
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_THAT(log->lines()[0], HasSubstr(folder.string()));
    EXPECT_EQ(readText(folder), "not a folder");
}

// Runs the body in a child process without root's privileges, since root
// writes through any permission bits. The child reports what it saw as text.
std::string runUnprivileged(const std::function<std::string()>& body) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) < 0)
        return "pipe failed";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The child works on copies of the fixture's objects, so the parent sees neither its log
        // lines nor its failed checks; the text is all that gets back. It leaves through _exit,
        // which skips the destructors and the test runner's own exit.
        std::string report;
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. A child that is not root skips both calls.
        if (::getuid() == 0 && (::setgid(65534) < 0 || ::setuid(65534) < 0))
            report = "cannot drop privileges";
        else
            report = body();
        (void)!::write(pipeEnds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[4096];
    ssize_t count;
    // Reads until the child's end closes, which works only because the parent has closed its own
    // write end. Reading comes before waitpid, since a child blocked on a full pipe would never
    // exit.
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(count));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child crashed";
    return report;
}

TEST_F(PreferencesFolder, ReadOnlyFolderKeepsChangesInMemoryAndTheFileAsItWas) {
    fs::create_directories(folder);
    std::string const original = R"({"texturePresetID": "espresso", "userEnabled": false})";
    writeText(file, original);
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "config").c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    ::chmod(file.c_str(), 0644);

    // The outer folders are opened to 0755 because mkdtemp makes the root private, and the child
    // must be able to get through. Mode 0555 on the last folder lets it read the file but create
    // nothing beside it.
    auto report = runUnprivileged([&] {
        auto store = open();
        std::string seen = store->string("texturePresetID").value_or("none");
        store->setBool("userEnabled", true);
        store->setFloat("textureIntensity", 0.2f);
        seen += std::get<bool>(*store->object("userEnabled")) ? " on" : " off";
        return seen + " warnings=" + std::to_string(log->lines().size());
    });
    // The old text was read, the new value is seen in memory, and two failed saves gave one
    // warning.
    EXPECT_EQ(report, "espresso on warnings=1");
    EXPECT_EQ(readText(file), original);
}

TEST_F(PreferencesFolder, FileThatCannotBeReadIsNeverReplaced) {
    fs::create_directories(folder);
    std::string const original = R"({"texturePresetID": "espresso"})";
    writeText(file, original);
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "config").c_str(), 0755);
    ::chmod(folder.c_str(), 0777);
    ::chmod(file.c_str(), 0600);

    // Anyone may create and rename files in a 0777 folder, so permissions would not stop the file
    // from being replaced; the store itself has to hold back.
    auto report = runUnprivileged([&] {
        auto store = open();
        std::string seen = store->string("texturePresetID").value_or("none");
        store->setBool("userEnabled", true);
        seen += store->object("userEnabled") ? " kept" : " lost";
        return seen + " warnings=" + std::to_string(log->lines().size());
    });
    EXPECT_EQ(report, "none kept warnings=1");
    EXPECT_EQ(readText(file), original);
}

TEST_F(PreferencesFolder, KilledWritersLeaveAWholeFileHoldingAWrittenValue) {
    constexpr int rounds = 200;
    auto const seed = std::random_device{}();
    // Prints the seed with any failure, so the same delays can be used again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
    // The counter found after the round before. A later round must not find a smaller one.
    int64_t acknowledged = 0;

    for (int round = 0; round < rounds; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            FilePreferencesStore store(file, clock);
            int64_t counter = 0;
            // Missing in the first round. Later the child counts on from the file, so values keep
            // rising across rounds.
            if (auto stored = store.string("counter"))
                counter = std::stoll(*stored);
            while (true) {
                ++counter;
                // A few kilobytes, so the file cannot be written in one go,
                // and a second key that must agree with the first.
                store.setData("payload", Bytes(4096 + counter % 512, static_cast<uint8_t>(counter)));
                store.setString("counter", std::to_string(counter));
                // Sent only after both setters have returned, so a number in the pipe stands for a
                // finished save.
                if (::write(pipeEnds[1], &counter, sizeof counter) != sizeof counter)
                    ::_exit(1);
            }
        }
        ::close(pipeEnds[1]);
        // The first acknowledgement shows the child is writing; then it dies
        // at a random moment.
        int64_t last = 0;
        // Blocks until the first save is done, so the file exists by the time of the kill.
        ASSERT_EQ(::read(pipeEnds[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // An ordinary exit would mean the child gave up by itself before the signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        int64_t value;
        // Collects what the child had sent before it died. The read ends with 0, as no write end
        // is open any more, and a write this small goes into a pipe whole or not at all.
        while (::read(pipeEnds[0], &value, sizeof value) == sizeof value)
            last = value;
        ::close(pipeEnds[0]);

        // Parsed directly, not through a store, which would set a damaged file aside and carry on.
        auto document = PreferencesFile::parse(readText(file));
        ASSERT_TRUE(document) << "round " << round;
        auto const* counterText = std::get_if<std::string>(&document->values.at("counter"));
        ASSERT_NE(counterText, nullptr);
        int64_t const counter = std::stoll(*counterText);
        // Every acknowledged write is there; at most the one in flight
        // beyond it.
        EXPECT_GE(counter, last) << "round " << round;
        // The child may die between saving and reporting: if 57 was the last number sent, the file
        // holds 57 or 58.
        EXPECT_LE(counter, last + 1) << "round " << round;
        EXPECT_GE(counter, acknowledged) << "round " << round;
        // The payload is written just before its counter, so it is the
        // counter's own or the next one's, never anything else.
        auto const* payload = std::get_if<Bytes>(&document->values.at("payload"));
        ASSERT_NE(payload, nullptr);
        // Length and fill both follow from the number: 600 gives 4096 + 88 = 4184 bytes, each 600
        // mod 256 = 88. A mix of two saves matches neither candidate.
        auto const payloadFor = [](int64_t n) { return Bytes(4096 + n % 512, static_cast<uint8_t>(n)); };
        EXPECT_TRUE(*payload == payloadFor(counter) || *payload == payloadFor(counter + 1))
            << "round " << round;
        acknowledged = counter;
    }

    // Temporary files of interrupted saves are cleared at the next start.
    open();
    // Any leftover beside the settings file shows up here under its own name.
    for (auto const& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "preferences.json");
    // The children logged into their own copies of the sink, so this covers just the parent, where
    // the store opened above has to start without a warning.
    EXPECT_THAT(log->lines(), IsEmpty());
}

struct PathCase {
    const char* name;
    // Null stands for a variable that is not set, which is a different case from an empty one.
    const char* xdgConfigHome;
    const char* home;
    const char* expected; // null: from the password database
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PreferencesFilePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PreferencesFilePath, FollowsTheBaseDirectoryRules) {
    auto const& c = GetParam();
    // The two values are passed in, so the test need not change the environment of its own
    // process.
    auto path = userPreferencesFilePath(c.xdgConfigHome, c.home);
    ASSERT_TRUE(path);
    if (c.expected) {
        EXPECT_EQ(*path, c.expected);
    } else {
        // The expected path depends on who runs the test, so it is looked up here instead of
        // standing in the table.
        auto const* entry = ::getpwuid(::getuid());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*path, fs::path(entry->pw_dir) / ".config/leafshade/preferences.json");
    }
}

// A relative or empty XDG_CONFIG_HOME is passed over in favour of the home folder, and a relative
// home in favour of the password database. A relative path would otherwise depend on the folder
// the program was started in.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferencesFilePath,
    ::testing::Values(
        PathCase{"ConfigHome", "/srv/cfg", "/home/ann", "/srv/cfg/leafshade/preferences.json"},
        PathCase{"RelativeConfigHome", "cfg", "/home/ann", "/home/ann/.config/leafshade/preferences.json"},
        PathCase{"EmptyConfigHome", "", "/home/ann", "/home/ann/.config/leafshade/preferences.json"},
        PathCase{"NoConfigHome", nullptr, "/home/ann", "/home/ann/.config/leafshade/preferences.json"},
        PathCase{"RelativeHome", nullptr, "ann", nullptr}, PathCase{"NoHome", nullptr, nullptr, nullptr}),
    [](auto const& testCase) { return std::string(testCase.param.name); });

} // namespace

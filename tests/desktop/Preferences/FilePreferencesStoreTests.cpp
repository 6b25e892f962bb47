/*
 * Checks the preferences store from outside: tests set values through one store, let it save, then
 * read the JSON file directly or through a second store, which plays the part of a restart. A
 * fixture gives each test its own temporary directory, a clock that stands still and a log sink,
 * so the names of damaged copies and the number of warnings can be checked exactly. Saving happens
 * behind the setters, on flush() or when the store is destroyed, so tests must reach one of those
 * before they look at the file. Other tests count file replacements through inotify, and use child
 * processes to lose privileges or to be killed in the middle of a write. The last part checks how
 * the file's path follows from the environment.
 */
#include "Preferences/FilePreferencesStore.h"
#include "State/AppState.h"
#include "Support/AppLog.h"
#include "support/ChildProcess.h"

#include <cmath>
#include <csignal>
#include <cstring>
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
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace leafshade;
using leafshade::testing::waitForChild;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

// Keeps the text of the messages and drops their level, so an empty list means that nothing at all
// was logged, not just no errors. The lock is needed because the store also saves on its own while
// the test's thread sleeps, and may log from there.
class RecordingLogSink : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        m_lines.emplace_back(message);
    }
    // Returns a copy made under the lock, so a matcher can go through it while another message
    // arrives.
    std::vector<std::string> lines() {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Gives the same instant however often it is asked. With damageFound the name of a damaged copy is
// known beforehand, and two copies are sure to compete for the same name.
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

// A file that cannot be opened reads as empty text, which lets a test poll for a file that does
// not exist yet.
std::string readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Overwrites the file in place, as a plain editor might, instead of renaming a new one onto it.
// ReplacementCounter therefore does not count these writes.
void writeText(const fs::path& file, std::string_view text) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Keeps the permission bits together with setuid, setgid and sticky, so an unexpected special bit
// fails the comparison too. If stat fails, the test is marked as failed and the zeroed struct
// yields 0.
mode_t modeOf(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Only root exists when a test begins; folder and file are just paths. A test that writes the file
// itself, or watches its folder, must create the folder first, and the others leave that to the
// store.
struct PreferencesFolder : ::testing::Test {
    fs::path root;
    fs::path folder;
    fs::path file;
    FixedClock clock{damageFound};
    std::shared_ptr<RecordingLogSink> log = std::make_shared<RecordingLogSink>();

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "leafshade-prefs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // mkdtemp replaces the X's inside pattern, so the path can be taken from it only after the
        // call.
        root = pattern;
        folder = root / "config" / "leafshade";
        file = folder / "preferences.json";
        AppLog::setSink(log);
    }
    void TearDown() override {
        AppLog::setSink(nullptr);
        std::error_code ignored;
        // A test may leave a folder without write permission, and remove_all could not empty it
        // then. The iterator yields a folder before it descends into it, so each one is opened up
        // in time. Errors are ignored because a failed cleanup says nothing about the store.
        fs::permissions(root, fs::perms::owner_all, ignored);
        for (auto const& entry : fs::recursive_directory_iterator(root, ignored)) {
            if (entry.is_directory(ignored))
                fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        }
        fs::remove_all(root, ignored);
    }

    // Each call is a new start of the program on the same file. When the result is not kept, as in
    // open()->setBool(...), the store dies at the end of the statement and its destructor saves
    // the change.
    std::unique_ptr<FilePreferencesStore> open() {
        return std::make_unique<FilePreferencesStore>(file, clock);
    }
};

// NaN equals NaN here: the question is whether the value survived.
bool sameValue(const PreferenceValue& left, const PreferenceValue& right) {
    // If only the right side is NaN, the first test does not apply, and the comparison below is
    // false anyway because NaN equals nothing.
    auto const* l = std::get_if<double>(&left);
    auto const* r = std::get_if<double>(&right);
    if (l && r && std::isnan(*l))
        return std::isnan(*r);
    // -0.0 == 0.0 is true, so the sign is compared separately; otherwise a lost minus sign would
    // go unnoticed.
    if (l && r)
        return *l == *r && std::signbit(*l) == std::signbit(*r);
    return left == right;
}

TEST_F(PreferencesFolder, EveryKindOfValueSurvivesARestart) {
    // Holds all 256 byte values and so cannot be valid UTF-8, which forces the base64 form in the
    // file.
    Bytes everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.push_back(static_cast<uint8_t>(i));
    // setFloat takes a float, so the numbers here must be exact as floats: 0.3f widened to double
    // is not 0.3, and the plain double would not come back equal. A check below picks "text" by
    // its index 9, so entries added before it shift that index.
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
        // Nothing calls flush() here. The end of this scope destroys the store, and that alone
        // must put the values into the file before the second store opens.
        auto store = open();
        for (auto const& [key, value] : written) {
            // Picks the setter by the kind the variant holds. An integer has no branch, so an
            // integer added to the table would not be stored and the read below would fail.
            std::visit(
                [&](auto const& v) {
                    using T = std::decay_t<decltype(v)>;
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
        // Compares the kind before the value: 1.0 must come back as a floating-point number and
        // not as the integer 1.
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
    // The parser calls a number floating-point only if it is spelled with a fraction or an
    // exponent, so 1 must have been written in a form such as 1.0.
    EXPECT_TRUE(json["whole"].is_number_float());
    EXPECT_EQ(json["text"], std::get<std::string>(written[9].second));
    // Bytes that are valid UTF-8 stay readable inside a "utf8" object. The wrapper is what tells
    // them from a plain string, and lets string("document") above find nothing.
    EXPECT_EQ(json["document"], nlohmann::json({{"utf8", R"({"isEnabled":true,"intervals":[]})"}}));
    EXPECT_TRUE(json["binary"].contains("base64"));
}

TEST_F(PreferencesFolder, ValuesItDoesNotUnderstandAreKeptAsTheyWere) {
    fs::create_directories(folder);
    // The long integers lie just outside what int64 holds: 18446744073709551615 is the largest
    // unsigned 64-bit number, and -9223372036854775809 is one below the smallest signed one.
    // "userEnabled" has the wrong kind on purpose, to be overwritten below.
    writeText(file, R"({
        "count": 12,
        "beyondInt64": 18446744073709551615,
        "beyond64Bits": 123456789012345678901234567890,
        "belowInt64": -9223372036854775809,
        "nothing": null,
        "list": [1, "two", {"three": 3}, 100000000000000000000000000001],
        "newerKind": {"decimal": "1.50"},
        "badBase64": {"base64": "###"},
        "userEnabled": "yes"
    })");
    auto store = open();
    EXPECT_EQ(store->object("count"), PreferenceValue(int64_t{12}));
    // A value that cannot be represented reads as absent, yet its member must still be in the file
    // after the next save.
    for (auto key :
         {"beyondInt64", "beyond64Bits", "belowInt64", "nothing", "list", "newerKind", "badBase64"})
        EXPECT_EQ(store->object(key), std::nullopt) << key;

    // This is the only change, so it is the only member that may differ afterwards: the text "yes"
    // becomes true.
    store->setBool("userEnabled", true);
    store->flush();
    auto const written = readText(file);
    auto json = nlohmann::json::parse(written);
    EXPECT_EQ(json, nlohmann::json::parse(R"({
        "count": 12,
        "beyondInt64": 18446744073709551615,
        "beyond64Bits": 123456789012345678901234567890,
        "belowInt64": -9223372036854775809,
        "nothing": null,
        "list": [1, "two", {"three": 3}, 100000000000000000000000000001],
        "newerKind": {"decimal": "1.50"},
        "badBase64": {"base64": "###"},
        "userEnabled": true
    })"));
    // A JSON reader takes the long integers for floating-point numbers, so
    // only their spelling shows that they survived.
    for (auto spelled : {"18446744073709551615", "123456789012345678901234567890", "-9223372036854775809",
                         "100000000000000000000000000001"})
        EXPECT_THAT(written, HasSubstr(spelled));
    EXPECT_THAT(log->lines(), IsEmpty());
}

TEST_F(PreferencesFolder, CreatesPrivateFoldersAndFile) {
    // The store is a temporary, so the file has been written by the time the next line runs. Both
    // missing folder levels must be private, not only the innermost one.
    open()->setBool("userEnabled", true);
    EXPECT_EQ(modeOf(root / "config"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(PreferencesFolder, SettingsOfTheApplicationSurviveARestart) {
    {
        // The state is declared after the store it uses and so is destroyed first; the store then
        // saves what is pending.
        auto store = open();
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
    // Compared for exact equality, so the file must hold enough digits to give back the same
    // float.
    EXPECT_EQ(state.configuration()->intensity, 0.123456789f);
    EXPECT_THAT(
        *state.excludedApplications(),
        ElementsAre(ExcludedApplication{"org.example.game", "Game", std::string("file:///opt/game")}));
    EXPECT_EQ(*state.hotKeyBinding(), HotKeyBinding::commandShiftP);
    ASSERT_EQ(state.scheduleConfiguration()->intervals.size(), 1u);
    EXPECT_TRUE(state.scheduleConfiguration()->isEnabled);
    EXPECT_EQ(state.scheduleConfiguration()->intervals[0].startMinutes, 1320);
}

// Two Leafshades of one user (one per display) share the file; each writes
// only what it changed, so neither undoes the other's acknowledged change.
TEST_F(PreferencesFolder, TwoWritersKeepEachOthersChangesKeyByKey) {
    {
        // Puts userEnabled = true and intensity 0.3 into the file before the two stores open, so
        // each starts from values that the other will later change.
        auto seed = open();
        AppState seeded(*seed);
        seeded.toggleOverlay();
        seeded.setIntensity(0.3f);
    }
    // Both open before either one writes. From here on each holds values that grow stale as the
    // other saves.
    auto first = open();
    auto second = open();
    AppState firstState(*first);
    AppState secondState(*second);

    firstState.setIntensity(0.1f);
    first->flush();
    // The second store still knows intensity as 0.3. Had it written its whole document, the 0.1
    // saved just before would be lost, and the check for 0.1 below would fail.
    secondState.selectPreset(TexturePreset::allCases().back());
    second->flush();
    // A hand edit meanwhile: a key neither knows.
    auto edited = nlohmann::json::parse(readText(file));
    edited["handWritten"] = nlohmann::json::array({1, 2});
    // Goes around both stores, so they can learn of the new member only by reading the file again
    // when they save.
    writeText(file, edited.dump());
    // Both change the same key: the last write holds.
    firstState.toggleOverlay();
    first->flush();
    secondState.setScheduleEnabled(true);
    // Here the second store's userEnabled is a stale true, while the first has just saved false.
    // Only the schedule may be written, so false has to survive.
    second->flush();

    auto reopened = open();
    AppState state(*reopened);
    EXPECT_EQ(state.configuration()->intensity, 0.1f);
    EXPECT_EQ(state.selectedPreset()->id, TexturePreset::allCases().back().id);
    EXPECT_FALSE(*state.userEnabled());
    EXPECT_TRUE(state.scheduleConfiguration()->isEnabled);
    EXPECT_EQ(nlohmann::json::parse(readText(file))["handWritten"], nlohmann::json::array({1, 2}));
    EXPECT_THAT(log->lines(), IsEmpty());
}

// A file damaged while Leafshade ran (a hand edit gone wrong) is kept aside,
// as one damaged at the start is, and written anew from the whole document.
TEST_F(PreferencesFolder, AFileDamagedWhileRunningIsKeptAsideAndWrittenWhole) {
    auto store = open();
    store->setBool("userEnabled", true);
    store->flush();
    writeText(file, "{ not json");
    // Only this key is pending. The damaged file can no longer supply userEnabled, so the store
    // has to write that from memory as well.
    store->setString("texturePresetID", "espresso");
    store->flush();
    auto reopened = open();
    EXPECT_EQ(reopened->object("userEnabled"), PreferenceValue(true));
    EXPECT_EQ(reopened->object("texturePresetID"), PreferenceValue(std::string("espresso")));
    std::vector<std::string> kept;
    for (auto const& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("preferences.json.damaged-"))
            kept.push_back(readText(entry.path()));
    }
    // Exactly one copy, byte for byte: the damaged text must be moved aside before the new file
    // takes its place.
    EXPECT_THAT(kept, ElementsAre("{ not json"));
    EXPECT_THAT(log->lines(), ElementsAre(HasSubstr("was damaged while Leafshade ran")));
}

// Counts the times the file was replaced, as the folder saw it: each write of
// the store ends in a rename onto the file.
class ReplacementCounter {
public:
    explicit ReplacementCounter(const fs::path& file)
        : m_name(file.filename().string())
        , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(m_fd, 0);
        // The watch sits on the folder, because a rename replaces the file itself. The folder must
        // therefore exist before the counter is made, and only replacements after this point are
        // seen.
        EXPECT_GE(::inotify_add_watch(m_fd, file.parent_path().c_str(), IN_MOVED_TO), 0);
    }
    ~ReplacementCounter() { ::close(m_fd); }

    // Empties the queue and returns the total since construction, not since the last call: one
    // flush followed by one destructor write gives 1 and then 2.
    int count() {
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        // The descriptor is non-blocking, so read fails once no event is left, and that ends the
        // loop instead of waiting.
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                auto const* event = reinterpret_cast<const inotify_event*>(at);
                // Temporary files and damaged copies can show up in the same folder, so only a
                // move onto the watched name counts. An event without a name has len 0, and its
                // name must not be read.
                if (event->len > 0 && m_name == event->name)
                    ++m_count;
                // Events vary in length: a fixed header, then len bytes of padded name. Stepping
                // by the header alone would land inside the name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    std::string m_name;
    int m_fd;
    int m_count{0};
};

// Reads the file without going through a store's memory. A missing or unreadable document and a
// missing key both give nullopt, so a caller can poll until the value turns up.
std::optional<PreferenceValue> storedValue(const fs::path& file, std::string_view key) {
    auto document = PreferencesFile::parse(readText(file));
    if (!document)
        return std::nullopt;
    auto it = document->values.find(key);
    return it == document->values.end() ? std::nullopt : std::optional(it->second);
}

TEST_F(PreferencesFolder, ChangesAreReadAtOnceAndWrittenBehindAtMostOncePerDelay) {
    using namespace std::chrono;
    // Has to come before the counter, which watches this folder.
    fs::create_directories(folder);
    ReplacementCounter replacements(file);
    auto const delay = milliseconds(200);
    FilePreferencesStore store(file, clock, delay);

    // A slider dragged for about a second, a step each millisecond.
    auto const start = steady_clock::now();
    double last = 0;
    for (int step = 1; step <= 1000; ++step) {
        // Rounded to float first, because that is what the store receives; 0.001 as a plain double
        // would not compare equal.
        last = static_cast<double>(static_cast<float>(step) / 1000.0f);
        store.setFloat("textureIntensity", static_cast<float>(last));
        ASSERT_EQ(store.object("textureIntensity"), PreferenceValue(last));
        std::this_thread::sleep_for(microseconds(1000));
    }
    // Nobody flushes: the file follows by itself.
    while (storedValue(file, "textureIntensity") != PreferenceValue(last)) {
        ASSERT_LT(steady_clock::now() - start, seconds(60)) << "the last value never reached the file";
        std::this_thread::sleep_for(milliseconds(10));
    }
    auto const elapsed = steady_clock::now() - start;
    int const written = replacements.count();
    EXPECT_GE(written, 1);
    // Dividing the durations gives whole delays: after 1300 ms at 200 ms each the limit is 1 + 6 =
    // 7 writes, against 1000 changes. Using the measured time keeps the limit right on a slow
    // machine.
    EXPECT_LE(written, 1 + elapsed / delay)
        << "over " << duration_cast<milliseconds>(elapsed).count() << " ms";

    // Values the store already holds write nothing, not even when flushed.
    store.setFloat("textureIntensity", static_cast<float>(last));
    store.flush();
    // A write behind would come within one delay; nothing tells that none is
    // coming, so the wait has a fixed length.
    std::this_thread::sleep_for(2 * delay);
    // The count is a running total, so an unchanged number means that neither the repeated value
    // nor the flush replaced the file.
    EXPECT_EQ(replacements.count(), written);
    EXPECT_THAT(log->lines(), IsEmpty());
}

TEST_F(PreferencesFolder, FlushAndDestructionWritePendingChangesAtOnce) {
    fs::create_directories(folder);
    ReplacementCounter replacements(file);
    // Longer than any test may run: only flush() and the destructor write.
    auto store = std::make_unique<FilePreferencesStore>(file, clock, std::chrono::hours(1));
    store->setBool("userEnabled", true);
    store->setString("texturePresetID", "espresso");
    // With a delay of an hour, the setters alone must not have touched the disk.
    EXPECT_FALSE(fs::exists(file));
    store->flush();
    EXPECT_EQ(storedValue(file, "userEnabled"), PreferenceValue(true));
    EXPECT_EQ(storedValue(file, "texturePresetID"), PreferenceValue(std::string("espresso")));
    store->flush();
    // Two changes share one replacement, and the second flush, with nothing pending, adds none.
    EXPECT_EQ(replacements.count(), 1);

    store->setFloat("textureIntensity", 0.25f);
    // Destroys the store long before its delay is over, so the pending change can reach the file
    // only through the destructor.
    store.reset();
    EXPECT_EQ(storedValue(file, "textureIntensity"), PreferenceValue(0.25));
    EXPECT_EQ(replacements.count(), 2);

    // A store that changed nothing writes nothing when it goes.
    open()->setBool("userEnabled", true);
    EXPECT_EQ(replacements.count(), 2);
}

// A member this program does not know, of about the given size: a list of
// short texts, which a pretty-printing writer would spread over a line each.
std::string listOfTexts(size_t size) {
    // Each entry takes 51 characters: 48 x's, two quotes and a comma. The last comma becomes the
    // closing bracket, so the result exceeds size by at most 50. A size below 2 would add no entry
    // and overwrite the opening bracket.
    std::string text = "[";
    while (text.size() < size)
        text += "\"" + std::string(48, 'x') + "\",";
    text.back() = ']';
    return text;
}

TEST_F(PreferencesFolder, WhatIsWrittenIsAlwaysReadBack) {
    fs::create_directories(folder);
    // Nearly as large as a file that is read at all.
    writeText(file, R"({"fromElsewhere":)" + listOfTexts(PreferencesFile::maximumSize - 1024 * 1024) + "}");
    auto const original = nlohmann::json::parse(readText(file));
    {
        auto store = open();
        store->setBool("userEnabled", true);
    }
    // About 1 MiB was left free. At the 16 MiB named in the warning below, the list has some
    // 308,000 entries, so a line break and four spaces for each would add about 1.5 MB and cross
    // the limit. Unknown lists must be written compactly.
    EXPECT_LE(fs::file_size(file), PreferencesFile::maximumSize);
    {
        auto store = open();
        EXPECT_EQ(store->object("userEnabled"), PreferenceValue(true));
        // The store took the big file for a sound one and plans no copy of it; otherwise the next
        // save would put it aside.
        EXPECT_EQ(store->pendingDamagedCopy(), std::nullopt);
        EXPECT_EQ(nlohmann::json::parse(readText(file))["fromElsewhere"], original["fromElsewhere"]);
        EXPECT_THAT(log->lines(), IsEmpty());

        // A change that would take the file past that size is kept in
        // memory and the file stays as it was.
        auto const before = readText(file);
        // 2 MiB is more than the roughly 1 MiB of room that is left.
        store->setData("tooMuch", Bytes(2 * 1024 * 1024, 'x'));
        store->flush();
        store->setBool("userEnabled", false);
        store->flush();
        // The second change is small, but it is pending together with the oversized one, so it
        // does not reach the file either. Both failed saves share a single warning.
        EXPECT_EQ(readText(file), before);
        EXPECT_EQ(store->data("tooMuch")->size(), 2u * 1024 * 1024);
        EXPECT_EQ(store->object("userEnabled"), PreferenceValue(false));
        ASSERT_EQ(log->lines().size(), 1u);
        EXPECT_THAT(log->lines()[0], HasSubstr("16 MiB"));

        // Once it fits again, it is written again.
        store->setData("tooMuch", bytes("small"));
    }
    // The end of the scope saved both the smaller value and the userEnabled that had been held
    // back, without a further warning.
    auto store = open();
    EXPECT_EQ(store->data("tooMuch"), bytes("small"));
    EXPECT_EQ(store->object("userEnabled"), PreferenceValue(false));
    EXPECT_EQ(log->lines().size(), 1u);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct LinkCase {
    const char* name;
    bool targetExists;
    bool relative;
};

class LinkedFile : public PreferencesFolder, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedFile, IsUpdatedWhereItLivesAndTheLinkStays) {
    auto const& c = GetParam();
    auto const elsewhere = root / "dotfiles" / "leafshade.json";
    fs::create_directories(elsewhere.parent_path());
    fs::create_directories(folder);
    if (c.targetExists)
        writeText(elsewhere, R"({"texturePresetID": "espresso"})");
    // A relative target is resolved from the folder that holds the link: two steps up from
    // config/leafshade is root, where dotfiles lies. The link can be made before its target
    // exists, which gives the two "nothing yet" cases.
    fs::create_symlink(c.relative ? fs::path("../../dotfiles/leafshade.json") : elsewhere, file);

    {
        auto store = open();
        EXPECT_EQ(store->string("texturePresetID"),
                  c.targetExists ? std::optional<std::string>("espresso") : std::nullopt);
        store->setBool("userEnabled", true);
    }
    // A rename onto the link itself would put a regular file in its place and leave the file in
    // dotfiles without the change.
    EXPECT_TRUE(fs::is_symlink(file));
    auto json = nlohmann::json::parse(readText(elsewhere));
    EXPECT_EQ(json["userEnabled"], true);
    EXPECT_EQ(json.contains("texturePresetID"), c.targetExists);
    EXPECT_THAT(log->lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, LinkedFile,
                         ::testing::Values(LinkCase{"ToAFile", true, false},
                                           LinkCase{"RelativeToAFile", true, true},
                                           LinkCase{"ToNothingYet", false, false},
                                           LinkCase{"RelativeToNothingYet", false, true}),
                         [](auto const& testCase) { return std::string(testCase.param.name); });

class DamagedFile : public PreferencesFolder, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedFile, ReadsAsEmptyWarnsOnceAndIsKeptAsideBeforeTheFirstWrite) {
    fs::create_directories(folder);
    writeText(file, GetParam());
    // The time in the name is the fixture's fixed clock, 2026-03-04 05:06:07 UTC.
    auto const aside = fs::path(file.string() + ".damaged-20260304T050607Z");

    auto store = open();
    EXPECT_EQ(store->object("userEnabled"), std::nullopt);
    // Opening alone gives the warning, and it already names the place where the damaged file will
    // go, although nothing has been moved yet.
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_THAT(log->lines()[0], HasSubstr(file.string()));
    EXPECT_THAT(log->lines()[0], HasSubstr(aside.string()));
    // Nothing happens to it until a setting is saved.
    EXPECT_EQ(readText(file), GetParam());
    EXPECT_FALSE(fs::exists(aside));

    store->setBool("userEnabled", true);
    store->setFloat("textureIntensity", 0.25f);
    store->flush();
    EXPECT_EQ(readText(aside), GetParam());
    // Moving the file aside adds no second message to the one given at the start.
    EXPECT_EQ(log->lines().size(), 1u);

    auto reopened = open();
    EXPECT_EQ(reopened->object("userEnabled"), PreferenceValue(true));
    EXPECT_EQ(reopened->object("textureIntensity"), PreferenceValue(0.25));
    EXPECT_EQ(log->lines().size(), 1u);
}

// A truncated object, an empty file, valid JSON that is not an object, binary data, and 100,000
// opening brackets, which could exhaust the stack of a parser that recurses. The binary text is
// given its length of 10 because it would otherwise end at its first NUL.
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
    // Both copies belong to the same second, so the name is already taken and the new one gets a
    // number.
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
    store->flush();
    EXPECT_EQ(store->object("userEnabled"), PreferenceValue(true));
    EXPECT_EQ(store->string("texturePresetID"), "espresso");
    // The log and the status both say why, with the system's own reason.
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_THAT(log->lines()[0], HasSubstr(folder.string()));
    EXPECT_THAT(log->lines()[0], HasSubstr(std::strerror(ENOTDIR)));
    // The whole text is compared, so a change to the wording of the status must be made here as
    // well.
    EXPECT_EQ(store->unsavedReason(), "cannot write " + file.string() + ": " + std::strerror(ENOTDIR));
    EXPECT_EQ(readText(folder), "not a folder");
}

// Runs the body in a child process without root's privileges, since root
// writes through any permission bits. The child reports what it saw as text.
std::string runUnprivileged(const std::function<std::string()>& body) {
    // The child works on a copy of the test's memory: its log lines and failed expectations do not
    // reach the parent. The body must therefore put all it wants checked into the text it returns.
    int pipeEnds[2];
    if (::pipe(pipeEnds) < 0)
        return "pipe failed";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string report;
        // The group goes first, since a process that has given up root may no longer change it. A
        // test run that is not root keeps its own user.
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
    // Reads to the end before waiting for the child, which could otherwise block on a full pipe
    // while the parent waits for it. The end comes only once every write end is closed, the
    // parent's own included.
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(count));
    ::close(pipeEnds[0]);
    int status = 0;
    waitForChild(child, &status);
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

    // mkdtemp makes root private to its owner, so the outer folders were opened for an
    // unprivileged child to reach the file. The file is readable, but mode 0555 on its folder
    // forbids creating or renaming anything there.
    auto report = runUnprivileged([&] {
        auto store = open();
        std::string seen = store->string("texturePresetID").value_or("none");
        store->setBool("userEnabled", true);
        store->setFloat("textureIntensity", 0.2f);
        store->flush();
        seen += std::get<bool>(*store->object("userEnabled")) ? " on" : " off";
        return seen + " warnings=" + std::to_string(log->lines().size());
    });
    // The old preset was read, the new setting holds in memory, and the failed save warned once.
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

    // Mode 0777 on the folder would let the child rename a new file over this one; what it lacks
    // is the right to read it. Replacing it would silently drop the settings it could not see.
    auto report = runUnprivileged([&] {
        auto store = open();
        std::string seen = store->string("texturePresetID").value_or("none");
        store->setBool("userEnabled", true);
        store->flush();
        seen += store->object("userEnabled") ? " kept" : " lost";
        return seen + " warnings=" + std::to_string(log->lines().size());
    });
    // "none" shows that the preset could not be read, "kept" that the new setting still holds in
    // memory.
    EXPECT_EQ(report, "none kept warnings=1");
    EXPECT_EQ(readText(file), original);
}

TEST_F(PreferencesFolder, KilledWritersLeaveAWholeFileHoldingAWrittenValue) {
    constexpr int rounds = 200;
    // Only flushed values are acknowledged; the ones between may or may not
    // have reached the file.
    constexpr int64_t flushEvery = 4;
    auto const seed = std::random_device{}();
    // Puts the seed into each failure message, so the same series of delays can be set up again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
    int64_t acknowledged = 0;

    for (int round = 0; round < rounds; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            // A short delay, so the store also writes on its own between the
            // flushes.
            FilePreferencesStore store(file, clock, std::chrono::milliseconds(1));
            // Goes on from the value the killed writer before it left in the file, so the counter
            // grows over all rounds and a lost save shows up as a step back.
            int64_t counter = 0;
            if (auto stored = store.string("counter"))
                counter = std::stoll(*stored);
            while (true) {
                ++counter;
                // A few kilobytes, so the file cannot be written in one go,
                // and a second key that must agree with the first.
                store.setData("payload", Bytes(4096 + counter % 512, static_cast<uint8_t>(counter)));
                // Set after its payload: a save that falls between the two calls stores payload n
                // + 1 with counter n, the one mismatch the check below allows.
                store.setString("counter", std::to_string(counter));
                if (counter % flushEvery != 0)
                    continue;
                store.flush();
                // Sent only after flush() has returned, so each number the parent receives stands
                // for a value that must be in the file.
                if (::write(pipeEnds[1], &counter, sizeof counter) != sizeof counter)
                    ::_exit(1);
            }
        }
        ::close(pipeEnds[1]);
        // The first acknowledgement shows the child is writing; then it dies
        // at a random moment.
        int64_t last = 0;
        ASSERT_EQ(::read(pipeEnds[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        waitForChild(child, &status);
        // Shows that the signal ended the child. Had it left by itself, for instance after a
        // failed write to the pipe, the round would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        int64_t value;
        // Collects the acknowledgements sent between the first one and the kill. The loop ends
        // because the child is dead and the parent has closed its own write end.
        while (::read(pipeEnds[0], &value, sizeof value) == sizeof value)
            last = value;
        ::close(pipeEnds[0]);

        auto document = PreferencesFile::parse(readText(file));
        ASSERT_TRUE(document) << "round " << round;
        auto const* counterText = std::get_if<std::string>(&document->values.at("counter"));
        ASSERT_NE(counterText, nullptr);
        int64_t const counter = std::stoll(*counterText);
        // Every flushed value is there; beyond it, at most what was set
        // before the next flush.
        EXPECT_GE(counter, last) << "round " << round;
        // If 8 was the last number received, the child may have flushed 12 and died before
        // reporting it, so 8 + 4 is the most that can be found.
        EXPECT_LE(counter, last + flushEvery) << "round " << round;
        EXPECT_GE(counter, acknowledged) << "round " << round;
        // The payload is written just before its counter, so it is the
        // counter's own or the next one's, never anything else.
        auto const* payload = std::get_if<Bytes>(&document->values.at("payload"));
        ASSERT_NE(payload, nullptr);
        // Must match the child's formula. For 5000 that is 4096 + 392 = 4488 bytes, each of value
        // 136, so a payload from another step differs in length or content.
        auto const payloadFor = [](int64_t n) { return Bytes(4096 + n % 512, static_cast<uint8_t>(n)); };
        EXPECT_TRUE(*payload == payloadFor(counter) || *payload == payloadFor(counter + 1))
            << "round " << round;
        acknowledged = counter;
    }

    // Temporary files of interrupted saves are cleared at the next start.
    open();
    // Any other name here is a leftover: a temporary file that was not cleared, or a damaged copy,
    // which would mean that a whole file was taken for a broken one.
    for (auto const& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "preferences.json");
    EXPECT_THAT(log->lines(), IsEmpty());
}

struct PathCase {
    const char* name;
    const char* xdgConfigHome;
    const char* home;
    const char* expected; // null: from the password database
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the
// struct's raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PreferencesFilePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PreferencesFilePath, FollowsTheBaseDirectoryRules) {
    auto const& c = GetParam();
    // A null argument stands for a variable that is not set, which is not the same case as an
    // empty one.
    auto path = userPreferencesFilePath(c.xdgConfigHome, c.home);
    ASSERT_TRUE(path);
    if (c.expected) {
        EXPECT_EQ(*path, c.expected);
    } else {
        // The same lookup gives the expected path, so the test holds for whichever user runs it.
        auto const* entry = ::getpwuid(::getuid());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*path, fs::path(entry->pw_dir) / ".config/leafshade/preferences.json");
    }
}

// An absolute config home wins over the home folder; a relative or empty one counts as not set. In
// the same way a relative home is passed over, and the password database decides.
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

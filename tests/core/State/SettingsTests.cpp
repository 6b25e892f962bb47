/*
 * Loads AppState from a recording store that holds good, damaged or missing values and compares
 * the result with what is expected. The parameterized suite starts from one good set of six keys,
 * damages a single key and makes the matching change to the expected value, so a fallback that
 * spreads to another setting shows up. The other tests also go the opposite way: they change
 * settings through one AppState, then look at the stored text or load a second AppState from the
 * same store. The log sink is set through a static call, so the suite installs it before each case
 * and removes it afterwards.
 */
#include "State/AppState.h"
#include "State/SettingsCodec.h"
#include "Support/AppLog.h"
#include "support/RecordingPreferencesStore.h"

#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

using namespace leafshade;
using leafshade::testing::RecordingPreferencesStore;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Takes the characters one for one, without a terminating zero, so a document has exactly the
// length of its text.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

// The id has to be one of those in allCases(), because the search result is dereferenced without a
// test for the end. The caller gets a reference into that list, not a copy.
const TexturePreset& preset(std::string_view id) {
    return *std::ranges::find_if(TexturePreset::allCases(), [&](auto const& p) { return p.id == id; });
}

// Kept in upper case, the form in which ids are written back: the schedule test compares the
// stored text with this constant directly.
constexpr std::string_view storedIntervalId = "0F3C2A9E-5B1D-4C7A-8E2F-1A2B3C4D5E6F";

// Everything one reads back from the six keys.
struct Loaded {
    bool userEnabled;
    std::string presetId;
    float intensity;
    std::vector<ExcludedApplication> exclusions;
    HotKeyBinding binding;
    ScheduleConfiguration schedule;

    // Compares intensity exactly, with no tolerance, so an expected value has to be the very float
    // that loading produces.
    bool operator==(const Loaded&) const = default;

    // Copies the values out of the state, so the result may outlive it. The tests rely on this
    // when they pass a temporary AppState.
    static Loaded from(const AppState& state) {
        return {*state.userEnabled(),          state.selectedPreset()->id, state.configuration()->intensity,
                *state.excludedApplications(), *state.hotKeyBinding(),     *state.scheduleConfiguration()};
    }
};

// googletest finds this by argument lookup and uses it in failure messages. The two lists appear
// only as counts, so a difference inside an entry does not show in the printed text.
void PrintTo(const Loaded& l, std::ostream* os) {
    *os << "{userEnabled " << l.userEnabled << ", preset " << l.presetId << ", intensity " << l.intensity
        << ", " << l.exclusions.size() << " exclusions, binding " << storedValue(l.binding) << ", schedule "
        << l.schedule.isEnabled << "/" << l.schedule.intervals.size() << "}";
}

// A store in which every key holds a usable value that differs from its
// fallback, so a case that damages one key shows whether only that one fell
// back.
std::map<std::string, PreferenceValue, std::less<>> fullyStored() {
    // Widening 0.3f to double is exact, so narrowing it on load gives the same float that
    // fullyLoaded() expects. A plain 0.3 would put a different double in the store.
    return {
        {"userEnabled", true},
        {"texturePresetID", std::string("espresso")},
        {"textureIntensity", static_cast<double>(0.3f)},
        {"excludedApplications",
         bytes(
             R"([{"bundleIdentifier":"org.example.game","displayName":"Game","bundleURL":"file:///opt/game"}])")},
        {"hotKeyBinding", std::string("command-shift-p")},
        {"schedule", bytes(std::string(R"({"isEnabled":true,"intervals":[{"id":")") +
                           std::string(storedIntervalId) + R"(","startMinutes":60,"endMinutes":120}]})")},
    };
}

// What fullyStored() has to load as. The two must change together, since every row of the suite
// starts from this value.
Loaded fullyLoaded() {
    return {true,
            "espresso",
            0.3f,
            {{"org.example.game", "Game", std::string("file:///opt/game")}},
            HotKeyBinding::commandShiftP,
            {true, {{*Uuid::parse(storedIntervalId), 60, 120}}}};
}

// One row of the suite: which key to damage, what to put there and how the expected result
// changes.
struct FallbackCase {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::string_view key;
    std::optional<PreferenceValue> stored; // none: the key is absent
    // Edits the expected value in place. A row should touch only the field that belongs to its
    // key; changing a second one would hide a fallback that spreads.
    std::function<void(Loaded&)> fallback;
};

// Without this, googletest would print the row as a dump of its raw bytes.
void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

// Keeps the message alone and drops the level and the two names before it. The text is copied
// because a string_view does not own its characters, and the lock lets several threads log at
// once.
class RecordingLogSink : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view message) override {
        std::scoped_lock lock(mutex);
        lines.emplace_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

class EachKeyFallsBackAlone : public ::testing::TestWithParam<FallbackCase> {
protected:
    // googletest builds a new fixture for each row, so the line count checked at the end starts
    // from zero every time.
    std::shared_ptr<RecordingLogSink> log = std::make_shared<RecordingLogSink>();
    void SetUp() override { AppLog::setSink(log); }
    // Takes the sink away again, so that tests running later do not log into this case's record.
    void TearDown() override { AppLog::setSink(nullptr); }
};

TEST_P(EachKeyFallsBackAlone, OthersKeepTheirStoredValues) {
    auto const& c = GetParam();
    RecordingPreferencesStore store(fullyStored());
    // The damage has to be in place before the AppState is built, as the test is about what
    // loading makes of it. A row without a value removes the key, which tests absence and not an
    // empty value.
    if (c.stored)
        store.set(c.key, *c.stored);
    else
        store.remove(c.key);

    AppState state(store);

    auto expected = fullyLoaded();
    // The row changes its one field in a complete good result. Comparing the whole value then also
    // proves that the other five settings kept what was stored.
    c.fallback(expected);
    EXPECT_EQ(Loaded::from(state), expected);
    // Loading never repairs: the damaged value stays as it was.
    EXPECT_THAT(store.writes, IsEmpty());
    // A list or a schedule the user built is worth a line when it is lost.
    bool const documentLost = c.stored && std::holds_alternative<Bytes>(*c.stored) &&
                              (c.key == "schedule" || c.key == "excludedApplications");
    // So is a chord of the user's own that cannot be read back.
    bool const chordLost = c.key == "hotKeyBinding" && c.stored == PreferenceValue(std::string("custom"));
    // Exactly one line for a lost document or chord, and none for the other rows. A list stored as
    // text instead of bytes, as in exclusionsAsText, falls back silently. The check is an ASSERT
    // because the lines below index the first entry.
    ASSERT_EQ(log->lines.size(), documentLost || chordLost ? 1u : 0u);
    if (documentLost) {
        EXPECT_THAT(log->lines[0], HasSubstr(c.key == "schedule" ? "schedule" : "excluded applications"));
    }
    if (chordLost) {
        EXPECT_THAT(log->lines[0], HasSubstr("shortcut"));
    }
}

// A schedule that cannot be read is given up as a whole: no interval is saved from it, even if it
// was well-formed.
auto const disabledSchedule = [](Loaded& l) { l.schedule = ScheduleConfiguration::disabled(); };
// One bad element costs the entire list. In exclusionsElementWithoutName the first entry is
// complete, and still nothing is expected to remain.
auto const noExclusions = [](Loaded& l) { l.exclusions.clear(); };
// An unusable intensity falls back to that of the selected preset. Here this is the stored
// espresso, so a fallback to the first preset's intensity would be caught if the two differ.
auto const espressoIntensity = [](Loaded& l) { l.intensity = preset("espresso").configuration.intensity; };

// Both arguments go in as raw JSON. An empty interval gives an empty list, and "\"true\"" with its
// own quotes turns isEnabled into a string, which the reader must refuse.
std::string schedule(std::string_view interval, std::string_view enabled = "true") {
    return std::string(R"({"isEnabled":)") + std::string(enabled) + R"(,"intervals":[)" +
           std::string(interval) + "]}";
}

// Repeats the interval of fullyStored(), so the extra member or the padding is the only reason
// left to refuse the documents built from it.
std::string storedInterval() {
    return std::string(R"({"id":")") + std::string(storedIntervalId) +
           R"(","startMinutes":60,"endMinutes":120})";
}

// Documents that are well-formed and would read as the stored values, but for
// a member nobody knows that nests far deeper, or for sheer size.
std::string nestedDeeply(size_t depth) {
    // A depth of 3 gives [[[]]], which is valid JSON at any depth above zero.
    return std::string(depth, '[') + std::string(depth, ']');
}
// The unknown member may not simply be skipped here: a reader that recursed once per level would
// go 100000 calls deep before it could ignore it.
std::string deepSchedule() {
    return R"({"isEnabled":true,"intervals":[)" + storedInterval() + R"(],"later":)" + nestedDeeply(100000) +
           "}";
}
// The padding alone is as long as the limit, so with the text around it the document exceeds the
// limit whatever its value. Spaces before the closing brace keep the JSON valid.
std::string hugeSchedule() {
    return R"({"isEnabled":true,"intervals":[)" + storedInterval() + "]" +
           std::string(SettingsCodec::maximumDocumentSize, ' ') + "}";
}
// The top level is an array of entries, so the deep member has to sit inside an entry, next to
// members that are all valid.
std::string deepExclusions() {
    return R"([{"bundleIdentifier":"org.example.game","displayName":"Game","bundleURL":"file:///opt/game","later":)" +
           nestedDeeply(100000) + "}]";
}
// Here the bulk is one long string value and not white space, so the size has to count whatever
// the bytes are.
std::string hugeExclusions() {
    return R"([{"bundleIdentifier":"org.example.game","displayName":"Game","bundleURL":"file:///opt/game","note":")" +
           std::string(SettingsCodec::maximumDocumentSize, 'x') + "\"}]";
}

// Several rows sit at an edge. 1e39 is finite as a double but beyond the largest float, about
// 3.4e38, and falls back, while that largest float is usable and gets clamped to maximumIntensity.
// Likewise -1.0 is clamped to 0 and the integer 0 is taken as a number, not refused.
// 9223372036854775808 is one more than the largest int64_t. Texts that differ only in letter case,
// such as "Espresso" or "Disabled", do not match. The lambda at the end names each test after its
// row.
INSTANTIATE_TEST_SUITE_P(
    Table, EachKeyFallsBackAlone,
    ::testing::Values(
        FallbackCase{"userEnabledAbsent", "userEnabled", std::nullopt,
                     [](Loaded& l) { l.userEnabled = false; }},
        FallbackCase{"userEnabledAsInteger", "userEnabled", int64_t{1},
                     [](Loaded& l) { l.userEnabled = false; }},
        FallbackCase{"userEnabledAsText", "userEnabled", std::string("true"),
                     [](Loaded& l) { l.userEnabled = false; }},
        // The stored intensity still applies to the fallback preset.
        FallbackCase{"presetAbsent", "texturePresetID", std::nullopt,
                     [](Loaded& l) { l.presetId = TexturePreset::allCases().front().id; }},
        FallbackCase{"presetInOtherCase", "texturePresetID", std::string("Espresso"),
                     [](Loaded& l) { l.presetId = TexturePreset::allCases().front().id; }},
        FallbackCase{"presetAsBytes", "texturePresetID", bytes("espresso"),
                     [](Loaded& l) { l.presetId = TexturePreset::allCases().front().id; }},
        FallbackCase{"intensityAbsent", "textureIntensity", std::nullopt, espressoIntensity},
        FallbackCase{"intensityAsText", "textureIntensity", std::string("0.3"), espressoIntensity},
        FallbackCase{"intensityInfinite", "textureIntensity", std::numeric_limits<double>::infinity(),
                     espressoIntensity},
        FallbackCase{"intensityNaN", "textureIntensity", std::nan(""), espressoIntensity},
        FallbackCase{"intensityBeyondFloatRange", "textureIntensity", 1e39, espressoIntensity},
        FallbackCase{"intensityLargestFloat", "textureIntensity",
                     static_cast<double>(std::numeric_limits<float>::max()),
                     [](Loaded& l) { l.intensity = AppState::maximumIntensity; }},
        FallbackCase{"intensityAsInteger", "textureIntensity", int64_t{0},
                     [](Loaded& l) { l.intensity = 0; }},
        // A Boolean is not a number in the preferences file: a stray `true`
        // must not mean the strongest texture.
        FallbackCase{"intensityAsTrue", "textureIntensity", true, espressoIntensity},
        FallbackCase{"intensityAsFalse", "textureIntensity", false, espressoIntensity},
        FallbackCase{"intensityAsBytes", "textureIntensity", bytes("0.3"), espressoIntensity},
        FallbackCase{"intensityNegative", "textureIntensity", -1.0, [](Loaded& l) { l.intensity = 0; }},
        FallbackCase{"exclusionsAbsent", "excludedApplications", std::nullopt, noExclusions},
        FallbackCase{"exclusionsAsText", "excludedApplications",
                     std::string(R"([{"bundleIdentifier":"a","displayName":"A"}])"), noExclusions},
        FallbackCase{"exclusionsNotJSON", "excludedApplications", bytes("[{"), noExclusions},
        FallbackCase{"exclusionsNotAnArray", "excludedApplications",
                     bytes(R"({"bundleIdentifier":"a","displayName":"A"})"), noExclusions},
        FallbackCase{"exclusionsElementWithoutName", "excludedApplications",
                     bytes(R"([{"bundleIdentifier":"a","displayName":"A"},{"bundleIdentifier":"b"}])"),
                     noExclusions},
        FallbackCase{"exclusionsIdentifierNotText", "excludedApplications",
                     bytes(R"([{"bundleIdentifier":7,"displayName":"A"}])"), noExclusions},
        FallbackCase{"exclusionsRelativeURL", "excludedApplications",
                     bytes(R"([{"bundleIdentifier":"a","displayName":"A","bundleURL":"opt/a"}])"),
                     noExclusions},
        FallbackCase{"exclusionsURLWithSpace", "excludedApplications",
                     bytes(R"([{"bundleIdentifier":"a","displayName":"A","bundleURL":"file:///My Apps/a"}])"),
                     noExclusions},
        FallbackCase{"exclusionsURLNotText", "excludedApplications",
                     bytes(R"([{"bundleIdentifier":"a","displayName":"A","bundleURL":{}}])"), noExclusions},
        FallbackCase{"exclusionsNestedTooDeeply", "excludedApplications", bytes(deepExclusions()),
                     noExclusions},
        FallbackCase{"exclusionsTooLarge", "excludedApplications", bytes(hugeExclusions()), noExclusions},
        FallbackCase{"bindingAbsent", "hotKeyBinding", std::nullopt,
                     [](Loaded& l) { l.binding = HotKeyBinding::controlOptionP; }},
        FallbackCase{"bindingInOtherCase", "hotKeyBinding", std::string("Disabled"),
                     [](Loaded& l) { l.binding = HotKeyBinding::controlOptionP; }},
        FallbackCase{"bindingAsBytes", "hotKeyBinding", bytes("disabled"),
                     [](Loaded& l) { l.binding = HotKeyBinding::controlOptionP; }},
        FallbackCase{"bindingCustomWithoutChord", "hotKeyBinding", std::string("custom"),
                     [](Loaded& l) { l.binding = HotKeyBinding::controlOptionP; }},
        FallbackCase{"scheduleAbsent", "schedule", std::nullopt, disabledSchedule},
        FallbackCase{"scheduleWithoutIsEnabled", "schedule", bytes(R"({"intervals":[]})"), disabledSchedule},
        FallbackCase{"scheduleIsEnabledAsText", "schedule", bytes(schedule("", "\"true\"")),
                     disabledSchedule},
        FallbackCase{"scheduleWithoutIntervals", "schedule", bytes(R"({"isEnabled":true})"),
                     disabledSchedule},
        FallbackCase{"scheduleIdNotAUuid", "schedule",
                     bytes(schedule(R"({"id":"not-a-uuid","startMinutes":1,"endMinutes":2})")),
                     disabledSchedule},
        FallbackCase{"scheduleFractionalMinutes", "schedule",
                     bytes(schedule(std::string(R"({"id":")") + std::string(storedIntervalId) +
                                    R"(","startMinutes":1.5,"endMinutes":2})")),
                     disabledSchedule},
        FallbackCase{"scheduleMinutesBeyondInt64", "schedule",
                     bytes(schedule(std::string(R"({"id":")") + std::string(storedIntervalId) +
                                    R"(","startMinutes":9223372036854775808,"endMinutes":2})")),
                     disabledSchedule},
        FallbackCase{"scheduleAsText", "schedule", std::string(R"({"isEnabled":true,"intervals":[]})"),
                     disabledSchedule},
        FallbackCase{"scheduleNestedTooDeeply", "schedule", bytes(deepSchedule()), disabledSchedule},
        FallbackCase{"scheduleTooLarge", "schedule", bytes(hugeSchedule()), disabledSchedule}),
    [](auto const& testCase) { return std::string(testCase.param.name); });

// Four stored entries give three. An empty identifier drops only its own entry, and a null
// bundleURL counts as no location, whereas a bundleURL of {} in the table above loses the whole
// list.
TEST(StoredSettings, ExclusionsDropEmptyIdentifiersKeepOrderAndIgnoreUnknownMembers) {
    RecordingPreferencesStore store;
    store.set("excludedApplications", bytes(R"([
        {"bundleIdentifier":"z.zed","displayName":"Zed","bundleURL":null,"rating":5},
        {"bundleIdentifier":"","displayName":"Nameless"},
        {"bundleIdentifier":"a.alpha","displayName":"Alpha","bundleURL":"file:///opt/Alpha%20One"},
        {"bundleIdentifier":"z.zed","displayName":"Zed again"}])"));
    AppState state(store);
    // Stored order is kept: no re-sorting, no merging of duplicates.
    EXPECT_THAT(*state.excludedApplications(),
                ElementsAre(ExcludedApplication{"z.zed", "Zed", std::nullopt},
                            ExcludedApplication{"a.alpha", "Alpha", std::string("file:///opt/Alpha%20One")},
                            ExcludedApplication{"z.zed", "Zed again", std::nullopt}));
}

// A is added after B was loaded, yet it is written first: adding puts the list in order, which
// loading does not do.
TEST(StoredSettings, EntryWithoutLocationIsWrittenBackWithoutTheMember) {
    RecordingPreferencesStore store;
    store.set("excludedApplications", bytes(R"([{"bundleIdentifier":"b","displayName":"B"}])"));
    AppState state(store);
    state.addExcludedApplication({"a", "A", std::string("file:///opt/a")});
    // Comparing parsed JSON leaves member order and spacing out of it. A "bundleURL":null in the
    // second entry would still count as a difference, which is the point of the test.
    auto written = nlohmann::json::parse(text(*store.data("excludedApplications")));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], nlohmann::json::parse(R"({"bundleIdentifier":"a","displayName":"A",
                                                    "bundleURL":"file:///opt/a"})"));
    EXPECT_EQ(written[1], nlohmann::json::parse(R"({"bundleIdentifier":"b","displayName":"B"})"));
}

// B's location has no scheme and contains a space. If it were written as given, the reader would
// refuse it and A would be lost along with B, so only the location is dropped and the entry stays.
TEST(StoredSettings, LocationTheReaderWouldRefuseIsLeftOutSoTheListSurvives) {
    RecordingPreferencesStore store;
    {
        // The block ends the first AppState, so the second one can know the entries only through
        // the store.
        AppState state(store);
        state.addExcludedApplication({"a", "A", std::string("file:///opt/a")});
        state.addExcludedApplication({"b", "B", std::string("/home/me/My Apps/b")});
    }
    AppState reloaded(store);
    EXPECT_THAT(*reloaded.excludedApplications(),
                ElementsAre(ExcludedApplication{"a", "A", std::string("file:///opt/a")},
                            ExcludedApplication{"b", "B", std::nullopt}));
}

TEST(StoredSettings, ScheduleLoadsAsStoredAndIsWrittenBackInUpperCase) {
    RecordingPreferencesStore store;
    store.set("schedule", bytes(R"({"intervals":[
        {"id":"0f3c2a9e-5b1d-4c7a-8e2f-1a2b3c4d5e6f","startMinutes":2000,"endMinutes":-5,"note":"x"},
        {"id":"0F3C2A9E-5b1d-4c7a-8e2f-1A2B3C4D5E6F","startMinutes":600,"endMinutes":60}],
        "isEnabled":false,"version":9})"));
    // The two ids differ only in letter case, and parsing maps both to the same Uuid. That makes
    // them duplicates, which loading must not merge.
    AppState state(store);
    auto const id = *Uuid::parse(storedIntervalId);
    // Minutes are not clamped, order is kept and duplicate ids stay.
    EXPECT_EQ(*state.scheduleConfiguration(),
              (ScheduleConfiguration{false, {{id, 2000, -5}, {id, 600, 60}}}));

    // Only the flag changes, but the whole document is written anew from memory. This is how the
    // ids, stored in lower and mixed case, come out in upper case.
    state.setScheduleEnabled(true);
    auto written = nlohmann::json::parse(text(*store.data("schedule")));
    EXPECT_EQ(written["intervals"][0]["id"], storedIntervalId);
    EXPECT_EQ(written["intervals"][1]["id"], storedIntervalId);
    EXPECT_EQ(written["isEnabled"], true);
}

// A damaged text may still be of use to someone, so each key is rewritten only when its own
// setting changes.
TEST(StoredSettings, DamagedValueStaysUntilThatSettingChanges) {
    RecordingPreferencesStore store;
    store.set("schedule", bytes("{\"isEnabled\":"));
    store.set("excludedApplications", bytes("garbage"));
    AppState state(store);
    // Both calls change other settings. The two damaged texts must come through them byte for
    // byte.
    state.toggleOverlay();
    state.setIntensity(0.2f);
    EXPECT_EQ(text(*store.data("schedule")), "{\"isEnabled\":");
    EXPECT_EQ(text(*store.data("excludedApplications")), "garbage");

    // The schedule in memory is the fallback, and the new interval is added to that. Writing it
    // replaces the damaged text with a document that decodes, while the exclusions keep theirs.
    state.addScheduleInterval(60, 90);
    auto schedule = SettingsCodec::decodeSchedule(*store.data("schedule"));
    // Has to stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(schedule);
    EXPECT_EQ(*schedule, *state.scheduleConfiguration());
    EXPECT_EQ(text(*store.data("excludedApplications")), "garbage");
}

TEST(StoredSettings, EveryWrittenSettingLoadsBackTheSame) {
    RecordingPreferencesStore store;
    // Filled inside the block and compared after it, so the values must be copies that do not
    // depend on the first AppState.
    Loaded written{};
    {
        AppState state(store);
        state.selectPreset(preset("espresso"));
        // A value with many digits, so any rounding on the way to the store and back would break
        // the exact comparison.
        state.setIntensity(0.123456789f);
        state.toggleOverlay();
        // The name holds a letter outside ASCII and quotation marks, which JSON must escape, and
        // the location is percent-encoded. All three have to come back unchanged.
        state.addExcludedApplication(
            {"org.example.a", "Ä-App \"quoted\"", std::string("file:///opt/%C3%84")});
        state.confirmHotKeyBinding(HotKeyBinding::disabled);
        // Starts at minute 1380 and ends at 360, so the end is smaller than the start. The pair
        // must be neither swapped nor refused.
        state.addScheduleInterval(1380, 360);
        state.setScheduleEnabled(true);
        written = Loaded::from(state);
    }
    EXPECT_EQ(Loaded::from(AppState(store)), written);
}

} // namespace

namespace {

// The same chord that the tests below spell as "ctrl+shift+f12", and once with other spacing,
// order and letter case.
constexpr HotKeyBinding ctrlShiftF12 =
    HotKeyBinding::custom({Keysym::f12, KeyModifier::control | KeyModifier::shift});

// A chord of one's own takes two keys: hotKeyBinding says only "custom", and hotKeyChord holds the
// chord itself. Each AppState(store) below is a fresh load from both.
TEST(StoredSettings, ChordOfTheUsersOwnIsStoredBesideTheChoice) {
    RecordingPreferencesStore store;
    {
        AppState state(store);
        state.confirmHotKeyBinding(ctrlShiftF12);
    }
    EXPECT_EQ(store.string("hotKeyChord"), "ctrl+shift+f12");
    EXPECT_EQ(store.string("hotKeyBinding"), "custom");
    // What a reader that knows only the offered choices does with the file:
    // it meets a value it does not know, and takes its default.
    EXPECT_EQ(hotKeyBindingFromStoredValue(*store.string("hotKeyBinding")), std::nullopt);
    EXPECT_EQ(*AppState(store).hotKeyBinding(), ctrlShiftF12);

    // Going back to an offered choice writes it as it always was; the chord
    // stays behind, unread.
    AppState(store).confirmHotKeyBinding(HotKeyBinding::commandShiftP);
    EXPECT_EQ(store.string("hotKeyBinding"), "command-shift-p");
    EXPECT_EQ(*AppState(store).hotKeyBinding(), HotKeyBinding::commandShiftP);
}

TEST(StoredSettings, DamagedChordFallsBackToTheDefaultAlone) {
    struct Case {
        const char* name;
        PreferenceValue chord;
    };
    // Each chord is wrong in its own way: no key after the last plus, a key name that is unknown,
    // a letter without a modifier, and two values that are not text. The bytes spell a valid
    // chord, so their type alone makes them unusable.
    const Case cases[] = {
        {"not a chord", std::string("ctrl+shift+")},
        {"unknown key", std::string("ctrl+hyperspace")},
        {"a plain letter", std::string("q")},
        {"bytes", bytes("ctrl+shift+f12")},
        {"a number", int64_t{12}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new map for each case, because the two keys are overwritten in it.
        auto values = fullyStored();
        values["hotKeyBinding"] = std::string("custom");
        values["hotKeyChord"] = c.chord;
        RecordingPreferencesStore store(values);
        // hotKeyBinding itself is fine in these cases; the chord it points to is not. The binding
        // then becomes the default, and the other five settings must still match.
        auto expected = fullyLoaded();
        expected.binding = HotKeyBinding::controlOptionP;
        EXPECT_EQ(Loaded::from(AppState(store)), expected);
        // Nothing is written until the user chooses again.
        EXPECT_EQ(store.object("hotKeyChord"), c.chord);
    }
    // A stored chord in other letter case and spacing still reads.
    auto values = fullyStored();
    // The counterpart to the cases above: the same setup with a readable chord gives the custom
    // binding and not the default.
    values["hotKeyBinding"] = std::string("custom");
    values["hotKeyChord"] = std::string("Shift + CTRL + F12");
    RecordingPreferencesStore store(values);
    EXPECT_EQ(*AppState(store).hotKeyBinding(), ctrlShiftF12);
}

} // namespace

/*
 * Checks how AppState loads, limits, publishes and stores its settings, against a store that logs
 * the keys written to it. Stored values are read while the state is constructed, so a test that
 * needs them seeds the store first and builds the state afterwards. Setters are then judged by the
 * values held, by the order of deliveries collected in a shared event list, and by the logged
 * keys. Subscribing delivers the current value at once, so that list is cleared between recording
 * and the step under test. Round trips are checked by building a second state on the same store.
 */
#include "State/AppState.h"
#include "State/SettingsCodec.h"
#include "support/RecordingPreferencesStore.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace leafshade;
using leafshade::testing::RecordingPreferencesStore;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The order of the members matters, since they are destroyed last to first: the subscriptions go
// before the event list their callbacks push into and before the state they watch, and the store
// outlives the state that works on it.
struct AppStateFixture : ::testing::Test {
    RecordingPreferencesStore store;
    std::unique_ptr<AppState> state;
    std::vector<std::string> events;
    std::vector<Subscription> tokens;

    // Construction is left to the test so that it can seed the store beforehand. A second call
    // replaces the state, and references returned by earlier calls then dangle.
    AppState& make() {
        state = std::make_unique<AppState>(store);
        return *state;
    }

    // Records every change signal and every delivery of the named property.
    template<typename T> void record(const Observable<T>& property, std::string name) {
        // The value is ignored and only the name is logged, so the events show order and number of
        // deliveries, not content. The first name is logged during this call, because subscribing
        // delivers at once.
        tokens.push_back(property.subscribe([this, name](const T&) { events.push_back(name); }));
    }

    // Gives the display names in the order the state holds them. It does no sorting of its own, so
    // a comparison with it tests the order kept by AppState.
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (auto const& app : *state->excludedApplications())
            list.push_back(app.displayName);
        return list;
    }
};

// Loading must not write the defaults back: an empty store stays empty until a setter is called.
TEST_F(AppStateFixture, EmptyStoreGivesDefaultsAndWritesNothing) {
    auto& s = make();
    EXPECT_FALSE(*s.userEnabled());
    EXPECT_EQ(s.selectedPreset()->id, "classic-matte");
    EXPECT_EQ(s.configuration()->intensity, 0.18f);
    EXPECT_EQ(s.configuration()->renderingInputs, TexturePreset::allCases()[0].configuration.renderingInputs);
    EXPECT_THAT(*s.excludedApplications(), IsEmpty());
    EXPECT_FALSE(*s.isExcludedAppActive());
    EXPECT_EQ(*s.hotKeyBinding(), HotKeyBinding::controlOptionP);
    EXPECT_EQ(*s.hotKeyError(), std::nullopt);
    EXPECT_EQ(*s.requestedHotKeyBinding(), std::nullopt);
    EXPECT_EQ(*s.scheduleConfiguration(), ScheduleConfiguration::disabled());
    // With no schedule enabled the schedule gate is open, so it does not pause the overlay.
    EXPECT_TRUE(*s.isScheduleActive());
    EXPECT_THAT(store.writes, IsEmpty());
}

// The stored 0.9 lies above the maximum of 0.45, so the state holds 0.45 while the store keeps
// 0.9. Clamping on load changes only the value in memory.
TEST_F(AppStateFixture, StoredValuesLoadAndIntensityIsClamped) {
    store.set("userEnabled", true);
    store.set("texturePresetID", std::string("espresso"));
    store.set("textureIntensity", 0.9);
    store.set("hotKeyBinding", std::string("command-shift-p"));
    auto& s = make();
    EXPECT_TRUE(*s.userEnabled());
    EXPECT_EQ(s.selectedPreset()->id, "espresso");
    EXPECT_EQ(s.configuration()->intensity, AppState::maximumIntensity);
    EXPECT_EQ(*s.hotKeyBinding(), HotKeyBinding::commandShiftP);
    // The stored number stays as it was until the next write.
    EXPECT_EQ(std::get<double>(*store.object("textureIntensity")), 0.9);
}

// One input to setIntensity and the value that must be both held and stored.
struct IntensityCase {
    float input;
    float expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IntensityCase. A failing case then prints as "0.6 -> 0.45".
void PrintTo(const IntensityCase& c, std::ostream* os) {
    *os << c.input << " -> " << c.expected;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from AppStateFixture.
class SetIntensityClamps : public AppStateFixture, public ::testing::WithParamInterface<IntensityCase> {};

TEST_P(SetIntensityClamps, HoldsAndStoresTheClampedValue) {
    auto& s = make();
    s.setIntensity(GetParam().input);
    EXPECT_EQ(s.configuration()->intensity, GetParam().expected);
    // The store holds a double widened from the float. 0.45f widens to about 0.44999999, which
    // differs from the double 0.45, so the expected value has to be widened in the same way.
    EXPECT_EQ(std::get<double>(*store.object("textureIntensity")), static_cast<double>(GetParam().expected));
    EXPECT_THAT(store.writes, ElementsAre("textureIntensity"));
}

// The cases cover both sides of the range 0 to 0.45, its two ends, and 0.3 as a value inside that
// passes through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, SetIntensityClamps,
                         ::testing::Values(IntensityCase{-0.2f, 0.0f}, IntensityCase{0.0f, 0.0f},
                                           IntensityCase{0.6f, 0.45f}, IntensityCase{0.3f, 0.3f},
                                           IntensityCase{0.45f, 0.45f}, IntensityCase{-0.0f, 0.0f}));

TEST_F(AppStateFixture, ToggleAlwaysNotifiesAndWritesWhileSetUserEnabledSkipsRepeats) {
    store.set("userEnabled", true);
    auto& s = make();
    auto signal = s.onChange([&] { events.push_back("signal"); });
    record(s.userEnabled(), "userEnabled");
    events.clear();

    // The loaded value is already true, so this returns without a signal, a delivery or a write.
    s.setUserEnabled(true);
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(store.writes, IsEmpty());

    // Turns true into false. The general change signal arrives before the delivery of the property
    // itself.
    s.toggleOverlay();
    EXPECT_THAT(events, ElementsAre("signal", "userEnabled"));
    EXPECT_THAT(store.writes, ElementsAre("userEnabled"));
    EXPECT_EQ(std::get<bool>(*store.object("userEnabled")), false);

    // After the toggle the value is false, so the same call as before is now a real change and
    // adds the second write.
    s.setUserEnabled(true);
    EXPECT_TRUE(*s.userEnabled());
    EXPECT_THAT(store.writes, ElementsAre("userEnabled", "userEnabled"));
}

TEST_F(AppStateFixture, SelectPresetKeepsIntensityNotifiesInOrderAndWritesBothKeys) {
    auto& s = make();
    s.setIntensity(0.3f);
    // setIntensity has logged "textureIntensity" itself. Without clearing, that key would appear
    // ahead of the two that selectPreset writes.
    store.writes.clear();
    record(s.selectedPreset(), "selectedPreset");
    record(s.configuration(), "configuration");
    events.clear();

    // The last preset in the list has to be the one with id "espresso", as the checks below
    // compare against that id.
    auto const& espresso = TexturePreset::allCases().back();
    s.selectPreset(espresso);

    EXPECT_THAT(events, ElementsAre("selectedPreset", "configuration"));
    EXPECT_EQ(s.selectedPreset()->id, "espresso");
    // The preset brings its own configuration, but only the rendering inputs are taken over. The
    // intensity of 0.3 set earlier survives and is written again together with the preset id.
    EXPECT_EQ(s.configuration()->intensity, 0.3f);
    EXPECT_EQ(s.configuration()->renderingInputs, espresso.configuration.renderingInputs);
    EXPECT_THAT(store.writes, ElementsAre("texturePresetID", "textureIntensity"));
    EXPECT_EQ(*store.string("texturePresetID"), "espresso");
    EXPECT_EQ(std::get<double>(*store.object("textureIntensity")), static_cast<double>(0.3f));
}

TEST_F(AppStateFixture, ExcludedApplicationsSortStablyAndCaseInsensitively) {
    auto& s = make();
    s.addExcludedApplication({"b.beta", "beta", std::nullopt});
    s.addExcludedApplication({"a.alpha", "Alpha", std::nullopt});
    s.addExcludedApplication({"g.gamma", "gamma", std::nullopt});
    EXPECT_THAT(names(), ElementsAre("Alpha", "beta", "gamma"));

    // Equal names keep their order: a new entry goes after an existing one.
    s.addExcludedApplication({"x.second", "BETA", std::nullopt});
    ASSERT_EQ(s.excludedApplications()->size(), 4u);
    // "BETA" and "beta" compare equal without letter case, so the order of adding decides: b.beta
    // stays at index 1 and x.second follows at index 2.
    EXPECT_EQ((*s.excludedApplications())[1].desktopEntryId, "b.beta");
    EXPECT_EQ((*s.excludedApplications())[2].desktopEntryId, "x.second");
}

TEST_F(AppStateFixture, CollationFollowsTheLocaleNotByteOrder) {
    UErrorCode status = U_ZERO_ERROR;
    // The ICU default locale is shared by the whole process, so it is saved here and put back to
    // keep other tests unaffected.
    auto previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    auto& s = make();
    s.addExcludedApplication({"z", "Zebra", std::nullopt});
    s.addExcludedApplication({"e", "\u00C9clair", std::nullopt});
    s.addExcludedApplication({"a", "apple", std::nullopt});
    // Can be restored before the check because the list is sorted as each entry is added, and
    // names() only reads the finished order.
    icu::Locale::setDefault(previous, status);
    // Byte order would put "apple" after "Zebra" and "Éclair" last.
    EXPECT_THAT(names(), ElementsAre("apple", "\u00C9clair", "Zebra"));
}

// Entries are matched by desktop entry id. The third call carries a known id, so the count stays
// at two, the new name and location replace the old ones, and the entry moves behind "Mail" to fit
// its new name.
TEST_F(AppStateFixture, AddingAListedApplicationReplacesItsEntry) {
    auto& s = make();
    s.addExcludedApplication({"com.example.editor", "Editor", std::nullopt});
    s.addExcludedApplication({"com.example.mail", "Mail", std::nullopt});
    s.addExcludedApplication({"com.example.editor", "Zed Editor", std::string("file:///opt/zed")});
    ASSERT_EQ(s.excludedApplications()->size(), 2u);
    EXPECT_THAT(names(), ElementsAre("Mail", "Zed Editor"));
    EXPECT_EQ((*s.excludedApplications())[1].location, "file:///opt/zed");
}

TEST_F(AppStateFixture, AddingNotifiesThreeTimesThenWritesAndUpdatesTheGate) {
    auto& s = make();
    record(s.excludedApplications(), "excludedApplications");
    record(s.isExcludedAppActive(), "isExcludedAppActive");
    events.clear();
    s.addExcludedApplication({"com.example.a", "A", std::nullopt});
    // Removal of the old entry, append, sort: three changes, then the gate.
    EXPECT_THAT(events, ElementsAre("excludedApplications", "excludedApplications", "excludedApplications",
                                    "isExcludedAppActive"));
    // The three deliveries of the list lead to a single write. The removal step counts as a change
    // even here, where the list was empty and there was nothing to remove.
    EXPECT_THAT(store.writes, ElementsAre("excludedApplications"));
}

TEST_F(AppStateFixture, ApplicationWithoutIdentifierIsIgnoredSilently) {
    auto& s = make();
    // Unlike subscribe on a property, onChange does not call back on registration, so the event
    // list is still empty without clearing it.
    auto signal = s.onChange([&] { events.push_back("signal"); });
    s.addExcludedApplication({"", "Nameless", std::nullopt});
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(store.writes, IsEmpty());
    EXPECT_THAT(*s.excludedApplications(), IsEmpty());
}

TEST_F(AppStateFixture, ExclusionGateFollowsAddRemoveAndFrontmost) {
    auto& s = make();
    s.setFrontmostDesktopEntryId("com.example.game");
    EXPECT_FALSE(*s.isExcludedAppActive());

    // The frontmost id was reported before the application was listed. Adding it must check the
    // remembered id again, or the gate would stay closed until the next report.
    s.addExcludedApplication({"com.example.game", "Game", std::nullopt});
    EXPECT_TRUE(*s.isExcludedAppActive());

    s.setFrontmostDesktopEntryId("COM.EXAMPLE.GAME"); // letter case counts
    EXPECT_FALSE(*s.isExcludedAppActive());

    s.setFrontmostDesktopEntryId("com.example.game");
    // Removal also works out the gate again at once, with the same application still in front.
    s.removeExcludedApplication("com.example.game");
    EXPECT_FALSE(*s.isExcludedAppActive());

    s.addExcludedApplication({"com.example.game", "Game", std::nullopt});
    // With no frontmost id nothing can match, even though the list has an entry.
    s.setFrontmostDesktopEntryId(std::nullopt);
    EXPECT_FALSE(*s.isExcludedAppActive());
}

// Neither "a" nor "b" is listed, so the gate is false before and after both reports, yet each
// report delivers it. Subscribers must cope with repeated equal values.
TEST_F(AppStateFixture, GateIsAssignedOnEveryReportEvenWhenUnchanged) {
    auto& s = make();
    record(s.isExcludedAppActive(), "gate");
    events.clear();
    s.setFrontmostDesktopEntryId("a");
    s.setFrontmostDesktopEntryId("b");
    EXPECT_THAT(events, ElementsAre("gate", "gate"));
}

// Removing an unknown id leaves the entries and their order alone but still stores the list once.
TEST_F(AppStateFixture, RemovingWritesEvenWhenNothingMatched) {
    auto& s = make();
    s.addExcludedApplication({"c", "C", std::nullopt});
    s.addExcludedApplication({"a", "A", std::nullopt});
    store.writes.clear();
    s.removeExcludedApplication("missing");
    EXPECT_THAT(store.writes, ElementsAre("excludedApplications"));
    EXPECT_THAT(names(), ElementsAre("A", "C"));
}

TEST_F(AppStateFixture, ScheduleMinutesAreClampedAndEachRangeGetsItsOwnId) {
    auto& s = make();
    // Minutes are held within 0 to 1439, the last minute of a day of 24 × 60 = 1440. So -5 becomes
    // 0 and 2000 becomes 1439.
    s.addScheduleInterval(-5, 2000);
    s.addScheduleInterval(-5, 2000);
    auto const& intervals = s.scheduleConfiguration()->intervals;
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0].startMinutes, 0);
    EXPECT_EQ(intervals[0].endMinutes, 1439);
    // Equal ranges are not merged. The id is what tells them apart when one of them is removed.
    EXPECT_NE(intervals[0].id, intervals[1].id);
    EXPECT_FALSE(s.scheduleConfiguration()->isEnabled); // adding does not enable
    EXPECT_THAT(store.writes, ElementsAre("schedule", "schedule"));

    // Decoding the stored bytes must give the configuration held in memory, which shows that the
    // clamped minutes were written and not the raw arguments.
    auto stored = SettingsCodec::decodeSchedule(*store.data("schedule"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, *s.scheduleConfiguration());
}

// The bounds keep what is written within what is read back: a full list is
// stored, reloaded whole, and refuses one more without a write.
TEST_F(AppStateFixture, AFullScheduleRefusesAnotherRangeAndReloadsWhole) {
    auto& app = make();
    // An empty result means the range was accepted. The loop fills the list exactly to its limit,
    // so the next call is the first to be refused.
    for (size_t i = 0; i < AppState::maximumScheduleIntervals; ++i)
        ASSERT_EQ(app.addScheduleInterval(static_cast<int64_t>(i), 1439), std::nullopt);
    record(app.scheduleConfiguration(), "schedule");
    store.writes.clear();
    events.clear();

    // The refusal comes before any change, so subscribers hear nothing and the stored document
    // stays as it was.
    EXPECT_EQ(app.addScheduleInterval(0, 60), AddRefusal::listFull);
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(store.writes, IsEmpty());

    auto stored = store.data("schedule");
    ASSERT_TRUE(stored);
    EXPECT_LE(stored->size(), SettingsCodec::maximumDocumentSize);
    // Reads what the first state wrote. If the codec's size limit were smaller than a full list,
    // the reloaded intervals would differ.
    AppState reloaded(store);
    EXPECT_EQ(reloaded.scheduleConfiguration()->intervals, app.scheduleConfiguration()->intervals);
}

TEST_F(AppStateFixture, ExcludedApplicationsAreBoundedInNumberAndLength) {
    auto& app = make();
    auto application = [](std::string id, std::string name, std::optional<std::string> url = std::nullopt) {
        return ExcludedApplication{std::move(id), std::move(name), std::move(url)};
    };
    std::string const longest(AppState::maximumNameLength, 'n');
    EXPECT_EQ(app.addExcludedApplication(application("a", longest + "n")), AddRefusal::entryTooLong);
    EXPECT_EQ(app.addExcludedApplication(application(longest + "i", "A")), AddRefusal::entryTooLong);
    EXPECT_EQ(app.addExcludedApplication(
                  application("a", "A", "file:///" + std::string(AppState::maximumLocationLength, 'p'))),
              AddRefusal::entryTooLong);
    EXPECT_THAT(store.writes, IsEmpty());

    // Names full of characters that must be escaped take six bytes a byte
    // when stored: such a list is full well before its count says so, and
    // is still read back whole.
    std::string const escaped(AppState::maximumNameLength, '\x01');
    std::vector<ExcludedApplication> stored;
    // Seeds 160 entries through the codec, without passing through addExcludedApplication. Their
    // ids must differ from each other and from the "more" ids added later, or an addition would
    // count as a replacement.
    for (int i = 0; i < 160; ++i)
        stored.push_back(application("id" + std::to_string(i), escaped));
    store.setData("excludedApplications", *SettingsCodec::encodeExclusions(stored));
    // Replaces the fixture's state so that the seeded list is loaded. The earlier reference app
    // must not be used from here on.
    auto& loaded = make();
    store.writes.clear();
    size_t added = 0;
    // An empty optional means accepted, so the loop runs until the first refusal. The limit of 20
    // ends it if no refusal comes, and the check that fewer than 20 were added then fails.
    while (added < 20 && !loaded.addExcludedApplication(application("more" + std::to_string(added), escaped)))
        ++added;
    EXPECT_GT(added, 0u);
    EXPECT_LT(added, 20u);
    // With all 160 seeded entries loaded and between 1 and 19 added, this lies between 161 and
    // 179. The list is thus full by its stored size while its count is still below the maximum.
    auto const count = loaded.excludedApplications()->size();
    EXPECT_LT(count, AppState::maximumExcludedApplications);
    EXPECT_EQ(loaded.addExcludedApplication(application("one-more", escaped)), AddRefusal::listFull);
    // Replacing a listed entry is no addition.
    EXPECT_EQ(loaded.addExcludedApplication(application("id0", "Renamed")), std::nullopt);
    EXPECT_LE(store.data("excludedApplications")->size(), SettingsCodec::maximumDocumentSize);
    // Reloading must give the same number of entries, which would fail if the state had accepted
    // more than the codec will read back.
    AppState reloaded(store);
    EXPECT_EQ(reloaded.excludedApplications()->size(), count);
}

TEST_F(AppStateFixture, RemovingARangeKeepsTheOthersInOrder) {
    auto& s = make();
    s.addScheduleInterval(1, 2);
    s.addScheduleInterval(3, 4);
    s.addScheduleInterval(5, 6);
    // The id is copied out of the list before the removal changes that list.
    auto middle = s.scheduleConfiguration()->intervals[1].id;
    // Switched on first so that the last check can show that removing a range leaves the enabled
    // flag alone.
    s.setScheduleEnabled(true);
    s.removeScheduleInterval(middle);
    auto const& intervals = s.scheduleConfiguration()->intervals;
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0].startMinutes, 1);
    EXPECT_EQ(intervals[1].startMinutes, 5);
    EXPECT_TRUE(s.scheduleConfiguration()->isEnabled);
}

// The callback ignores its argument and reads the property instead. It sees 0 ranges on
// subscribing and 1 during the addition, so the new value must be in place before subscribers are
// called.
TEST_F(AppStateFixture, ScheduleSubscriberReadingDuringDeliverySeesTheNewValue) {
    auto& s = make();
    std::vector<size_t> seen;
    auto token = s.scheduleConfiguration().subscribe(
        [&](const ScheduleConfiguration&) { seen.push_back(s.scheduleConfiguration()->intervals.size()); });
    s.addScheduleInterval(60, 120);
    EXPECT_THAT(seen, ElementsAre(0u, 1u));
}

// One row of the status table: the three inputs, the text they give, and whether the overlay is
// shown.
struct StatusCase {
    bool userEnabled;
    bool excluded;
    bool scheduleActive;
    const char* text;
    bool visible;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.text << " (" << c.userEnabled << c.excluded << c.scheduleActive << ")";
}

class StatusText : public AppStateFixture, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusText, FirstMatchingRowWins) {
    auto const& c = GetParam();
    store.set("userEnabled", c.userEnabled);
    auto& s = make();
    // The exclusion gate needs both steps: the application has to be listed and also reported as
    // frontmost.
    if (c.excluded) {
        s.addExcludedApplication({"x", "X", std::nullopt});
        s.setFrontmostDesktopEntryId("x");
    }
    // Sets the schedule gate directly, without a schedule or a clock. It has to follow make(),
    // since the gate belongs to the state.
    s.isScheduleActive().set(c.scheduleActive);
    EXPECT_EQ(s.statusText(), c.text);
    EXPECT_EQ(s.effectiveVisible(), c.visible);
}

// The rows fix the order of precedence: the user's switch, then an excluded application, then the
// schedule. In the first row both pauses apply and the application is named; in the fifth the
// switch is off and "Disabled" wins over both.
INSTANTIATE_TEST_SUITE_P(Table, StatusText,
                         ::testing::Values(StatusCase{true, true, false, "Paused for excluded app", false},
                                           StatusCase{true, true, true, "Paused for excluded app", false},
                                           StatusCase{true, false, false, "Paused by schedule", false},
                                           StatusCase{true, false, true, "Enabled", true},
                                           StatusCase{false, true, false, "Disabled", false},
                                           StatusCase{false, false, true, "Disabled", false}));

TEST_F(AppStateFixture, ConfirmingABindingClearsErrorAndRequestThenWrites) {
    auto& s = make();
    // The error and the pending request start out filled, so the checks below show that they were
    // cleared and not merely empty all along.
    s.hotKeyError().set("boom");
    s.requestedHotKeyBinding().set(HotKeyBinding::commandShiftP);
    record(s.hotKeyBinding(), "hotKeyBinding");
    record(s.hotKeyError(), "hotKeyError");
    record(s.requestedHotKeyBinding(), "requestedHotKeyBinding");
    events.clear();

    s.confirmHotKeyBinding(HotKeyBinding::commandShiftP);

    EXPECT_THAT(events, ElementsAre("hotKeyBinding", "hotKeyError", "requestedHotKeyBinding"));
    EXPECT_EQ(*s.hotKeyError(), std::nullopt);
    EXPECT_EQ(*s.requestedHotKeyBinding(), std::nullopt);
    // The binding is stored under the same text that loading accepts, so it survives a restart.
    EXPECT_EQ(*store.string("hotKeyBinding"), "command-shift-p");
}

// A new subscriber is called once with an empty request before anything has been asked for, so it
// must treat an empty value as nothing to do.
TEST_F(AppStateFixture, RequestSubscriptionRightAfterConstructionDeliversOneEmptyValue) {
    auto& s = make();
    std::vector<std::optional<HotKeyBinding>> seen;
    auto token = s.requestedHotKeyBinding().subscribe([&](auto const& value) { seen.push_back(value); });
    EXPECT_THAT(seen, ElementsAre(std::nullopt));
}

TEST_F(AppStateFixture, NestedAssignmentDuringDeliveryRunsToCompletion) {
    auto& s = make();
    // A subscriber that reacts to the overlay turning on by setting the
    // intensity: the configuration change completes inside the toggle.
    auto reactor = s.userEnabled().subscribe([&](bool enabled) {
        // The overlay is off by default, so the delivery made on subscribing does nothing here.
        // Only the later toggle sets the intensity.
        if (enabled)
            s.setIntensity(0.1f);
    });
    // Both recorders subscribe after the reactor. The reactor therefore runs first during the
    // toggle, and "configuration" is logged before the second subscriber of userEnabled is
    // reached.
    record(s.configuration(), "configuration");
    record(s.userEnabled(), "userEnabled");
    events.clear();
    s.toggleOverlay();
    EXPECT_THAT(events, ElementsAre("configuration", "userEnabled"));
    // The toggle stores its value only after its deliveries, so the nested intensity write comes
    // first.
    EXPECT_THAT(store.writes, ElementsAre("textureIntensity", "userEnabled"));
}

} // namespace

namespace {

// A stored value for the full-screen choice and the setting expected after loading. The name
// becomes part of the test name, so it must be unique and made of letters, digits or underscores.
struct StoredFullScreenChoice {
    const char* name;
    // Empty means that the key is not put in the store at all.
    std::optional<PreferenceValue> stored;
    bool expected;
};

const StoredFullScreenChoice storedFullScreenChoices[] = {
    {"Absent", std::nullopt, false},
    {"True", PreferenceValue{true}, true},
    {"False", PreferenceValue{false}, false},
    // Damaged or of another kind: off, the value left as it is.
    {"Text", PreferenceValue{std::string("yes")}, false},
    {"Number", PreferenceValue{int64_t{1}}, false},
};

struct FullScreenChoiceLoads : ::testing::TestWithParam<StoredFullScreenChoice> {};

} // namespace

TEST_P(FullScreenChoiceLoads, AloneAndWithoutTouchingTheOtherSettings) {
    RecordingPreferencesStore store;
    // Both differ from their defaults of false and 0.18, so a load that fell back to defaults
    // because of a bad full-screen value would show up below.
    store.set("userEnabled", true);
    store.set("textureIntensity", 0.3);
    if (GetParam().stored)
        store.set("pauseForFullScreen", *GetParam().stored);
    // Only what the constructor writes is to be counted, not the seeding above.
    store.writes.clear();
    AppState state(store);
    EXPECT_EQ(*state.pausesForFullScreen(), GetParam().expected);
    EXPECT_TRUE(*state.userEnabled());
    EXPECT_EQ(state.configuration()->intensity, 0.3f);
    EXPECT_THAT(store.writes, IsEmpty());
    if (GetParam().stored) {
        // Compares the kind as well as the value: the text "yes" must still be text after loading,
        // not replaced by false.
        EXPECT_EQ(*store.object("pauseForFullScreen"), *GetParam().stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FullScreenChoiceLoads, ::testing::ValuesIn(storedFullScreenChoices),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AppStateFullScreen, TheChoiceIsStoredTypedAndTheHoldFollowsBothInputs) {
    RecordingPreferencesStore store;
    AppState state(store);
    // The overlay has to be on, otherwise the status would read "Disabled" and hide the effect of
    // the pause.
    state.setUserEnabled(true);
    store.writes.clear();
    FullScreenWindow const film{.screenNames = {"HDMI-1"}, .pixelFrame = {}};
    // The window is reported while the choice is off: it is remembered but holds nothing back.
    state.setFullScreenWindowInFront(film);
    EXPECT_FALSE(state.fullScreenHold()->has_value());
    EXPECT_EQ(state.statusText(), "Enabled");

    // Turning the choice on applies at once to the window reported earlier, without a new report.
    state.setPausesForFullScreen(true);
    EXPECT_THAT(store.writes, ElementsAre("pauseForFullScreen"));
    EXPECT_EQ(std::get<bool>(*store.object("pauseForFullScreen")), true);
    EXPECT_EQ(*state.fullScreenHold(), film);
    EXPECT_FALSE(state.effectiveVisible());
    EXPECT_EQ(state.statusText(), "Paused while a full-screen window is in front");

    // The user's switch says more than the pause.
    state.setUserEnabled(false);
    EXPECT_EQ(state.statusText(), "Disabled");
    state.setUserEnabled(true);

    // The same window reported again is no change.
    int changes = 0;
    // Subscribing accounts for the one expected change. The equal window reported next adds none,
    // unlike the gate for excluded applications, which is delivered on every report.
    auto subscription = state.fullScreenHold().subscribe([&](auto const&) { ++changes; });
    state.setFullScreenWindowInFront(film);
    EXPECT_EQ(changes, 1);

    // The window is still in front, but without the choice the hold is lifted and the overlay
    // shows again.
    state.setPausesForFullScreen(false);
    EXPECT_FALSE(state.fullScreenHold()->has_value());
    EXPECT_EQ(std::get<bool>(*store.object("pauseForFullScreen")), false);
    EXPECT_TRUE(state.effectiveVisible());
}

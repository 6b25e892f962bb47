/*
 * Tests how a hot key choice travels from the preferences through AppState to a registered chord,
 * and how failures come back as an error message. A request is placed on the state, and the
 * controller answers it during that call by registering the chord and storing the choice, or by
 * restoring the previous one. The fake service records its calls in order and can refuse a chord
 * at once or report a verdict later. A press takes another path: it queues a toggle on the manual
 * main queue, which runs when a test drains it. The last tests build a whole AppCore, with and
 * without a hot key service.
 */
#include "App/AppCore.h"
#include "Automation/HotKeyController.h"
#include "State/AppState.h"
#include "support/FakeHotKeyService.h"
#include "support/FakeOverlayPlatform.h"
#include "support/RecordingPreferencesStore.h"
#include "support/ScheduleFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

using namespace leafshade;
using namespace leafshade::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Chord names as the fake service spells them. They serve as keys of takenByOthers and as
// arguments to press and changeRegistration, and the same text appears in the recorded calls and
// error messages. Ctrl+Alt+P belongs to controlOptionP, stored as "control-option-p", and
// Super+Shift+P to commandShiftP, stored as "command-shift-p".
constexpr char ctrlAltP[] = "Ctrl+Alt+P";
constexpr char superShiftP[] = "Super+Shift+P";
constexpr char ctrlShiftF12[] = "Ctrl+Shift+F12";
// A custom binding takes two stored values: "custom" as the choice and "ctrl+shift+f12", in lower
// case, as the chord. The name shown to the user stays "Ctrl+Shift+F12".
constexpr HotKeyBinding ctrlShiftF12Binding =
    HotKeyBinding::custom({Keysym::f12, KeyModifier::control | KeyModifier::shift});

// Wires a controller to fakes. Members are destroyed in reverse order, so the controller goes
// first, while the state, queue and service it was created with still exist.
struct HotKeyFixture {
    RecordingPreferencesStore store;
    FakeHotKeyService service;
    ManualMainQueue mainQueue;
    std::shared_ptr<AppState> state;
    std::shared_ptr<HotKeyController> controller;

    // Nullopt leaves the preference unset, and the state then falls back to controlOptionP.
    explicit HotKeyFixture(std::optional<std::string> stored) {
        if (stored)
            store.set("hotKeyBinding", *stored);
        // Built after the store is seeded, because the state takes its initial choice from the
        // store. The seed itself must not show up in store.writes: cases with a stored value and
        // no request expect that list to be empty.
        state = std::make_shared<AppState>(store);
    }
    // Kept apart from the constructor because creating the controller installs the handler and
    // registers the chord at once. Whatever the service should refuse at start has to be set up
    // before this call.
    void start() { controller = HotKeyController::create(state, service, mainQueue); }
};

// One row of the table: the first fields set the scene, the rest state what must hold afterwards.
// An expectation left out still counts: empty calls, an empty registered list, no error and no
// writes are checked too. Designated initializers must follow the order of declaration, so moving
// a field breaks rows that name it.
struct Case {
    const char* name = "";
    // The stored choice at start; none leaves the key unset.
    std::optional<std::string> stored = {};
    // Maps a chord name to the status the service returns when asked to register it. For example,
    // {ctrlAltP, 10} produces a message with "X11 error 10".
    std::map<std::string, int64_t> takenAtStart = {};
    // Chords other programs take once the controller has started.
    std::map<std::string, int64_t> takenLater = {};
    // Without a value no request is made, and the case tests the start alone.
    std::optional<HotKeyBinding> request = {};

    // The complete expected log in order, including the calls made at start.
    std::vector<std::string> calls = {};
    // Chords still held at the end. A chord that was registered and then given up shows in calls
    // but not here.
    std::vector<std::string> registered = {};
    HotKeyBinding binding = HotKeyBinding::controlOptionP;
    std::optional<std::string> error = {};
    // The stored value written for the request, if one is.
    std::optional<std::string> written = {};
    // The chord of the user's own written with it, if one is.
    std::optional<std::string> writtenChord = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes instead of by name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class HotKeyControllerCases : public ::testing::TestWithParam<Case> {};

// Runs start, an optional change in what is taken, and an optional request, then compares
// everything visible from outside. The main queue is never drained here, so the answer to a
// request must arrive without a later turn.
TEST_P(HotKeyControllerCases, RegistersConfirmsOrRestores) {
    auto const& c = GetParam();
    HotKeyFixture f(c.stored);
    f.service.takenByOthers = c.takenAtStart;
    f.start();
    // Added after start so that the first registration still succeeds. With Ctrl+Alt+P at 10 and
    // Super+Shift+P at 11, the request fails with 11 and the attempt to restore fails with 10.
    for (auto const& [name, status] : c.takenLater)
        f.service.takenByOthers[name] = status;
    if (c.request)
        HotKeyController::request(*f.state, *c.request);

    // The old chord is released before the new one is tried. If Super+Shift+P is refused, the log
    // therefore reads unregister Ctrl+Alt+P, register Super+Shift+P, register Ctrl+Alt+P, the last
    // call being the restore. When nothing was held, after a failed start or from disabled, there
    // is no unregister call.
    EXPECT_THAT(f.service.calls, ElementsAreArray(c.calls));
    EXPECT_THAT(f.service.registered(), ElementsAreArray(c.registered));
    EXPECT_EQ(f.controller->isRegistered(), !c.registered.empty());
    // The choice and the registration are separate facts. After a failed start or a failed restore
    // the binding stays controlOptionP although no chord is held.
    EXPECT_EQ(*f.state->hotKeyBinding(), c.binding);
    // When both the request and the restore fail, the message names the requested chord and its
    // status, 11 in that case, and the status 10 of the restore goes unmentioned.
    EXPECT_EQ(*f.state->hotKeyError(), c.error);
    // Answered either way: the request never stays pending.
    EXPECT_EQ(*f.state->requestedHotKeyBinding(), std::nullopt);
    // A row that sets writtenChord must set written as well, since it is dereferenced in this
    // branch.
    if (c.writtenChord) {
        // The order matters: the chord is written before the choice, so "custom" is not stored
        // ahead of the chord it refers to.
        EXPECT_THAT(f.store.writes, ElementsAre("hotKeyChord", "hotKeyBinding"));
        EXPECT_EQ(f.store.string("hotKeyChord"), *c.writtenChord);
        EXPECT_EQ(f.store.string("hotKeyBinding"), *c.written);
    } else if (c.written) {
        EXPECT_THAT(f.store.writes, ElementsAre("hotKeyBinding"));
        EXPECT_EQ(f.store.string("hotKeyBinding"), *c.written);
    } else {
        // Covers a refusal at once too: the choice is stored after the chord is registered, so a
        // failed request has nothing to take back in the store.
        EXPECT_THAT(f.store.writes, IsEmpty());
    }
    // The handler stays installed even when the choice is disabled or registration failed, so a
    // later request needs no second install.
    EXPECT_TRUE(f.service.hasHandler());
}

// The status is fixed at 10, so rows that use this helper must have the chord taken with 10. Cases
// with another status spell out the whole message.
std::string takenMessage(const char* title) {
    return std::string("Could not register ") + title + " (X11 error 10). It may be used by another app.";
}

// The lambda at the end turns each row's name into the test name, so names must be unique and hold
// only letters, digits or underscores. Two rows are easy to misread: requesting the chord already
// in force is not skipped but unregisters, registers and writes it again, and the stored value
// "Command-Shift-P" falls back to Ctrl+Alt+P because the match is case-sensitive, without the
// store being corrected.
INSTANTIATE_TEST_SUITE_P(
    Cycle, HotKeyControllerCases,
    ::testing::Values(
        Case{.name = "startRegistersTheDefaultChord",
             .calls = {"install handler", "register Ctrl+Alt+P"},
             .registered = {ctrlAltP},
             .binding = HotKeyBinding::controlOptionP},
        Case{.name = "startRegistersTheStoredChord",
             .stored = "command-shift-p",
             .calls = {"install handler", "register Super+Shift+P"},
             .registered = {superShiftP},
             .binding = HotKeyBinding::commandShiftP},
        Case{.name = "startWithATakenChordReportsItAndKeepsTheStoredChoice",
             .stored = "control-option-p",
             .takenAtStart = {{ctrlAltP, 10}},
             .calls = {"install handler", "register Ctrl+Alt+P"},
             .binding = HotKeyBinding::controlOptionP,
             .error = takenMessage("Ctrl+Alt+P")},
        Case{.name = "startDisabledRegistersNothing",
             .stored = "disabled",
             .calls = {"install handler"},
             .binding = HotKeyBinding::disabled},
        Case{.name = "changeMovesTheChordAndStoresIt",
             .request = HotKeyBinding::commandShiftP,
             .calls = {"install handler", "register Ctrl+Alt+P", "unregister Ctrl+Alt+P",
                       "register Super+Shift+P"},
             .registered = {superShiftP},
             .binding = HotKeyBinding::commandShiftP,
             .written = "command-shift-p"},
        Case{.name = "takenChordRestoresThePreviousOne",
             .takenAtStart = {{superShiftP, 10}},
             .request = HotKeyBinding::commandShiftP,
             .calls = {"install handler", "register Ctrl+Alt+P", "unregister Ctrl+Alt+P",
                       "register Super+Shift+P", "register Ctrl+Alt+P"},
             .registered = {ctrlAltP},
             .binding = HotKeyBinding::controlOptionP,
             .error = takenMessage("Super+Shift+P")},
        Case{.name = "theStatusIsPrintedSigned",
             .takenAtStart = {{superShiftP, -9878}},
             .request = HotKeyBinding::commandShiftP,
             .calls = {"install handler", "register Ctrl+Alt+P", "unregister Ctrl+Alt+P",
                       "register Super+Shift+P", "register Ctrl+Alt+P"},
             .registered = {ctrlAltP},
             .binding = HotKeyBinding::controlOptionP,
             .error = "Could not register Super+Shift+P (X11 error -9878). It may be used by another app."},
        Case{.name = "whenTheRestoreFailsTooOnlyTheRequestIsReported",
             .takenLater = {{ctrlAltP, 10}, {superShiftP, 11}},
             .request = HotKeyBinding::commandShiftP,
             .calls = {"install handler", "register Ctrl+Alt+P", "unregister Ctrl+Alt+P",
                       "register Super+Shift+P", "register Ctrl+Alt+P"},
             .binding = HotKeyBinding::controlOptionP,
             .error = "Could not register Super+Shift+P (X11 error 11). It may be used by another app."},
        Case{.name = "theChordInForceIsRegisteredAndStoredAgain",
             .request = HotKeyBinding::controlOptionP,
             .calls = {"install handler", "register Ctrl+Alt+P", "unregister Ctrl+Alt+P",
                       "register Ctrl+Alt+P"},
             .registered = {ctrlAltP},
             .binding = HotKeyBinding::controlOptionP,
             .written = "control-option-p"},
        Case{.name = "disablingFreesTheChord",
             .request = HotKeyBinding::disabled,
             .calls = {"install handler", "register Ctrl+Alt+P", "unregister Ctrl+Alt+P"},
             .binding = HotKeyBinding::disabled,
             .written = "disabled"},
        Case{.name = "aFreeChordAfterAFailedStartClearsTheError",
             .takenAtStart = {{ctrlAltP, 10}},
             .request = HotKeyBinding::commandShiftP,
             .calls = {"install handler", "register Ctrl+Alt+P", "register Super+Shift+P"},
             .registered = {superShiftP},
             .binding = HotKeyBinding::commandShiftP,
             .written = "command-shift-p"},
        Case{.name = "aTakenChordFromDisabledLeavesNothingRegistered",
             .stored = "disabled",
             .takenAtStart = {{superShiftP, 10}},
             .request = HotKeyBinding::commandShiftP,
             .calls = {"install handler", "register Super+Shift+P"},
             .binding = HotKeyBinding::disabled,
             .error = takenMessage("Super+Shift+P")},
        Case{.name = "aChordOfTheUsersOwnIsRegisteredAndStoredBesideTheChoice",
             .request = ctrlShiftF12Binding,
             .calls = {"install handler", "register Ctrl+Alt+P", "unregister Ctrl+Alt+P",
                       "register Ctrl+Shift+F12"},
             .registered = {ctrlShiftF12},
             .binding = ctrlShiftF12Binding,
             .written = "custom",
             .writtenChord = "ctrl+shift+f12"},
        Case{.name = "aTakenChordOfTheUsersOwnIsReportedByItsKeys",
             .takenAtStart = {{ctrlShiftF12, 10}},
             .request = ctrlShiftF12Binding,
             .calls = {"install handler", "register Ctrl+Alt+P", "unregister Ctrl+Alt+P",
                       "register Ctrl+Shift+F12", "register Ctrl+Alt+P"},
             .registered = {ctrlAltP},
             .binding = HotKeyBinding::controlOptionP,
             .error = takenMessage("Ctrl+Shift+F12")},
        Case{.name = "aStoredValueInAnotherCaseFallsBackToCtrlAltP",
             .stored = "Command-Shift-P",
             .calls = {"install handler", "register Ctrl+Alt+P"},
             .registered = {ctrlAltP},
             .binding = HotKeyBinding::controlOptionP}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(HotKeyControllerTests, APressTogglesInALaterTurnOfTheMainQueue) {
    HotKeyFixture f(std::nullopt);
    f.start();
    // Copied as a plain bool so that later comparisons use the value from before the first press.
    bool const before = *f.state->userEnabled();
    f.service.press(ctrlAltP);
    // Not inside the window system's delivery.
    EXPECT_EQ(*f.state->userEnabled(), before);
    EXPECT_EQ(f.mainQueue.pendingCount(), 1u);
    f.mainQueue.runAll();
    EXPECT_EQ(*f.state->userEnabled(), !before);
    // The toggle is saved under its own key, and the press leaves the hot key preferences alone.
    EXPECT_THAT(f.store.writes, ElementsAre("userEnabled"));

    // After a change only the new chord reaches the handler.
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    f.service.press(ctrlAltP);
    // The queue was drained above, so a count of zero shows that the released chord queued
    // nothing.
    EXPECT_EQ(f.mainQueue.pendingCount(), 0u);
    f.service.press(superShiftP);
    f.mainQueue.runAll();
    // The second toggle brings the setting back to where it began.
    EXPECT_EQ(*f.state->userEnabled(), before);
}

TEST(HotKeyControllerTests, ARepeatedFailureIsAnnouncedAgain) {
    HotKeyFixture f(std::nullopt);
    f.service.takenByOthers[superShiftP] = 10;
    f.start();
    std::vector<std::optional<std::string>> seen;
    // Subscribing delivers the current value at once, which accounts for the first of the five
    // entries expected below. Each of the two requests then adds a nullopt and a message. The
    // second entry shows that clearing an error that is already empty still notifies.
    auto token =
        f.state->hotKeyError().subscribe([&](const std::optional<std::string>& e) { seen.push_back(e); });
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    // Each request clears the old message first, so a listener sees every
    // answer even when the text is the same.
    auto const message = takenMessage("Super+Shift+P");
    EXPECT_THAT(seen, ElementsAre(std::nullopt, std::nullopt, message, std::nullopt, message));
}

TEST(HotKeyControllerTests, AChordLostToAKeyboardChangeIsReportedUntilItIsTakenAgain) {
    HotKeyFixture f(std::nullopt);
    f.start();
    ASSERT_EQ(*f.state->hotKeyError(), std::nullopt);

    // Another program holds the key that carries P in the new keymap.
    f.service.changeRegistration(ctrlAltP, 10);
    EXPECT_EQ(*f.state->hotKeyError(),
              "Could not register Ctrl+Alt+P (X11 error 10). It may be used by another app.");
    // The choice itself is kept: it is what the service tries to take again.
    EXPECT_EQ(*f.state->hotKeyBinding(), HotKeyBinding::controlOptionP);
    // Remains true although the key is lost for now: it tells that the controller still has the
    // chord placed with the service, not that a press would arrive.
    EXPECT_TRUE(f.controller->isRegistered());

    // Status 0 means the chord is held again, which clears the message about its loss.
    f.service.changeRegistration(ctrlAltP, 0);
    EXPECT_EQ(*f.state->hotKeyError(), std::nullopt);

    // A chord no longer in force (changed since) says nothing.
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    f.service.changeRegistration(ctrlAltP, 10);
    EXPECT_EQ(*f.state->hotKeyError(), std::nullopt);
}

// The desktop may ask the user before it grants a chord, long after the
// request was confirmed: a refusal then undoes the change as a refusal at
// once would, and a verdict on the chord in force since start is only a
// message.
TEST(HotKeyControllerTests, AChangeRefusedLaterPutsThePreviousChoiceBack) {
    HotKeyFixture f(std::nullopt);
    // Registration now succeeds provisionally, and the real verdict arrives through
    // changeRegistration. That is why the request below is confirmed before the desktop has
    // answered.
    f.service.answersLater = true;
    f.start();
    // Grants the chord from start, so the only verdict still open after the request is the one on
    // Super+Shift+P.
    f.service.changeRegistration(ctrlAltP, 0);
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    ASSERT_EQ(*f.state->hotKeyBinding(), HotKeyBinding::commandShiftP);
    // Drops the write made when the request was confirmed, so the check below sees just what the
    // refusal writes.
    f.store.writes.clear();

    f.service.changeRegistration(superShiftP, 1);
    EXPECT_EQ(*f.state->hotKeyError(),
              "Could not register Super+Shift+P (X11 error 1). It may be used by another app.");
    EXPECT_EQ(*f.state->hotKeyBinding(), HotKeyBinding::controlOptionP);
    EXPECT_EQ(*f.state->requestedHotKeyBinding(), std::nullopt);
    EXPECT_THAT(f.service.registered(), ElementsAre(ctrlAltP));
    EXPECT_EQ(f.controller->currentBinding(), HotKeyBinding::controlOptionP);
    // Unlike a refusal at once, a late one has to write: "command-shift-p" was already stored on
    // confirmation, and the previous choice must replace it or the next start would use the
    // refused chord.
    EXPECT_THAT(f.store.writes, ElementsAre("hotKeyBinding"));
    EXPECT_EQ(f.store.string("hotKeyBinding"), std::optional<std::string>("control-option-p"));

    // The restored chord granted again (a desktop that made its session
    // anew) leaves the answer to the refused request standing.
    f.service.changeRegistration(ctrlAltP, 0);
    EXPECT_EQ(*f.state->hotKeyError(),
              "Could not register Super+Shift+P (X11 error 1). It may be used by another app.");

    // The restored chord's own verdict is no change to undo.
    f.service.changeRegistration(ctrlAltP, 2);
    EXPECT_EQ(*f.state->hotKeyBinding(), HotKeyBinding::controlOptionP);
    EXPECT_THAT(f.service.registered(), ElementsAre(ctrlAltP));

    // A granted change stays, and a later loss of it is only reported.
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    // The grant settles the change. From here the previous choice is no longer restored, so the
    // status 2 that follows leaves Super+Shift+P in place.
    f.service.changeRegistration(superShiftP, 0);
    f.service.changeRegistration(superShiftP, 2);
    EXPECT_EQ(*f.state->hotKeyBinding(), HotKeyBinding::commandShiftP);
    EXPECT_THAT(f.service.registered(), ElementsAre(superShiftP));
}

// A service that knows why it refused (the user declined in the desktop's
// dialog, the desktop binds nothing) gives its own words, whether the
// refusal comes at once or later; other statuses keep the usual message.
TEST(HotKeyControllerTests, AServicesOwnWordsForARefusalReplaceTheUsualMessage) {
    HotKeyFixture f(std::nullopt);
    f.service.answersLater = true;
    // Gives status 1 a cause of its own. Status 2 has no entry, so the last check gets the usual
    // wording.
    f.service.ownRefusals[1] = HotKeyRefusal::Cause::declined;
    // Refuses during the register call even though answersLater is set, which covers the refusal
    // at once. The call after the first check covers the late one.
    f.service.takenByOthers[superShiftP] = 1;
    f.start();
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    EXPECT_EQ(*f.state->hotKeyError(),
              "Could not register Super+Shift+P (fake 1): it was declined when the desktop asked.");

    // Ctrl+Alt+P is in force again after the restore, so a failure of its own replaces the message
    // about Super+Shift+P.
    f.service.changeRegistration(ctrlAltP, 1);
    EXPECT_EQ(*f.state->hotKeyError(),
              "Could not register Ctrl+Alt+P (fake 1): it was declined when the desktop asked.");
    f.service.changeRegistration(ctrlAltP, 2);
    EXPECT_EQ(*f.state->hotKeyError(),
              "Could not register Ctrl+Alt+P (X11 error 2). It may be used by another app.");
}

TEST(HotKeyControllerTests, DestructionFreesTheChordAndPressesDoNothingAfterwards) {
    HotKeyFixture f(std::nullopt);
    f.start();
    // Leaves just the calls made by the destructor to compare.
    f.service.calls.clear();
    f.controller.reset();
    // The chord is released first and the handler removed last.
    EXPECT_THAT(f.service.calls, ElementsAre("unregister Ctrl+Alt+P", "remove handler"));
    EXPECT_THAT(f.service.registered(), IsEmpty());
    f.service.press(ctrlAltP);
    EXPECT_EQ(f.mainQueue.pendingCount(), 0u);
    // Requests reach nobody.
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    EXPECT_THAT(f.service.registered(), IsEmpty());
}

TEST(HotKeyControllerTests, AToggleQueuedBeforeTheStateWentDoesNothing) {
    HotKeyFixture f(std::nullopt);
    f.start();
    f.service.press(ctrlAltP);
    // Drops the fixture's reference while the controller is alive and the toggle is queued. If
    // either kept the state alive, the toggle would run and write "userEnabled". It also means the
    // controller is destroyed after its state, at the end of the test.
    f.state.reset();
    f.mainQueue.runAll();
    EXPECT_THAT(f.store.writes, IsEmpty());
}

// Checks the wiring in AppCore rather than the controller alone. The fakes are declared before the
// core because they must outlive it.
TEST(HotKeyControllerTests, TheDelegateRegistersTheStoredChordAtStart) {
    RecordingPreferencesStore preferences;
    preferences.set("hotKeyBinding", std::string("command-shift-p"));
    FakeClock clock{Instant{}};
    ManualMainQueue mainQueue;
    FakeWallClockTimer timer;
    SystemEventHub events;
    FakeScreenService screens;
    FakeOverlayHost overlayHost;
    FakeHotKeyService hotKeys;
    // Makes the registration during construction fail, so the message proves that the core tried
    // the stored chord and not the default.
    hotKeys.takenByOthers[superShiftP] = 10;
    {
        AppCore core({.preferences = preferences,
                      .screens = screens,
                      .overlayHost = overlayHost,
                      .renderTile = CountingRenderer().function(),
                      .clock = clock,
                      .mainQueue = mainQueue,
                      .scheduleTimer = timer,
                      .systemEvents = events,
                      .hotKeys = &hotKeys});
        EXPECT_EQ(*core.appState().hotKeyError(), takenMessage("Super+Shift+P"));
        // Frees Super+Shift+P, and the request then moves to Ctrl+Alt+P, so that a chord is really
        // held when the core is destroyed.
        hotKeys.takenByOthers.clear();
        HotKeyController::request(core.appState(), HotKeyBinding::controlOptionP);
        EXPECT_THAT(hotKeys.registered(), ElementsAre(ctrlAltP));
    }
    // The inner block has ended, so these checks show that destroying the core releases the chord
    // and removes the handler.
    EXPECT_THAT(hotKeys.registered(), IsEmpty());
    EXPECT_FALSE(hotKeys.hasHandler());
}

} // namespace

namespace {

// Where the desktop offers no global shortcuts there is no controller: a
// request is taken as it is, stored for the status (which gives the line
// that binds the chord by hand) and for a later session on a desktop that
// offers them. Left unanswered, `leafshade shortcut` would end in "did not
// confirm" and the choice could never change.
TEST(HotKeyControllerTests, WithoutAShortcutServiceTheChoiceIsTakenAtOnce) {
    RecordingPreferencesStore preferences;
    FakeClock clock{Instant{}};
    ManualMainQueue mainQueue;
    FakeWallClockTimer timer;
    SystemEventHub events;
    FakeScreenService screens;
    FakeOverlayHost overlayHost;
    // hotKeys is left out here, which is what makes hasGlobalShortcut false.
    AppCore core({.preferences = preferences,
                  .screens = screens,
                  .overlayHost = overlayHost,
                  .renderTile = CountingRenderer().function(),
                  .clock = clock,
                  .mainQueue = mainQueue,
                  .scheduleTimer = timer,
                  .systemEvents = events});
    auto& state = core.appState();
    EXPECT_FALSE(core.hasGlobalShortcut());
    // Each value differs from the one before it, and the first differs from the default, so a
    // request that was ignored could not pass on a leftover value.
    for (auto const binding :
         {HotKeyBinding::commandShiftP, HotKeyBinding::disabled, HotKeyBinding::controlOptionP}) {
        // Cleared on every pass, otherwise the write from an earlier binding would satisfy the
        // check below.
        preferences.writes.clear();
        HotKeyController::request(state, binding);
        EXPECT_EQ(*state.hotKeyBinding(), binding);
        EXPECT_FALSE(state.hotKeyError()->has_value());
        EXPECT_FALSE(state.requestedHotKeyBinding()->has_value());
        EXPECT_THAT(preferences.writes, Contains("hotKeyBinding"));
    }
}

} // namespace

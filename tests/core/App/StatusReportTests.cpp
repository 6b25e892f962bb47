/*
 * Checks how a status report carries the application's state to its two readers, a person and a
 * script. Most tests fill an AppState, let StatusReport::capture combine it with an overlay
 * provider (or null for none), then compare the sentences of toText() and summary() with the keys
 * of toJson(). Feeding that JSON back to fromJson() must give an equal report, and edited copies
 * of it stand for senders that know more or fewer fields. Details that capture() does not take
 * from the state, such as missing desktop services, are set on the report afterwards, so those
 * tests must change the report before they render it.
 */
#include "App/StatusReport.h"
#include "State/AppState.h"
#include "support/RecordingPreferencesStore.h"
#include "support/ScopedIcuDefaults.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace leafshade;
using leafshade::testing::RecordingPreferencesStore;

namespace {

// Answers the same held-back overlay each time. Naming KDE matters: it selects the remedy with
// Alt+Shift+F12 expected below, where NoCompositor, which names no desktop, gets the general one
// about picom.
class FixedOverlay final : public OverlayStatusProvider {
public:
    OverlayStatus overlayStatus() const override {
        return {2, PauseReason{.cause = PauseReason::Cause::noCompositor, .desktop = DesktopFamily::kde}};
    }
};

TEST(StatusReport, CapturesTheStateAndTheOverlayAndSurvivesJson) {
    RecordingPreferencesStore store;
    AppState state(store);
    state.setUserEnabled(true);
    state.setIntensity(0.3f);
    state.hotKeyError().set("Shortcut taken");
    // Closes the schedule's gate directly. The test adds no interval and does not switch the
    // schedule on, so the pause it expects rests on this flag alone.
    state.isScheduleActive().set(false);
    // The tab shows how the two outputs differ: JSON keeps the character itself, while the text
    // prints a backslash and a t. Game is added before Chat, yet both outputs list Chat first, so
    // the order of adding is not what the report keeps.
    state.addExcludedApplication({"org.example.Game", "Game\tof Life", std::nullopt});
    state.addExcludedApplication({"org.example.Chat", "Chat", "file:///usr/share/applications/chat.desktop"});
    state.setFrontmostDesktopEntryId("org.example.Editor");
    FixedOverlay overlay;

    auto report = StatusReport::capture(state, &overlay);
    EXPECT_TRUE(report.userEnabled);
    // The user's switch is on, but a closed gate is enough to make the overlay invisible; the two
    // values are reported separately so a reader can tell "off" from "paused".
    EXPECT_FALSE(report.effectiveVisible);
    EXPECT_EQ(report.statusText, "Paused by schedule");
    EXPECT_EQ(report.presetID, "classic-matte");
    // Compared exactly, without a tolerance: the report has to hand on the stored float unrounded.
    // Rounding to a percentage belongs to the sentences.
    EXPECT_EQ(report.intensity, 0.3f);
    EXPECT_EQ(report.hotKeyError, "Shortcut taken");
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping;
    // without them the commas inside would split the macro's arguments.
    EXPECT_EQ(report.overlay, (OverlayStatus{2, PauseReason{.cause = PauseReason::Cause::noCompositor,
                                                            .desktop = DesktopFamily::kde}}));
    // The schedule's gate comes before the overlay layer's; each with its
    // code beside the words a person reads.
    EXPECT_EQ(report.toJson()["pause"]["code"], "outside-schedule");
    // The overlay's own reason keeps a key to itself, so it is not lost while the schedule's
    // reason takes the place under "pause".
    EXPECT_EQ(report.toJson()["overlayHeldBack"]["code"], "no-compositor");
    EXPECT_EQ(report.toJson()["overlayHeldBackReason"],
              "Paused: no compositor is running. Turn compositing on with Alt+Shift+F12, or in System "
              "Settings under Display and Monitor, Compositor.");
    EXPECT_EQ(report.frontmostApplication, "org.example.Editor");
    // The instance adds what captures show, as its desktop says.
    report.captureNote = "GNOME's own screenshots leave the texture out; screencasts include it.";
    // An entry is written with its id and name alone; the file URL given for Chat above does not
    // appear.
    EXPECT_EQ(report.toJson()["excludedApplications"],
              nlohmann::json::parse(R"([{"id": "org.example.Chat", "name": "Chat"},
                                        {"id": "org.example.Game", "name": "Game\tof Life"}])"));
    // Made after captureNote is set, so the comparison covers the fields the instance fills in
    // later as well as the captured ones.
    EXPECT_EQ(StatusReport::fromJson(report.toJson()), report);
    EXPECT_EQ(report.toJson()["frontmostApplication"], "org.example.Editor");
    // The newline on both sides of the expected text pins the whole line, so extra words before or
    // after it would fail the test too.
    EXPECT_NE(report.toText().find("\nExcluded applications: Chat, Game\\tof Life\n"), std::string::npos);
    EXPECT_NE(report.toText().find("\nCapture: GNOME's own screenshots leave the texture out; screencasts "
                                   "include it.\n"),
              std::string::npos);

    // A null provider means nothing is known about the overlay. The count is then null in JSON,
    // which differs from a provider that answers zero.
    auto headless = StatusReport::capture(state, nullptr);
    EXPECT_EQ(headless.overlay, std::nullopt);
    EXPECT_EQ(headless.toJson()["overlayWindowCount"], nullptr);
    EXPECT_EQ(StatusReport::fromJson(headless.toJson()), headless);
    EXPECT_NE(headless.toText().find("Overlay: on, paused: outside the schedule's times. "),
              std::string::npos);

    state.removeExcludedApplication("org.example.Chat");
    state.removeExcludedApplication("org.example.Game");
    state.setFrontmostDesktopEntryId(std::nullopt);
    auto empty = StatusReport::capture(state, nullptr);
    EXPECT_EQ(empty.toJson()["frontmostApplication"], nullptr);
    // An empty list stays an array, while an absent frontmost application becomes null, so a
    // script can loop over the exclusions without checking for null first.
    EXPECT_EQ(empty.toJson()["excludedApplications"], nlohmann::json::array());
    EXPECT_NE(empty.toText().find("\nExcluded applications: none\n"), std::string::npos);
}

// Where the back end lacks the frontmost application or global shortcuts,
// what is chosen is kept but never takes effect, and the status says so
// instead of looking as if it worked.
TEST(StatusReport, SaysWhatNeverTakesEffectOnThisDesktop) {
    RecordingPreferencesStore store;
    AppState state(store);
    state.addExcludedApplication({"org.example.Game", "Game", std::nullopt});
    auto report = StatusReport::capture(state, nullptr);
    // Capturing takes just the state and the overlay provider, so what the desktop lacks is set on
    // the report by hand here.
    report.followsFrontmostApplication = false;
    report.hasGlobalShortcut = false;
    // This error must not reach the sentence: the line expected below explains the missing service
    // in its place. With no global shortcuts at all, trouble with one chord says nothing useful.
    report.hotKeyError = "left over";
    EXPECT_EQ(StatusReport::fromJson(report.toJson()), report);
    EXPECT_EQ(report.toJson()["hasGlobalShortcut"], false);
    auto text = report.toText();
    EXPECT_NE(text.find("\nShortcut: Ctrl+Alt+P (never in effect here: this desktop offers no global "
                        "shortcuts; bind `leafshade toggle` to a key in the desktop's own settings, on sway "
                        "with `bindsym Ctrl+Alt+p exec leafshade toggle` in its configuration)\n"),
              std::string::npos)
        << text;
    // The line to add is the chosen chord's, in sway's names for the keys.
    report.hotKeyBinding = HotKeyBinding::commandShiftP;
    // The command key becomes Mod4 and the letter is lower case, as sway's configuration writes
    // them; the advice has to follow the chosen binding, not repeat the default chord.
    EXPECT_NE(report.toText().find("`bindsym Mod4+Shift+p exec leafshade toggle`"), std::string::npos)
        << report.toText();
    report.hotKeyBinding = HotKeyBinding::controlOptionP;
    EXPECT_NE(text.find("\nExcluded applications: Game (never in effect here: this desktop does not tell "
                        "which application is in front)\n"),
              std::string::npos)
        << text;
    // No shortcut chosen: nothing to say.
    report.hotKeyBinding = HotKeyBinding::disabled;
    report.hotKeyError.reset();
    EXPECT_NE(report.toText().find("\nShortcut: None\n"), std::string::npos);
}

TEST(StatusReport, SaysWhyWhereTheBackEndCanAndThatItMayChange) {
    RecordingPreferencesStore store;
    AppState state(store);
    state.addExcludedApplication({"org.example.Game", "Game", std::nullopt});
    auto report = StatusReport::capture(state, nullptr);
    report.followsFrontmostApplication = false;
    report.hasGlobalShortcut = false;
    // The arguments are, in order, the reasons for the frontmost application, the global shortcut
    // and full screen. Having a reason changes the wording from "never in effect here" to "not in
    // effect now", because a shell extension may start later.
    report.setUnavailableReasons(
        ServiceReason{ServiceReason::Cause::gnomeExtensionNotServing,
                      {words("the shell extension is not running")}},
        ServiceReason{ServiceReason::Cause::gnomeExtensionNotServing,
                      {words("the shell extension is not running; or bind "), command("leafshade toggle")}},
        std::nullopt);
    EXPECT_EQ(report.toJson()["globalShortcutUnavailableCode"], "gnome-extension-not-serving");
    EXPECT_EQ(report.toJson()["fullScreenUnavailableCode"], nullptr);
    EXPECT_EQ(StatusReport::fromJson(report.toJson()), report);
    // The JSON holds the finished sentence, with its pieces already joined: the part made by
    // command() shows up in the text between backticks.
    EXPECT_EQ(report.toJson()["globalShortcutUnavailableReason"], *report.globalShortcutUnavailableReason);
    auto text = report.toText();
    EXPECT_NE(text.find("\nShortcut: Ctrl+Alt+P (not in effect now: the shell extension is not running; or "
                        "bind `leafshade toggle`)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("\nExcluded applications: Game (not in effect now: the shell extension is not running)\n"),
        std::string::npos)
        << text;
    // An older instance sends no reasons; a mistyped one is refused.
    auto json = report.toJson();
    json.erase("globalShortcutUnavailableReason");
    EXPECT_EQ(StatusReport::fromJson(json)->globalShortcutUnavailableReason, std::nullopt);
    // A missing reason leaves its field empty, but a number where words belong makes the whole
    // report unreadable. Dropping just that field would hide that the sender and reader disagree.
    json["frontmostApplicationUnavailableReason"] = 3;
    EXPECT_EQ(StatusReport::fromJson(json), std::nullopt);
}

// Where the desktop decides the keys, the status names those that work and
// where they are changed; an error about the chord says more and comes first.
// A newer instance may pause, or miss a service, for a reason this command
// has no words for: it is paused all the same, in the words that instance
// sent beside the code, whether the reason comes from the overlay layer or
// from a gate only that instance has.
TEST(StatusReport, AReasonOnlyANewerInstanceKnowsIsShownInItsWords) {
    RecordingPreferencesStore store;
    AppState state(store);
    state.setUserEnabled(true);
    state.addExcludedApplication({"org.example.Game", "Game", std::nullopt});
    FixedOverlay overlay;
    // A complete, valid report serves as the base, so each case below differs from it only in the
    // pause reasons.
    auto const sent = StatusReport::capture(state, &overlay).toJson();
    // The code is one the reader has no cause for. The clause and the remedy are sent apart from
    // the full sentence so that each can be placed inside a line of the reader's own making.
    nlohmann::json const asleep = {{"code", "display-asleep"},
                                   {"text", "Paused: the display sleeps. It comes back when it wakes."},
                                   {"clause", "the display sleeps"},
                                   {"remedy", "It comes back when it wakes."},
                                   {"detail", ""},
                                   {"desktop", "other"}};
    // The key named by field receives the reason. The expected overlayLine includes its newline,
    // and summary is the short form, which leaves out the remedy.
    struct Case {
        const char* where;
        const char* field;
        nlohmann::json reason;
        const char* overlayLine;
        const char* summary;
    };
    // The last case has no clause to put after "on, paused:", so the text ends its own sentence
    // with "Overlay: on." and appends the sender's sentence whole. The summary, which has room for
    // a clause alone, falls back to a bare "paused".
    const Case cases[] = {
        {"the overlay layer", "overlayHeldBack", asleep,
         "Overlay: on, paused: the display sleeps. It comes back when it wakes.\n",
         "Overlay: on, paused: the display sleeps (Soft Wove, 40%)"},
        {"a gate of its own", "pause", asleep,
         "Overlay: on, paused: the display sleeps. It comes back when it wakes.\n",
         "Overlay: on, paused: the display sleeps (Soft Wove, 40%)"},
        {"an instance that sends the sentence alone",
         "overlayHeldBack",
         {{"code", "display-asleep"}, {"text", "Paused: the display sleeps."}},
         "Overlay: on. Paused: the display sleeps.\n",
         "Overlay: on, paused (Soft Wove, 40%)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.where);
        auto json = sent;
        // Clears the missing compositor that FixedOverlay reported; otherwise the case that fills
        // "pause" would carry two reasons. The cases about the overlay layer overwrite this null
        // on the next line.
        json["overlayHeldBack"] = nullptr;
        json[c.field] = c.reason;
        auto const report = StatusReport::fromJson(json);
        ASSERT_TRUE(report);
        auto const pause = report->pauseReason();
        ASSERT_TRUE(pause);
        EXPECT_EQ(pause->code(), "display-asleep");
        // Cuts out the first line with its newline and compares it whole. Were there no newline,
        // npos + 1 would wrap to 0 and give an empty string, which matches no case.
        EXPECT_EQ(report->toText().substr(0, report->toText().find('\n') + 1), c.overlayLine);
        EXPECT_EQ(report->summary(), c.summary);
        // Passed on (by `status --json`), it is still the instance's.
        EXPECT_EQ(report->toJson()["pause"]["code"], "display-asleep");
    }

    // A service reason travels as its words beside its code already.
    auto json = sent;
    json["followsFrontmostApplication"] = false;
    // Again a code without a meaning here. The sentence must come from the words sent beside it,
    // and the backticks they already contain are kept as they are.
    json["frontmostApplicationUnavailableCode"] = "window-list-behind-a-gate";
    json["frontmostApplicationUnavailableReason"] = "the compositor shows its window list only to `friends`";
    auto const report = StatusReport::fromJson(json);
    ASSERT_TRUE(report);
    EXPECT_NE(report->toText().find("\nExcluded applications: Game (not in effect now: the compositor shows "
                                    "its window list only to `friends`)\n"),
              std::string::npos)
        << report->toText();
}

TEST(StatusReport, NamesTheKeysTheDesktopAssigned) {
    RecordingPreferencesStore store;
    AppState state(store);
    auto report = StatusReport::capture(state, nullptr);
    // Deliberately different from the chosen Ctrl+Alt+P, so the text has to show both the wish and
    // the keys that really work.
    report.globalShortcutAssignedTrigger = "Ctrl+Shift+F9";
    EXPECT_EQ(StatusReport::fromJson(report.toJson()), report);
    auto text = report.toText();
    EXPECT_NE(text.find("\nShortcut: Ctrl+Alt+P (the desktop assigned Ctrl+Shift+F9; it is changed in the "
                        "desktop's settings)\n"),
              std::string::npos)
        << text;
    report.hotKeyError = "Could not register Ctrl+Alt+P (portal response 1). It may be used by another app.";
    // The search starts at the opening bracket, so it proves that nothing, the assigned keys
    // included, stands before the error.
    EXPECT_NE(report.toText().find("(Could not register Ctrl+Alt+P (portal response 1)"), std::string::npos);
    auto json = report.toJson();
    json.erase("globalShortcutAssignedTrigger");
    EXPECT_EQ(StatusReport::fromJson(json)->globalShortcutAssignedTrigger, std::nullopt);
}

TEST(StatusReport, RefusesMissingOrMistypedFields) {
    RecordingPreferencesStore store;
    AppState state(store);
    auto good = StatusReport::capture(state, nullptr).toJson();
    // A vector of pairs and not a map, because excludedApplications appears three times: as a
    // string, with a numeric id, and without a name. Values are not coerced: "0.2" is no intensity
    // and 0 is no boolean. "control-p-q" has the right type but names no binding.
    for (auto const& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"userEnabled", "yes"},
             {"intensity", "0.2"},
             {"hotKeyBinding", "control-p-q"},
             {"hotKeyError", 3},
             {"overlayWindowCount", "two"},
             {"frontmostApplication", 5},
             {"followsFrontmostApplication", "no"},
             {"hasGlobalShortcut", 0},
             {"excludedApplications", "org.example.Game"},
             {"excludedApplications", nlohmann::json::parse(R"([{"id": 1, "name": "Game"}])")},
             {"excludedApplications", nlohmann::json::parse(R"([{"id": "org.example.Game"}])")},
         }) {
        auto bad = good;
        bad[key] = value;
        EXPECT_EQ(StatusReport::fromJson(bad), std::nullopt) << key;
        bad.erase(key);
        // Optional, or sent only by newer instances.
        if (key != "hotKeyError" && key != "overlayWindowCount" && key != "frontmostApplication" &&
            key != "followsFrontmostApplication" && key != "hasGlobalShortcut" &&
            key != "excludedApplications") {
            // Three keys get this far: userEnabled, intensity and hotKeyBinding. Without them a
            // report cannot be read at all. A new optional field added to the list above needs its
            // key in the condition as well.
            EXPECT_EQ(StatusReport::fromJson(bad), std::nullopt) << key << " missing";
        }
    }
    // Valid JSON of the wrong shape must be answered with nothing. Looking up a string key in an
    // array makes nlohmann::json throw, so the shape has to be checked first.
    EXPECT_EQ(StatusReport::fromJson(nlohmann::json::array()), std::nullopt);
}

} // namespace

namespace {

using leafshade::testing::ScopedIcuLocale;
using leafshade::testing::ScopedIcuTimeZone;

// Builds a moment from calendar fields in UTC. std::tm counts years from 1900 and months from 0,
// so 2026 and 12 are stored as 126 and 11. timegm, unlike mktime, ignores the machine's time zone,
// which keeps the expected times the same wherever the test runs.
Instant utc(int year, int month, int day, int hour, int minute) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    return std::chrono::system_clock::from_time_t(timegm(&fields));
}

class NoCompositor final : public OverlayStatusProvider {
public:
    OverlayStatus overlayStatus() const override {
        return {0, PauseReason{.cause = PauseReason::Cause::noCompositor}};
    }
};

// What a person reads: one sentence per subject, and the same facts under
// stable keys for scripts.
TEST(StatusReport, ReadsAsSentences) {
    // The expected times depend on both defaults: Berlin supplies the +01:00 offset in December,
    // and the German locale the 24-hour form "22:00". The sentences around them stay English.
    ScopedIcuTimeZone zone("Europe/Berlin");
    ScopedIcuLocale locale("de_DE");
    RecordingPreferencesStore store;
    AppState state(store);
    NoCompositor overlay;
    auto const lateEvening = utc(2026, 12, 15, 22, 30); // 23:30 in Berlin

    auto text = StatusReport::capture(state, &overlay, lateEvening).toText();
    // The full text is compared, so a new line or a changed order shows up here. While the user's
    // switch is off, the missing compositor is not mentioned: it is not why the overlay is hidden.
    EXPECT_EQ(text, "Overlay: off\n"
                    "Texture: Soft Wove (classic-matte), intensity 40%\n"
                    "Schedule: off\n"
                    "Shortcut: Ctrl+Alt+P\n"
                    "Full screen: the overlay stays above full-screen windows\n"
                    "Excluded applications: none\n");

    state.setUserEnabled(true);
    // The percentage is relative to the maximum: one eighth is 12.5%, printed as 13%.
    state.setIntensity(AppState::maximumIntensity * 0.125f);
    // Minutes since midnight: 1320 is 22 × 60 and 360 is 6 × 60. The end is smaller than the
    // start, so the range runs across midnight, and 23:30 lies inside it.
    state.addScheduleInterval(1320, 360);
    state.setScheduleEnabled(true);
    state.addExcludedApplication({"org.gimp.GIMP", "GIMP", std::nullopt});
    state.addExcludedApplication({"org.inkscape.Inkscape", "Inkscape", std::nullopt});
    state.hotKeyError().set("Ctrl+Alt+P is taken by another program");
    state.setPausesForFullScreen(true);
    auto report = StatusReport::capture(state, &overlay, lateEvening);
    EXPECT_EQ(report.toText(), "Overlay: on, paused: no compositor is running. Start one (picom) or use a "
                               "desktop that composites.\n"
                               "Texture: Soft Wove (classic-matte), intensity 13%\n"
                               "Schedule: 22:00\u201306:00, allows the overlay now, next change 06:00\n"
                               "Shortcut: Ctrl+Alt+P (Ctrl+Alt+P is taken by another program)\n"
                               "Full screen: the overlay pauses while a full-screen window is in front\n"
                               "Excluded applications: GIMP, Inkscape\n");
    auto json = report.toJson();
    // The range that holds 23:30 on the 15th ends at 06:00 on the 16th, so the date must move on.
    // The offset makes the moment unambiguous for scripts, while nextTransitionText carries the
    // short form for people.
    EXPECT_EQ(json["nextTransition"], "2026-12-16T06:00:00+01:00");
    EXPECT_EQ(json["scheduleRanges"],
              (nlohmann::json{{{"startMinutes", 1320}, {"endMinutes", 360}, {"text", "22:00\u201306:00"}}}));
    EXPECT_EQ(json["nextTransitionText"], "06:00");
    EXPECT_EQ(StatusReport::fromJson(json), report);

    // A reader prints the times as the instance wrote them (in its locale),
    // and writes them itself only for an older instance that sent none.
    json["scheduleRanges"][0]["text"] = "10:00 PM\u20136:00 AM";
    json["nextTransitionText"] = "6:00 AM";
    EXPECT_NE(StatusReport::fromJson(json)->toText().find(
                  "Schedule: 10:00 PM\u20136:00 AM, allows the overlay now, next change 6:00 AM\n"),
              std::string::npos);
    // With the texts gone, the reader has to rebuild them from startMinutes, endMinutes and
    // nextTransition, in its own locale: 1320 becomes 22:00 again, not 10:00 PM.
    json["scheduleRanges"][0].erase("text");
    json.erase("nextTransitionText");
    EXPECT_NE(StatusReport::fromJson(json)->toText().find(
                  "Schedule: 22:00\u201306:00, allows the overlay now, next change 06:00\n"),
              std::string::npos);
    // Leaving the text out is accepted, as just shown, but a number in its place refuses the
    // report.
    json["scheduleRanges"][0]["text"] = 2200;
    EXPECT_EQ(StatusReport::fromJson(json), std::nullopt);

    // Held back by a full-screen window; where the desktop cannot tell, the
    // choice says it is not in effect.
    state.setFullScreenWindowInFront(FullScreenWindow{});
    report = StatusReport::capture(state, &overlay, lateEvening);
    // The overlay still reports a missing compositor, yet the full-screen gate is named, as gates
    // come before the overlay layer. It counts because setPausesForFullScreen(true) was called
    // earlier.
    EXPECT_EQ(report.summary(), "Overlay: on, paused: a full-screen window is in front (Soft Wove, 13%)");
    EXPECT_EQ(StatusReport::fromJson(report.toJson()), report);
    report.fullScreenUnavailableReason = "this desktop does not tell when a window is full screen";
    EXPECT_NE(
        report.toText().find("in front (not in effect: this desktop does not tell when a window is full "
                             "screen)\n"),
        std::string::npos);
    // Opens the full-screen gate again, so that the schedule is the gate at work in the checks
    // below.
    state.setFullScreenWindowInFront(std::nullopt);

    // Disabled with a range kept; held back by the schedule.
    state.setScheduleEnabled(false);
    EXPECT_NE(
        StatusReport::capture(state, &overlay, lateEvening).toText().find("Schedule: off (1 range kept)\n"),
        std::string::npos);
    state.setScheduleEnabled(true);
    // The flag decides the pause, not the moment passed to capture(): 23:30 is within the range,
    // and the report still says it is outside the schedule's times.
    state.isScheduleActive().set(false);
    EXPECT_NE(StatusReport::capture(state, nullptr, lateEvening)
                  .toText()
                  .find("Overlay: on, paused: outside the schedule's times. It comes back at the next range; "
                        "change the ranges or turn the schedule off under Schedule.\n"),
              std::string::npos);
}

} // namespace

TEST(StatusReport, WhatTheInstanceWroteStaysOnItsLine) {
    // Read from an instance, each text with a newline in it: the sentences
    // keep one subject to a line, the status bar's line stays one line.
    StatusReport report;
    // Needed for the first line to give a reason: with the switch off it would read "Overlay:
    // off", and the detail below would not be printed.
    report.userEnabled = true;
    report.overlay = OverlayStatus{
        0, PauseReason{.cause = PauseReason::Cause::overlayWindowFailed, .detail = "refused\nthe window"}};
    report.presetID = "gone\npreset";
    report.hotKeyError = "taken\tby another";
    report.unsavedSettingsReason = "/home/a\nb/.config is read-only";
    report.excludedApplications = {{"org.example.A", "Two\nLines"}};
    auto const text = report.toText();
    // Six lines are the usual subjects, and the seventh is for the unsaved settings. A newline let
    // through unescaped from any of these texts would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
    for (auto const* escaped :
         {"refused\\nthe window", "gone\\npreset", "taken\\tby another", "/home/a\\nb/", "Two\\nLines"})
        EXPECT_NE(text.find(escaped), std::string::npos) << escaped << " in " << text;
    auto const line = report.summary();
    // The summary must not even end in a newline, unlike the lines of toText().
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(line.find("refused\\nthe window"), std::string::npos) << line;
}

// The GNOME services over a fake of Leafshade's shell extension: what the
// controllers see while the extension is away, when it comes, goes and comes
// back, and when the shell refuses a chord.
#include "App/AppCore.h"
#include "Automation/HotKeyController.h"
#include "Exclusions/ExclusionController.h"
#include "Gnome/GnomeServices.h"
#include "Overlay/OverlayController.h"
#include "State/AppState.h"
#include "support/FakeOverlayPlatform.h"
#include "support/RecordingPreferencesStore.h"
#include "support/ScheduleFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

using namespace leafshade;
using namespace leafshade::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The extension as the services see it: accelerators the shell holds for
// others are refused; each attach starts with no grabs, as a new shell does.
class FakeShellLink final : public GnomeShellLink {
public:
    bool isAttached() const override { return m_isAttached; }
    Subscription onAttachedChange(std::function<void()> handler) override {
        return m_attached.connect(std::move(handler));
    }
    // Being attached hides the reason, even if refusedBecause is still set, so a test can attach
    // after a refusal without clearing it.
    std::optional<std::string> refusal() const override {
        return m_isAttached ? std::nullopt : refusedBecause;
    }
    // Gives three kinds of answer: nullopt when the extension is away or silent, 0 when the shell
    // refuses, and otherwise the action number that later activations carry. The tests see the
    // first, while attached, as status 2 and the second as status 1.
    std::optional<uint32_t> grabAccelerator(const std::string& accelerator) override {
        if (!m_isAttached || isSilent)
            return std::nullopt;
        // An accelerator that is already held is refused too, so a service that grabs twice
        // without letting go gets a refusal.
        if (takenByOthers.contains(accelerator) || grabbed.contains(accelerator))
            return 0u;
        grabbed[accelerator] = m_nextAction;
        return m_nextAction++;
    }
    // The map is keyed by accelerator, so the entry is looked for by its action number; an unknown
    // number removes nothing.
    void ungrabAccelerator(uint32_t action) override {
        std::erase_if(grabbed, [action](auto const& entry) { return entry.second == action; });
    }
    Subscription onAcceleratorActivated(std::function<void(uint32_t)> handler) override {
        return m_activated.connect(std::move(handler));
    }
    Focus focus() const override { return m_focus; }
    Subscription onFocusChange(std::function<void()> handler) override {
        return m_focusChanged.connect(std::move(handler));
    }
    bool isOverviewActive() const override { return false; }
    Subscription onOverviewChange(std::function<void()>) override { return {}; }
    // An empty list means that no monitor is full screen; nullopt means that nobody can tell,
    // because the extension is away or does not report it.
    std::optional<std::vector<Rect>> fullScreenMonitors() const override {
        return m_isAttached ? m_fullScreen : std::nullopt;
    }
    Subscription onFullScreenChange(std::function<void()> handler) override {
        return m_fullScreenChanged.connect(std::move(handler));
    }
    std::optional<Rect> indicatorGeometry() const override { return std::nullopt; }
    Subscription onIndicatorActivated(std::function<void(const Rect&)>) override { return {}; }

    // The focus is set before the signal, so a handler that asks for focus() during the attach
    // already gets the new one. No separate focus signal follows.
    void attach(Focus focus = {}) {
        m_isAttached = true;
        m_focus = std::move(focus);
        m_attached.emit();
    }
    // The grabs are gone before the handlers run, so a service has to grab its chord again at the
    // next attach. The full-screen report is kept, but fullScreenMonitors() hides it until then.
    void detach() {
        m_isAttached = false;
        m_focus = {};
        grabbed.clear();
        m_attached.emit();
    }
    void focusOn(Focus focus) {
        m_focus = std::move(focus);
        m_focusChanged.emit();
    }
    // The user presses the accelerator: heard only while someone holds it.
    void press(const std::string& accelerator) {
        if (auto held = grabbed.find(accelerator); held != grabbed.end())
            m_activated.emit(held->second);
    }
    // Skips the look-up that press() does, so a test can send an action number that nobody
    // grabbed.
    void pressAction(uint32_t action) { m_activated.emit(action); }
    // None: an extension from before the full-screen report.
    void reportFullScreen(std::optional<std::vector<Rect>> monitors) {
        // May be called while detached: the value is stored and shows once the link attaches.
        m_fullScreen = std::move(monitors);
        m_fullScreenChanged.emit();
    }

    std::set<std::string> takenByOthers;
    std::map<std::string, uint32_t> grabbed;
    // Attached but giving no answer to a grab, which is different from refusing it.
    bool isSilent = false;
    std::optional<std::string> refusedBecause;

private:
    bool m_isAttached = false;
    Focus m_focus;
    // Starts as an empty list rather than nullopt: by default the extension can report full screen
    // and has nothing to report.
    std::optional<std::vector<Rect>> m_fullScreen = std::vector<Rect>{};
    // Goes up with each successful grab and is not reset by a detach, so the number tells which
    // grab it was.
    uint32_t m_nextAction = 100;
    Signal<> m_fullScreenChanged;
    Signal<> m_attached;
    Signal<uint32_t> m_activated;
    Signal<> m_focusChanged;
};

// The order of the members matters: the services hold a reference to the link and the controllers
// use the services, so each is built after what it needs and destroyed before it.
struct GnomeFixture {
    RecordingPreferencesStore store;
    FakeShellLink link;
    GnomeWorkspace workspace{link};
    GnomeHotKeyService hotKeys{link};
    ManualMainQueue mainQueue;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(store);
    std::shared_ptr<ExclusionController> exclusions;
    std::shared_ptr<HotKeyController> shortcut;

    // Kept apart from construction so that a test can attach the link, add exclusions or set up
    // refusals before the controllers take their first look.
    void start() {
        exclusions = ExclusionController::create(state, workspace);
        shortcut = HotKeyController::create(state, hotKeys, mainQueue);
    }
    void exclude(const std::string& id) { state->addExcludedApplication({id, id, std::nullopt}); }
    // Tells whether the press changed the user's setting, in either direction. The queue handed to
    // the shortcut controller is run before the second look, so a toggle put off to it is counted.
    bool pressToggles(const std::string& accelerator) {
        bool const before = *state->userEnabled();
        link.press(accelerator);
        mainQueue.runAll();
        return *state->userEnabled() != before;
    }
};

// No reason becomes an empty string, so a missing reason fails the text check instead of
// dereferencing an empty optional.
std::string clauseOf(const std::optional<ServiceReason>& reason) {
    return reason ? reason->clause() : std::string();
}

TEST(GnomeServices, WithoutTheExtensionNothingClaimsToWorkAndTheChordIsKeptForIt) {
    GnomeFixture f;
    f.exclude("org.example.Writer");
    f.start();

    // The commands are words of their own, for each place to show its way.
    auto const workspaceReason = f.workspace.unavailableReason();
    ASSERT_TRUE(workspaceReason);
    EXPECT_EQ(workspaceReason->code(), "gnome-extension-not-serving");
    EXPECT_THAT(workspaceReason->words, ::testing::Contains(command("leafshade gnome-extension enable")));
    EXPECT_THAT(clauseOf(f.hotKeys.unavailableReason()), HasSubstr("bind `leafshade toggle` to a key"));
    EXPECT_EQ(f.state->frontmostDesktopEntryId(), std::nullopt);
    EXPECT_FALSE(*f.state->isExcludedAppActive());
    // Kept, not refused: the choice stands and takes effect with the extension.
    EXPECT_EQ(*f.state->hotKeyError(), std::nullopt);
    EXPECT_EQ(*f.state->hotKeyBinding(), HotKeyBinding::controlOptionP);
    EXPECT_THAT(f.link.grabbed, IsEmpty());

    // Counting starts after start(), so the single change expected below belongs to the attach
    // alone.
    int availabilityChanges = 0;
    auto observation = f.hotKeys.onAvailabilityChange([&] { ++availabilityChanges; });
    f.link.attach({true, "org.example.Writer.desktop"});

    EXPECT_EQ(availabilityChanges, 1);
    EXPECT_EQ(f.workspace.unavailableReason(), std::nullopt);
    EXPECT_EQ(f.hotKeys.unavailableReason(), std::nullopt);
    // The shell names the desktop file, and the state holds its ID without the ".desktop" ending,
    // which is the form the exclusion was added in.
    EXPECT_EQ(f.state->frontmostDesktopEntryId(), "org.example.Writer");
    EXPECT_TRUE(*f.state->isExcludedAppActive());
    // Nobody asked for the chord again: the attach alone made the service grab the binding it had
    // kept.
    ASSERT_EQ(f.link.grabbed.count("<Control><Alt>p"), 1u);
    EXPECT_TRUE(f.pressToggles("<Control><Alt>p"));
}

TEST(GnomeServices, FocusReportsTheDesktopFileIdAndTellsUnknownFromNothing) {
    GnomeFixture f;
    // Attached before the controllers exist, so the excluded application has to be found by their
    // first look and not through a focus change.
    f.link.attach({true, "org.example.Writer.desktop"});
    f.exclude("org.example.Writer");
    f.start();
    EXPECT_TRUE(*f.state->isExcludedAppActive());

    struct Step {
        GnomeShellLink::Focus focus;
        std::optional<RunningApplication> frontmost;
        bool isExcluded;
    };
    // The excluded Writer comes back between the other steps, so each expected false follows a
    // true and cannot pass by being left over.
    for (auto const& step : std::vector<Step>{
             {{true, "org.example.Viewer.desktop"}, RunningApplication{"org.example.Viewer"}, false},
             {{true, "org.example.Writer.desktop"}, RunningApplication{"org.example.Writer"}, true},
             // A window the shell cannot match: an application without an ID.
             {{true, ""}, RunningApplication{std::nullopt}, false},
             {{true, "org.example.Writer.desktop"}, RunningApplication{"org.example.Writer"}, true},
             // No window has the focus.
             {{false, ""}, std::nullopt, false},
         }) {
        f.link.focusOn(step.focus);
        EXPECT_EQ(f.workspace.frontmostApplication(), step.frontmost) << step.focus.applicationId;
        EXPECT_EQ(*f.state->isExcludedAppActive(), step.isExcluded) << step.focus.applicationId;
    }

    // The extension going away opens the gate; it cannot tell any more.
    f.link.focusOn({true, "org.example.Writer.desktop"});
    // The Writer was put in front just before, so the gate is closed and the detach has something
    // to undo.
    f.link.detach();
    EXPECT_FALSE(*f.state->isExcludedAppActive());
    EXPECT_TRUE(f.workspace.unavailableReason().has_value());
}

TEST(GnomeServices, AChordTheShellRefusesIsReportedAndTheOldOneKeepsWorking) {
    GnomeFixture f;
    f.link.attach();
    // Put on the list before start(), but the default chord is a different one, so the first grab
    // succeeds and only the request below is refused.
    f.link.takenByOthers.insert("<Super><Shift>p");
    f.start();

    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);

    // The fake answered 0, which is told as status 1, and the chord is spelled with this desktop's
    // key names rather than those of the binding's own name.
    EXPECT_EQ(*f.state->hotKeyError(),
              "Could not register Super+Shift+P (GNOME Shell status 1). It may be used by another app.");
    EXPECT_EQ(*f.state->hotKeyBinding(), HotKeyBinding::controlOptionP);
    EXPECT_TRUE(f.pressToggles("<Control><Alt>p"));
    // Another program's accelerator is not ours to hear.
    f.link.pressAction(7);
    // The fake numbers its grabs from 100, so action 7 belongs to none of them.
    f.mainQueue.runAll();
    EXPECT_EQ(f.hotKeys.unavailableReason(), std::nullopt);

    // An extension that does not answer is a failure too, not a success.
    f.link.isSilent = true;
    // Drops the working chord first, so the next request starts with nothing held.
    HotKeyController::request(*f.state, HotKeyBinding::disabled);
    // This chord is still on the list of those taken by others, but the fake looks at its silence
    // first. It answers nullopt instead of 0, and the error says status 2 instead of 1.
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    EXPECT_THAT(f.state->hotKeyError()->value_or(""), HasSubstr("GNOME Shell status 2"));
}

TEST(GnomeServices, AShellThatComesBackGetsTheChordAgainAndARefusalThenIsTold) {
    GnomeFixture f;
    f.link.attach();
    f.start();
    f.link.detach();
    // The detach emptied the grabs, so the press finds no holder and nothing is sent.
    EXPECT_FALSE(f.pressToggles("<Control><Alt>p"));

    f.link.attach();
    EXPECT_TRUE(f.pressToggles("<Control><Alt>p"));

    // Someone took the chord while the shell was away.
    f.link.detach();
    // Taken while detached, so the refusal meets the service's own new grab at the attach and not
    // a request by the user. That is why it is looked for in the unavailable reason.
    f.link.takenByOthers.insert("<Control><Alt>p");
    f.link.attach();
    EXPECT_THAT(clauseOf(f.hotKeys.unavailableReason()), HasSubstr("refused Ctrl+Alt+P"));

    // Choosing another chord ends the refusal.
    HotKeyController::request(*f.state, HotKeyBinding::commandShiftP);
    EXPECT_EQ(*f.state->hotKeyBinding(), HotKeyBinding::commandShiftP);
    EXPECT_EQ(f.hotKeys.unavailableReason(), std::nullopt);
    // The start took 100 and the first return 101; the refused grab used no number, so the new
    // chord gets 102. Being the only entry, it also shows that the old chord is not held.
    EXPECT_THAT(f.link.grabbed, ElementsAre(std::pair{std::string("<Super><Shift>p"), 102u}));
}

TEST(GnomeServices, AnExtensionThatServesSomeoneElseIsToldAsSuchAndTheChordComesWithIt) {
    GnomeFixture f;
    // The link stays detached: the text takes the place of the usual advice in the reasons of both
    // services.
    f.link.refusedBecause = "Leafshade's GNOME Shell extension serves another Leafshade (process 7)";
    f.start();

    // The advice to enable an extension that is there would be wrong.
    for (auto const& reason : {f.hotKeys.unavailableReason(), f.workspace.unavailableReason()}) {
        EXPECT_THAT(clauseOf(reason),
                    HasSubstr(", and Leafshade's GNOME Shell extension serves another Leafshade "
                              "(process 7)"));
        EXPECT_THAT(clauseOf(reason), ::testing::Not(HasSubstr("gnome-extension enable")));
    }
    // The chord counts as kept and not as failed, just as when there is no extension at all.
    EXPECT_EQ(*f.state->hotKeyError(), std::nullopt);

    // The refusal text is still set here, but an attached link no longer gives it out.
    f.link.attach();
    EXPECT_EQ(f.hotKeys.unavailableReason(), std::nullopt);
    EXPECT_TRUE(f.pressToggles("<Control><Alt>p"));
}

TEST(GnomeServices, TheDelegateTellsTheStatusWhatWorksAndWhy) {
    RecordingPreferencesStore store;
    FakeShellLink link;
    GnomeWorkspace workspace{link};
    GnomeHotKeyService hotKeys{link};
    FakeScreenService screens;
    FakeOverlayHost overlayHost;
    ManualMainQueue mainQueue;
    FakeClock clock{Instant{}};
    FakeWallClockTimer timer;
    SystemEventHub systemEvents;
    AppCore core({.preferences = store,
                  .screens = screens,
                  .overlayHost = overlayHost,
                  .renderTile = CountingRenderer().function(),
                  .clock = clock,
                  .mainQueue = mainQueue,
                  .scheduleTimer = timer,
                  .systemEvents = systemEvents,
                  .workspace = &workspace,
                  .hotKeys = &hotKeys});
    // The core was built with the link detached, so the checks below show the unavailable state
    // before anything has changed.
    int changes = 0;
    auto observation = core.onServiceAvailabilityChange([&] { ++changes; });

    EXPECT_FALSE(core.hasGlobalShortcut());
    EXPECT_FALSE(core.followsFrontmostApplication());
    EXPECT_TRUE(core.globalShortcutUnavailableReason().has_value());
    EXPECT_TRUE(core.frontmostApplicationUnavailableReason().has_value());

    link.attach({true, "org.example.Writer.desktop"});
    // One attach changes both the shortcut and the workspace, hence at least two; the exact number
    // of calls is left open.
    EXPECT_GE(changes, 2);
    EXPECT_TRUE(core.hasGlobalShortcut());
    EXPECT_TRUE(core.followsFrontmostApplication());
    EXPECT_EQ(core.globalShortcutUnavailableReason(), std::nullopt);
}

// The shell's full-screen monitors reach the state's hold as the screens
// they are, matched in the shell's logical pixels (an XWayland screen's
// pixels, a shell-drawn screen's points), and only while the user asked for
// the pause; an extension that cannot tell says so rather than reporting
// nothing in front.
TEST(GnomeServices, FullScreenMonitorsHoldBackTheirScreensOnly) {
    GnomeFixture f;
    FakeScreenService screens;
    // XWayland's monitor beside a monitor at 150% as the shell draws on it.
    Screen const left{.name = "XWAYLAND0", .frame = {0, 0, 1280, 720}, .pixelFrame = {0, 0, 1280, 720}};
    // At a scale of 1.5 the 1024x768 points are 1536x1152 pixels, and the left edge moves from
    // 1280 to 1920. The shell reports 1280, 0, 1024, 768, so this screen matches only by its
    // frame; for the left one both rectangles are the same.
    Screen const right{.name = "GNOME Shell monitor 1",
                       .frame = {1280, 0, 1024, 768},
                       .scale = 1.5,
                       .pixelFrame = {1920, 0, 1536, 1152}};
    screens.current = {left, right};
    // The workspace needs the screens to turn the shell's rectangles into screen names.
    f.workspace.matchScreensOf(screens);
    f.start();
    // Without this setting no report would hold anything back, and the cases below would find no
    // hold.
    f.state->setPausesForFullScreen(true);
    EXPECT_THAT(clauseOf(f.workspace.fullScreenUnavailableReason()),
                HasSubstr("leafshade gnome-extension enable"));

    f.link.attach({true, "org.example.Player.desktop"});
    EXPECT_EQ(f.workspace.fullScreenUnavailableReason(), std::nullopt);
    EXPECT_EQ(*f.state->fullScreenHold(), std::nullopt);

    struct Case {
        std::vector<GnomeShellLink::Rect> monitors;
        std::vector<std::string> held;
    };
    // The empty report comes after one that holds both screens, so it also shows that a hold is
    // let go.
    for (auto const& [monitors, held] : std::vector<Case>{
             {{{1280, 0, 1024, 768}}, {"GNOME Shell monitor 1"}},
             {{{0, 0, 1280, 720}}, {"XWAYLAND0"}},
             {{{0, 0, 1280, 720}, {1280, 0, 1024, 768}}, {"XWAYLAND0", "GNOME Shell monitor 1"}},
             {{}, {}},
             // A monitor the screens do not know yet holds nothing back,
             // rather than every screen.
             {{{2304, 0, 800, 600}}, {}},
         }) {
        f.link.reportFullScreen(monitors);
        auto const& hold = *f.state->fullScreenHold();
        if (held.empty()) {
            EXPECT_EQ(hold, std::nullopt) << monitors.size() << " monitors";
            continue;
        }
        ASSERT_TRUE(hold.has_value());
        EXPECT_EQ(hold->screenNames, held);
        // Both screens are asked each time, so a hold that reached the neighbour as well would
        // fail.
        for (auto const& screen : {left, right})
            EXPECT_EQ(OverlayController::holdsBack(*hold, screen),
                      std::ranges::find(held, screen.name) != held.end())
                << screen.name;
    }

    // New screens are matched again.
    f.link.reportFullScreen(std::vector<GnomeShellLink::Rect>{{2304, 0, 800, 600}});
    // The new screen starts at 2304, the 1280 and 1024 points of the two before it. The report
    // came first and matched nothing; the change of screens alone has to match it again, with no
    // new signal from the shell.
    screens.change(
        {left, right,
         Screen{.name = "XWAYLAND2", .frame = {2304, 0, 800, 600}, .pixelFrame = {2304, 0, 800, 600}}});
    ASSERT_TRUE(f.state->fullScreenHold()->has_value());
    EXPECT_THAT((*f.state->fullScreenHold())->screenNames, ElementsAre("XWAYLAND2"));

    // The shell going takes its report with it.
    f.link.detach();
    EXPECT_EQ(*f.state->fullScreenHold(), std::nullopt);

    // Set while detached, so the attach brings an extension that is there but cannot tell. The
    // reason must then speak of its age and not of enabling it.
    f.link.reportFullScreen(std::nullopt);
    f.link.attach();
    EXPECT_THAT(clauseOf(f.workspace.fullScreenUnavailableReason()), HasSubstr("too old"));
    EXPECT_EQ(*f.state->fullScreenHold(), std::nullopt);
}

TEST(GnomeServices, AcceleratorsAreWrittenTheWayTheShellReadsThem) {
    // The binding's "option" is written as Alt and "command" as Super, and the letter is in lower
    // case even when Shift is among the modifiers.
    EXPECT_EQ(GnomeHotKeyService::accelerator(chord(HotKeyBinding::controlOptionP).value()),
              "<Control><Alt>p");
    EXPECT_EQ(GnomeHotKeyService::accelerator(chord(HotKeyBinding::commandShiftP).value()),
              "<Super><Shift>p");
    // Other keys by their keysym names, which the shell's parser knows.
    EXPECT_EQ(GnomeHotKeyService::accelerator({Keysym::f12, KeyModifier::control | KeyModifier::shift}),
              "<Control><Shift>F12");
    // Keys without a letter go by keysym name: 0xff55 is written as Prior, and 0x2f as slash and
    // not as the character itself. A lone modifier needs the cast, which two joined by | do not.
    EXPECT_EQ(GnomeHotKeyService::accelerator({0xff55, static_cast<uint8_t>(KeyModifier::super)}),
              "<Super>Prior");
    EXPECT_EQ(GnomeHotKeyService::accelerator({0x2f, KeyModifier::control | KeyModifier::alt}),
              "<Control><Alt>slash");
}

} // namespace

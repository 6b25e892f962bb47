#include "App/AppCore.h"
#include "App/StatusReport.h"
#include "Exclusions/ExclusionController.h"
#include "State/AppState.h"
#include "support/FakeOverlayPlatform.h"
#include "support/FakeWorkspace.h"
#include "support/RecordingPreferencesStore.h"
#include "support/ScheduleFakes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

using namespace leafshade;
using namespace leafshade::testing;

namespace {

RunningApplication app(std::string id) {
    return {std::move(id)};
}
// Running, but matched to no installed application.
RunningApplication const anonymous{std::nullopt};

class ExclusionControllerTests : public ::testing::Test {
protected:
    void exclude(std::string const& id) { state->addExcludedApplication({id, id, std::nullopt}); }
    // Every value the gate is assigned from now on.
    void recordGate() {
        m_gateObservation =
            state->isExcludedAppActive().subscribe([this](bool value) { gate.push_back(value); });
        gate.clear();
    }

    RecordingPreferencesStore preferences;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(preferences);
    FakeWorkspace workspace;
    std::vector<bool> gate;

private:
    Subscription m_gateObservation;
};

// One notice after start-up, and the gate it must leave behind.
struct NoticeCase {
    char const* name;
    std::optional<RunningApplication> frontmostAtStart;
    enum class Notice { activation, termination } notice;
    // The application the activation names, or the one the workspace names
    // as frontmost after the termination.
    std::optional<RunningApplication> application;
    bool expectedGate;
    std::optional<std::string> expectedFrontmost;
};

class ExclusionNoticeTests : public ExclusionControllerTests,
                             public ::testing::WithParamInterface<NoticeCase> {};

using Notice = NoticeCase::Notice;

} // namespace

TEST_P(ExclusionNoticeTests, GateFollowsTheFrontmostApplication) {
    auto const& c = GetParam();
    exclude("org.example.Game");
    workspace.frontmost = c.frontmostAtStart;
    auto controller = ExclusionController::create(state, workspace);
    recordGate();

    if (c.notice == Notice::activation)
        workspace.activate(c.application);
    else
        workspace.terminate(c.application);

    // Every notice assigns the gate exactly once, also when it keeps its value.
    EXPECT_EQ(gate, std::vector<bool>{c.expectedGate});
    EXPECT_EQ(*state->isExcludedAppActive(), c.expectedGate);
    EXPECT_EQ(state->frontmostDesktopEntryId(), c.expectedFrontmost);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, ExclusionNoticeTests,
    ::testing::Values(NoticeCase{"ExcludedActivated", app("org.example.Editor"), Notice::activation,
                                 app("org.example.Game"), true, "org.example.Game"},
                      NoticeCase{"OtherActivated", app("org.example.Game"), Notice::activation,
                                 app("org.example.Editor"), false, "org.example.Editor"},
                      NoticeCase{"ActivationWithoutApplication", app("org.example.Game"), Notice::activation,
                                 std::nullopt, false, std::nullopt},
                      NoticeCase{"ApplicationWithoutIdentity", app("org.example.Game"), Notice::activation,
                                 anonymous, false, std::nullopt},
                      NoticeCase{"LetterCaseDiffers", std::nullopt, Notice::activation,
                                 app("org.example.game"), false, "org.example.game"},
                      NoticeCase{"ExcludedQuitOtherNowFrontmost", app("org.example.Game"),
                                 Notice::termination, app("org.example.Editor"), false, "org.example.Editor"},
                      NoticeCase{"ExcludedQuitNothingFrontmost", app("org.example.Game"), Notice::termination,
                                 std::nullopt, false, std::nullopt},
                      // A background application quit: the same frontmost is reported again.
                      NoticeCase{"BackgroundQuitWhileExcludedFrontmost", app("org.example.Game"),
                                 Notice::termination, app("org.example.Game"), true, "org.example.Game"}),
    [](const ::testing::TestParamInfo<NoticeCase>& param) { return std::string(param.param.name); });

TEST_F(ExclusionControllerTests, StartingWhileAnExcludedApplicationIsFrontmostClosesTheGateAtOnce) {
    exclude("org.example.Game");
    workspace.frontmost = app("org.example.Game");
    auto controller = ExclusionController::create(state, workspace);
    EXPECT_TRUE(*state->isExcludedAppActive());
    EXPECT_EQ(workspace.frontmostQueries, 1);
    state->setUserEnabled(true);
    EXPECT_EQ(state->statusText(), "Paused for excluded app");
}

TEST_F(ExclusionControllerTests, ChangingTheListUsesTheLastReportWithoutANewNotice) {
    workspace.frontmost = app("org.example.Game");
    auto controller = ExclusionController::create(state, workspace);
    EXPECT_FALSE(*state->isExcludedAppActive());
    int queries = workspace.frontmostQueries;

    exclude("org.example.Game");
    EXPECT_TRUE(*state->isExcludedAppActive());
    state->removeExcludedApplication("org.example.Game");
    EXPECT_FALSE(*state->isExcludedAppActive());
    EXPECT_EQ(workspace.frontmostQueries, queries);
}

TEST_F(ExclusionControllerTests, NoticesAfterTheControllerOrTheStateIsGoneDoNothing) {
    exclude("org.example.Game");
    auto controller = ExclusionController::create(state, workspace);
    EXPECT_EQ(workspace.subscriberCount(), 2u);
    controller.reset();
    EXPECT_EQ(workspace.subscriberCount(), 0u);
    workspace.activate(app("org.example.Game"));
    EXPECT_FALSE(*state->isExcludedAppActive());

    // The controller holds the state weakly: once the state is gone, notices
    // reach a live controller that must not touch it.
    controller = ExclusionController::create(state, workspace);
    std::weak_ptr<AppState> weakState = state;
    state.reset();
    EXPECT_TRUE(weakState.expired());
    int queries = workspace.frontmostQueries;
    workspace.activate(app("org.example.Game"));
    workspace.terminate(app("org.example.Editor"));
    EXPECT_EQ(workspace.frontmostQueries, queries);
}

// The program as the composition root makes it, with fakes for the
// platform, and Game on the list of excluded applications.
class ExclusionStartUp : public ::testing::Test {
protected:
    ExclusionStartUp() {
        AppState seed(preferences);
        seed.setUserEnabled(true);
        seed.addExcludedApplication(
            {"org.example.Game", "Game", "file:///usr/share/applications/game.desktop"});
        screens.current = {makeScreen("left", 0, 1920, 1080, 1.0)};
    }

    // Null: a back end that cannot tell which application is in front.
    AppCore& start(Workspace* workspace) {
        return m_delegate.emplace(AppServices{.preferences = preferences,
                                              .screens = screens,
                                              .overlayHost = overlayHost,
                                              .renderTile = renderer.function(),
                                              .clock = clock,
                                              .mainQueue = mainQueue,
                                              .scheduleTimer = timer,
                                              .systemEvents = events,
                                              .workspace = workspace});
    }

    RecordingPreferencesStore preferences;
    FakeScreenService screens;
    FakeOverlayHost overlayHost;
    FakeClock clock{Instant{}};
    ManualMainQueue mainQueue;
    FakeWallClockTimer timer;
    SystemEventHub events;
    CountingRenderer renderer;
    std::optional<AppCore> m_delegate;
};

// Through the composition root: the exclusion controller comes right after
// the overlay controller, so the overlay never shows while an excluded
// application is frontmost at start-up, and follows it afterwards.
TEST_F(ExclusionStartUp, TheOverlayStartsOffScreenWhileAnExcludedApplicationIsFrontmost) {
    FakeWorkspace workspace;
    workspace.frontmost = app("org.example.Game");
    auto& core = start(&workspace);
    EXPECT_TRUE(*core.appState().isExcludedAppActive());
    EXPECT_EQ(core.appState().statusText(), "Paused for excluded app");
    // The overlay builds its windows at the end of the start-up turn, off
    // the screen, and never shows them in between.
    mainQueue.runAll();
    EXPECT_EQ(core.overlayStatus().windowCount, 0);
    ASSERT_EQ(overlayHost.live.size(), 1u);
    EXPECT_FALSE(overlayHost.live[0]->isOnScreen);
    for (auto const& line : overlayHost.log)
        EXPECT_FALSE(line.starts_with("front")) << line;

    auto renders = renderer.scales->size();
    workspace.activate(app("org.example.Editor"));
    EXPECT_EQ(core.overlayStatus().windowCount, 1);
    ASSERT_EQ(overlayHost.live.size(), 1u);
    EXPECT_TRUE(overlayHost.live[0]->isOnScreen);
    EXPECT_EQ(renderer.scales->size(), renders);
}

// A back end that cannot tell which application is in front: the list is
// kept, pauses nothing, and the status says why instead of looking as if it
// worked.
TEST_F(ExclusionStartUp, WithoutAWorkspaceTheListPausesNothingAndTheStatusSaysSo) {
    auto& core = start(nullptr);
    mainQueue.runAll();
    EXPECT_FALSE(core.followsFrontmostApplication());
    // Nor global shortcuts, here.
    EXPECT_FALSE(core.hasGlobalShortcut());
    EXPECT_FALSE(*core.appState().isExcludedAppActive());
    EXPECT_EQ(core.overlayStatus().windowCount, 1);

    auto report = StatusReport::capture(core.appState(), &core);
    report.followsFrontmostApplication = core.followsFrontmostApplication();
    report.hasGlobalShortcut = core.hasGlobalShortcut();
    EXPECT_EQ(report.toJson()["followsFrontmostApplication"], false);
    EXPECT_EQ(StatusReport::fromJson(report.toJson()), report);
    EXPECT_NE(report.toText().find("\nExcluded applications: Game (never in effect here: this desktop does "
                                   "not tell which application is in front)\n"),
              std::string::npos);
}

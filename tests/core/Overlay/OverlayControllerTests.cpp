#include "Overlay/OverlayController.h"
#include "Platform/MemoryPreferencesStore.h"
#include "support/FakeOverlayPlatform.h"
#include "support/ScheduleFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace leafshade;
using namespace leafshade::testing;
using leafshade::testing::ManualMainQueue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct OverlayControllerFixture : ::testing::Test {
    MemoryPreferencesStore store;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(store);
    FakeScreenService screens;
    FakeOverlayHost host;
    CountingRenderer renderer;
    ManualMainQueue mainQueue;
    std::shared_ptr<OverlayController> controller;

    OverlayControllerFixture() {
        screens.current = {makeScreen("left", 0, 1440, 900, 2.0), makeScreen("middle", 1440, 1440, 900, 2.0),
                           makeScreen("right", 2880, 1920, 1080, 1.0)};
    }

    // Creates the controller and lets the main loop take its first turn.
    void start() {
        controller = OverlayController::create(*state, screens, host, renderer.function(), mainQueue);
        settle();
    }

    // Ends the current turn of the main loop: the controller applies what
    // changed in it.
    void settle() { mainQueue.runAll(); }

    // Forgets what happened so far, so a test looks only at its own step.
    void forget() {
        host.log.clear();
        renderer.scales->clear();
    }

    std::vector<std::string> ids() const {
        std::vector<std::string> list;
        for (auto* window : host.live)
            list.push_back(std::to_string(window->id));
        return list;
    }

    std::vector<std::string> shownScreens() const {
        std::vector<std::string> names;
        for (auto* window : host.live) {
            EXPECT_TRUE(window->isOnScreen);
            names.push_back(window->screen.name);
        }
        return names;
    }

    const TexturePreset& presetWithOtherInputs() const {
        for (auto const& preset : TexturePreset::allCases()) {
            if (preset.configuration.renderingInputs != state->configuration()->renderingInputs)
                return preset;
        }
        throw std::logic_error("catalogue has one look only");
    }

    void excludeFrontmost(std::string identifier) {
        state->addExcludedApplication(
            {.desktopEntryId = identifier, .displayName = identifier, .location = {}});
        state->setFrontmostDesktopEntryId(identifier);
    }
};

TEST_F(OverlayControllerFixture, StartsHiddenWhenTheUserSwitchedItOff) {
    start();
    EXPECT_THAT(host.log, IsEmpty());
    EXPECT_THAT(*renderer.scales, IsEmpty());
}

TEST_F(OverlayControllerFixture, StartsWithOneWindowPerScreenAtTheStoredIntensity) {
    state->setUserEnabled(true);
    state->setIntensity(0.3f);
    start();
    EXPECT_THAT(shownScreens(), ElementsAre("left", "middle", "right"));
    for (auto* window : host.live) {
        EXPECT_EQ(window->alpha, static_cast<double>(0.3f));
        EXPECT_EQ(window->tileSize, 256.0);
    }
}

TEST_F(OverlayControllerFixture, NewRenderingInputsRenderOncePerScale) {
    state->setUserEnabled(true);
    start();
    auto before = ids();
    forget();

    state->selectPreset(presetWithOtherInputs());
    settle();

    EXPECT_THAT(*renderer.scales, ElementsAre(2.0, 1.0));
    EXPECT_THAT(shownScreens(), ElementsAre("left", "middle", "right"));
    // The two scale-2 screens share one tile; the old windows were closed, not reused.
    EXPECT_EQ(host.live[0]->tile, host.live[1]->tile);
    EXPECT_EQ(host.live[0]->tile->size, 512);
    EXPECT_EQ(host.live[2]->tile->size, 256);
    EXPECT_THAT(std::vector(host.log.begin(), host.log.begin() + 6),
                ElementsAre("out " + before[0], "close " + before[0], "out " + before[1],
                            "close " + before[1], "out " + before[2], "close " + before[2]));
}

// One request of a script can switch the overlay thousands of times; the
// windows are rebuilt once, for the state the whole batch leaves behind.
TEST_F(OverlayControllerFixture, ABurstOfChangesCostsOneRebuildAndTheLastStateWins) {
    struct Case {
        int toggles;
        bool endsVisible;
    };
    for (auto [toggles, endsVisible] : {Case{2620, true}, Case{2621, false}}) {
        SCOPED_TRACE(toggles);
        state = std::make_shared<AppState>(store);
        state->setUserEnabled(true);
        screens.current = {makeScreen("left", 0, 1440, 900, 2.0), makeScreen("middle", 1440, 1440, 900, 2.0),
                           makeScreen("right", 2880, 1920, 1080, 1.0)};
        start();
        auto before = ids();
        forget();

        for (int i = 0; i < toggles; ++i) {
            state->toggleOverlay();
            if (i == toggles / 2) {
                state->selectPreset(presetWithOtherInputs());
                screens.change(
                    {makeScreen("left", 0, 1440, 900, 2.0), makeScreen("tv", 1440, 1280, 720, 1.5)});
            }
        }

        EXPECT_THAT(host.log, IsEmpty());
        EXPECT_THAT(*renderer.scales, IsEmpty());
        EXPECT_EQ(mainQueue.pendingCount(), 1u);
        settle();

        std::vector<std::string> teardown;
        for (auto const& id : before) {
            teardown.push_back("out " + id);
            teardown.push_back("close " + id);
        }
        if (endsVisible) {
            // The new look, rendered once per scale of the screens left.
            EXPECT_THAT(*renderer.scales, ElementsAre(2.0, 1.5));
            EXPECT_THAT(shownScreens(), ElementsAre("left", "tv"));
            EXPECT_EQ(host.log.size(), teardown.size() + 4);
        } else {
            EXPECT_THAT(*renderer.scales, IsEmpty());
            EXPECT_THAT(host.live, IsEmpty());
            EXPECT_EQ(host.log, teardown);
        }
        EXPECT_TRUE(std::equal(teardown.begin(), teardown.end(), host.log.begin()));
        controller.reset();
    }
}

TEST_F(OverlayControllerFixture, ScalesWithinHalfAThousandthShareTheFirstScreensTile) {
    screens.current = {makeScreen("a", 0, 800, 600, 1.5004), makeScreen("b", 800, 800, 600, 1.4996),
                       makeScreen("c", 1600, 800, 600, 1.5006)};
    state->setUserEnabled(true);
    start();
    forget();
    state->selectPreset(presetWithOtherInputs());
    settle();
    EXPECT_THAT(*renderer.scales, ElementsAre(1.5004, 1.5006));
    EXPECT_EQ(OverlayController::scaleKey(1.0), 1000);
    EXPECT_EQ(OverlayController::scaleKey(2.0), 2000);
    EXPECT_EQ(OverlayController::scaleKey(1.25), 1250);
}

TEST_F(OverlayControllerFixture, TurningOffAndOnAgainReusesTheTiles) {
    state->setUserEnabled(true);
    start();
    state->setUserEnabled(false);
    settle();
    EXPECT_THAT(host.live, IsEmpty());
    forget();

    state->setUserEnabled(true);
    settle();

    EXPECT_THAT(*renderer.scales, IsEmpty());
    EXPECT_THAT(shownScreens(), ElementsAre("left", "middle", "right"));
}

TEST_F(OverlayControllerFixture, GateChangesThatLeaveVisibilityAsItWasDoNothing) {
    state->setUserEnabled(true);
    state->addExcludedApplication({.desktopEntryId = "b", .displayName = "B", .location = {}});
    start();
    excludeFrontmost("a");
    settle();
    ASSERT_EQ(controller->windowCount(), 0u);
    forget();

    // From one excluded application to another, and a repeated switch.
    state->setFrontmostDesktopEntryId("b");
    state->setUserEnabled(true);
    state->isScheduleActive().set(true);

    EXPECT_EQ(mainQueue.pendingCount(), 0u);
    settle();
    EXPECT_THAT(host.log, IsEmpty());
}

TEST_F(OverlayControllerFixture, AnExcludedApplicationTakesTheWindowsOffScreenAndBack) {
    state->setUserEnabled(true);
    start();
    auto before = ids();
    forget();

    // At once, and with nothing left for the end of the turn.
    excludeFrontmost("game");
    EXPECT_THAT(host.log, ElementsAre("out " + before[0], "out " + before[1], "out " + before[2]));
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
    EXPECT_EQ(controller->windowCount(), 0u);
    for (auto* window : host.live)
        EXPECT_FALSE(window->isOnScreen);

    forget();
    state->setFrontmostDesktopEntryId("editor");
    EXPECT_THAT(host.log, ElementsAre("front " + before[0], "front " + before[1], "front " + before[2]));
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(controller->windowCount(), 3u);
    EXPECT_THAT(shownScreens(), ElementsAre("left", "middle", "right"));
    EXPECT_THAT(*renderer.scales, IsEmpty());
}

TEST_F(OverlayControllerFixture, WindowsBuiltWhileAnExcludedApplicationIsFrontmostStayOffScreen) {
    state->setUserEnabled(true);
    excludeFrontmost("game");
    start();
    ASSERT_EQ(host.live.size(), 3u);
    for (auto* window : host.live)
        EXPECT_FALSE(window->isOnScreen);

    // Rebuilds while hidden (the schedule closing and opening, a screen
    // change) make the windows without showing them; intensity still
    // applies in place.
    state->isScheduleActive().set(false);
    settle();
    EXPECT_THAT(host.live, IsEmpty());
    state->isScheduleActive().set(true);
    settle();
    screens.change({makeScreen("left", 0, 1440, 900, 2.0)});
    settle();
    state->setIntensity(0.1f);
    settle();
    ASSERT_EQ(host.live.size(), 1u);
    EXPECT_FALSE(host.live[0]->isOnScreen);
    EXPECT_EQ(host.live[0]->alpha, static_cast<double>(0.1f));
    for (auto const& line : host.log)
        EXPECT_FALSE(line.starts_with("front")) << line;

    forget();
    state->removeExcludedApplication("game");
    EXPECT_THAT(shownScreens(), ElementsAre("left"));
    EXPECT_THAT(*renderer.scales, IsEmpty());
}

// A dragged slider may send several intensities in one turn of the loop;
// the windows get the last of them, once, in place.
TEST_F(OverlayControllerFixture, IntensitiesOfOneTurnApplyOnceInPlaceAndTheLastWins) {
    state->setUserEnabled(true);
    start();
    auto before = ids();
    forget();

    for (float intensity : {0.1f, 0.35f, 0.2f, 0.4f, 0.25f})
        state->setIntensity(intensity);
    EXPECT_THAT(host.log, IsEmpty());
    EXPECT_EQ(mainQueue.pendingCount(), 1u);
    settle();

    EXPECT_THAT(host.log, ElementsAre("alpha " + before[0], "alpha " + before[1], "alpha " + before[2]));
    EXPECT_EQ(ids(), before);
    EXPECT_THAT(*renderer.scales, IsEmpty());
    for (auto* window : host.live)
        EXPECT_EQ(window->alpha, static_cast<double>(0.25f));

    // Back to where the turn began: nothing to apply at all.
    forget();
    state->setIntensity(0.5f);
    state->setIntensity(0.25f);
    settle();
    EXPECT_THAT(host.log, IsEmpty());
}

// A turn that rebuilds makes the windows at the turn's last intensity and
// sets none in place; a change made while a turn applies gets a turn of its
// own.
TEST_F(OverlayControllerFixture, IntensityWithARebuildGoesIntoTheNewWindowsAndLaterOnesGetATurnOfTheirOwn) {
    state->setUserEnabled(true);
    start();
    forget();
    auto observation = controller->onRebuilt([&] { state->setIntensity(0.42f); });

    state->setIntensity(0.3f);
    screens.change({makeScreen("left", 0, 1440, 900, 2.0), makeScreen("tv", 1440, 1280, 720, 1.5)});
    state->setIntensity(0.4f);
    mainQueue.runTurn();

    ASSERT_EQ(host.live.size(), 2u);
    for (auto* window : host.live)
        EXPECT_EQ(window->alpha, static_cast<double>(0.4f));
    for (auto const& line : host.log)
        EXPECT_FALSE(line.starts_with("alpha")) << line;

    // The rebuild's news set 0.42 while the turn ran: one more turn for it.
    EXPECT_EQ(mainQueue.pendingCount(), 1u);
    forget();
    mainQueue.runTurn();
    EXPECT_THAT(host.log, ElementsAre("alpha " + ids()[0], "alpha " + ids()[1]));
    for (auto* window : host.live)
        EXPECT_EQ(window->alpha, static_cast<double>(0.42f));
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
}

TEST_F(OverlayControllerFixture, IntensityWhileHiddenIsUsedByTheNextBuild) {
    start();
    state->setIntensity(0.2f);
    EXPECT_THAT(host.log, IsEmpty());
    state->setUserEnabled(true);
    settle();
    ASSERT_EQ(host.live.size(), 3u);
    for (auto* window : host.live)
        EXPECT_EQ(window->alpha, static_cast<double>(0.2f));
}

TEST_F(OverlayControllerFixture, SelectingTheSelectedPresetChangesNothing) {
    state->setUserEnabled(true);
    start();
    forget();
    state->selectPreset(*state->selectedPreset());
    settle();
    EXPECT_THAT(host.log, IsEmpty());
    EXPECT_THAT(*renderer.scales, IsEmpty());
}

TEST_F(OverlayControllerFixture, ScreenChangesRebuildWithoutRendering) {
    state->setUserEnabled(true);
    start();
    forget();

    screens.change({makeScreen("left", 0, 1440, 900, 2.0), makeScreen("right", 1440, 1920, 1080, 1.0)});
    settle();

    EXPECT_THAT(*renderer.scales, IsEmpty());
    EXPECT_THAT(shownScreens(), ElementsAre("left", "right"));
    EXPECT_EQ(host.live[1]->screen.frame, (ScreenRect{1440, 0, 1920, 1080}));

    // A screen at a scale never seen before renders just its own tile.
    forget();
    screens.change({makeScreen("left", 0, 1440, 900, 2.0), makeScreen("tv", 1440, 1280, 720, 1.5)});
    settle();
    EXPECT_THAT(*renderer.scales, ElementsAre(1.5));

    forget();
    screens.change({});
    settle();
    EXPECT_THAT(host.live, IsEmpty());
}

TEST_F(OverlayControllerFixture, MirroredScreensShareOneWindow) {
    // A laptop cloned to a projector: two screens, one area of the desktop.
    // The projector's own scale does not make it a second area.
    screens.current = {makeScreen("laptop", 0, 1920, 1080, 1.0), makeScreen("projector", 0, 1920, 1080, 1.0),
                       makeScreen("side", 1920, 1280, 1024, 1.0),
                       Screen{.name = "scaled-clone",
                              .frame = {0, 0, 960, 540},
                              .scale = 2.0,
                              .pixelFrame = {0, 0, 1920, 1080}}};
    state->setUserEnabled(true);
    start();
    EXPECT_THAT(shownScreens(), ElementsAre("laptop", "side"));

    // Once the mirror is broken up, each screen gets its own window again.
    screens.change(
        {makeScreen("laptop", 0, 1920, 1080, 1.0), makeScreen("projector", 1920, 1920, 1080, 1.0)});
    settle();
    EXPECT_THAT(shownScreens(), ElementsAre("laptop", "projector"));
}

TEST_F(OverlayControllerFixture, ScreenChangesWhileHiddenDoNothingVisible) {
    start();
    screens.change({makeScreen("left", 0, 1440, 900, 2.0)});
    settle();
    EXPECT_THAT(host.log, IsEmpty());
    EXPECT_THAT(*renderer.scales, IsEmpty());
}

TEST_F(OverlayControllerFixture, NoCompositorMeansNoWindowsUntilOneStarts) {
    host.current = {.isAvailable = false, .reason = PauseReason{.cause = PauseReason::Cause::noCompositor}};
    state->setUserEnabled(true);
    start();
    EXPECT_THAT(host.live, IsEmpty());
    EXPECT_EQ(controller->pauseReason(), PauseReason{.cause = PauseReason::Cause::noCompositor});

    host.change({.isAvailable = true, .reason = {}});
    settle();
    EXPECT_THAT(shownScreens(), ElementsAre("left", "middle", "right"));
    EXPECT_EQ(controller->pauseReason(), std::nullopt);

    forget();
    host.change({.isAvailable = false, .reason = PauseReason{.cause = PauseReason::Cause::noCompositor}});
    settle();
    EXPECT_THAT(host.live, IsEmpty());
    EXPECT_THAT(*renderer.scales, IsEmpty());
}

TEST_F(OverlayControllerFixture, DeliveriesAfterTheControllerIsGoneDoNothing) {
    state->setUserEnabled(true);
    start();
    // A rebuild or an intensity still queued when the controller goes does
    // nothing either.
    screens.change({makeScreen("left", 0, 1440, 900, 2.0)});
    state->setIntensity(0.15f);
    controller.reset();
    forget();

    state->setUserEnabled(false);
    state->setUserEnabled(true);
    state->selectPreset(presetWithOtherInputs());
    state->setIntensity(0.8f);
    screens.change({});
    host.change(
        {.isAvailable = false, .reason = PauseReason{.cause = PauseReason::Cause::compositorNotTranslucent}});
    settle();

    EXPECT_THAT(host.log, IsEmpty());
    EXPECT_THAT(*renderer.scales, IsEmpty());
}

TEST_F(OverlayControllerFixture, OutlivesTheState) {
    state->setUserEnabled(true);
    start();
    state.reset();
    screens.change({makeScreen("left", 0, 1440, 900, 2.0)});
    settle();
    EXPECT_THAT(shownScreens(), ElementsAre("left"));
}

} // namespace

namespace {

struct FullScreenCase {
    const char* name;
    FullScreenWindow window;
    std::vector<std::string> withdrawnScreens;
};

// Three 1920x1080 screens side by side: left from 0, middle from 1920,
// right from 3840.
const FullScreenCase fullScreenCases[] = {
    {"NamedScreen", {.screenNames = {"middle"}, .pixelFrame = {}}, {"middle"}},
    {"PixelFrameOfOneScreen", {.screenNames = {}, .pixelFrame = ScreenRect{3840, 0, 1920, 1080}}, {"right"}},
    // A window spilling a few pixels onto its neighbour pauses only its own.
    {"PixelFrameOverlappingANeighbour",
     {.screenNames = {}, .pixelFrame = ScreenRect{1910, 0, 1930, 1080}},
     {"middle"}},
    {"SpanningTwoScreens",
     {.screenNames = {}, .pixelFrame = ScreenRect{1920, 0, 3840, 1080}},
     {"middle", "right"}},
    // The window system cannot say where: every screen.
    {"UnknownScreen", {}, {"left", "middle", "right"}},
};

struct FullScreenHoldTest : OverlayControllerFixture, ::testing::WithParamInterface<FullScreenCase> {};

} // namespace

TEST_P(FullScreenHoldTest, WithdrawsOnlyTheScreensTheWindowFillsAndBringsThemBack) {
    screens.current = {makeScreen("left", 0, 1920, 1080, 1.0), makeScreen("middle", 1920, 1920, 1080, 1.0),
                       makeScreen("right", 3840, 1920, 1080, 1.0)};
    state->setUserEnabled(true);
    start();
    auto before = ids();
    // Off by default: a full-screen window changes nothing.
    state->setFullScreenWindowInFront(GetParam().window);
    EXPECT_EQ(controller->windowCount(), 3u);
    EXPECT_TRUE(state->effectiveVisible());
    forget();

    state->setPausesForFullScreen(true);
    std::vector<std::string> withdrawn;
    for (auto* window : host.live) {
        if (!window->isOnScreen)
            withdrawn.push_back(window->screen.name);
    }
    EXPECT_EQ(withdrawn, GetParam().withdrawnScreens);
    for (auto const& line : host.log)
        EXPECT_TRUE(line.starts_with("withdraw")) << line;
    EXPECT_EQ(controller->windowCount(), 3u - withdrawn.size());
    EXPECT_EQ(state->statusText(), "Paused while a full-screen window is in front");

    // The window leaves full screen: the same windows come back, nothing
    // rendered.
    forget();
    state->setFullScreenWindowInFront(std::nullopt);
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(controller->windowCount(), 3u);
    EXPECT_EQ(host.log.size(), withdrawn.size());
    EXPECT_THAT(*renderer.scales, IsEmpty());
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
    EXPECT_EQ(state->statusText(), "Enabled");
}

INSTANTIATE_TEST_SUITE_P(Cases, FullScreenHoldTest, ::testing::ValuesIn(fullScreenCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OverlayControllerFixture, FullScreenAndExclusionGatesEachKeepTheirWindowsOff) {
    state->setUserEnabled(true);
    state->setPausesForFullScreen(true);
    // Held while the windows are built: the held screen's window is made
    // but never shown.
    state->setFullScreenWindowInFront(FullScreenWindow{.screenNames = {"left"}, .pixelFrame = {}});
    start();
    EXPECT_EQ(controller->windowCount(), 2u);
    EXPECT_FALSE(host.live[0]->isOnScreen);

    excludeFrontmost("game");
    EXPECT_EQ(controller->windowCount(), 0u);
    // The full-screen window goes while the excluded application stays in
    // front: nothing comes back.
    forget();
    state->setFullScreenWindowInFront(std::nullopt);
    EXPECT_EQ(controller->windowCount(), 0u);
    for (auto const& line : host.log)
        EXPECT_FALSE(line.starts_with("front")) << line;
    // Over a full-screen window even a hidden window is withdrawn.
    state->setFullScreenWindowInFront(FullScreenWindow{.screenNames = {"right"}, .pixelFrame = {}});
    EXPECT_THAT(host.log, ::testing::Contains("withdraw " + ids()[2]));
    state->setFrontmostDesktopEntryId("editor");
    EXPECT_EQ(controller->windowCount(), 2u);
    EXPECT_FALSE(host.live[2]->isOnScreen);

    // Switching the choice off lets the overlay back over it.
    state->setPausesForFullScreen(false);
    EXPECT_EQ(controller->windowCount(), 3u);
}

namespace {

// A monitor switched off gets no window at all, not a hidden one; the choice
// holds across a monitor unplugged and plugged in again, and it is undone
// in one rebuild.
TEST_F(OverlayControllerFixture, AMonitorSwitchedOffGetsNoWindowAcrossHotPlug) {
    state->setUserEnabled(true);
    state->setConnectedDisplays({{"left"}, {"middle"}, {"right"}});
    start();
    forget();
    state->setDisplayEnabled({"middle"}, false);
    settle();
    EXPECT_THAT(shownScreens(), ElementsAre("left", "right"));
    EXPECT_THAT(host.log, ::testing::Not(::testing::Contains(::testing::EndsWith(" middle"))));

    auto const all = screens.current;
    screens.change({all[0], all[2]});
    settle();
    forget();
    screens.change(all);
    settle();
    EXPECT_THAT(shownScreens(), ElementsAre("left", "right"));
    EXPECT_THAT(host.log, ::testing::Not(::testing::Contains(::testing::EndsWith(" middle"))));

    state->setDisplayEnabled({"middle"}, true);
    settle();
    EXPECT_THAT(shownScreens(), ElementsAre("left", "middle", "right"));
}

} // namespace

/*
 * Checks the two notes that describeAbilities leaves in a PanelContext when the window system
 * cannot follow the application in front or report full-screen windows. Each table row gives a
 * fake workspace two optional reasons; an AppCore built over that workspace and other fakes is
 * passed to describeAbilities with an otherwise bare context, and the notes are compared with the
 * row's. The reasons go into the workspace before the core is built, so it makes no difference
 * when the core asks for them.
 */
#include "App/AppCore.h"
#include "UI/PanelServices.h"
#include "support/FakeOverlayPlatform.h"
#include "support/RecordingPreferencesStore.h"
#include "support/ScheduleFakes.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace leafshade {
namespace {

using namespace leafshade::testing;

// Used for both reasons of the first table row and for its expected note, so the three share one
// cause and one wording and cannot drift apart.
ServiceReason windowListRefused() {
    return {ServiceReason::Cause::kwinWindowListNotGranted,
            {words("KWin did not grant Leafshade its window list")}};
}

// A window system whose reasons the test names.
class ReasonWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    Subscription
    onDidActivateApplication(std::function<void(const std::optional<RunningApplication>&)>) override {
        return {};
    }
    Subscription onDidTerminateApplication(std::function<void()>) override { return {}; }
    std::optional<ServiceReason> unavailableReason() const override { return frontmost; }
    std::optional<ServiceReason> fullScreenUnavailableReason() const override { return fullScreen; }

    // Set by the test after construction and copied out at each call; nullopt means that the
    // ability is there.
    std::optional<ServiceReason> frontmost;
    std::optional<ServiceReason> fullScreen;
};

// An empty reason stands for a working ability and an empty note for no note at all; `what` is
// printed when a comparison fails.
struct NotesCase {
    const char* what;
    std::optional<ServiceReason> frontmost;
    std::optional<ServiceReason> fullScreen;
    std::optional<std::string> frontmostNote;
    std::optional<std::string> fullScreenNote;
};

class PanelNotes : public ::testing::TestWithParam<NotesCase> {};

// What the window system cannot do is said once: where the full-screen
// pause fails for the very reason the excluded applications do, its note
// points up instead of saying it again.
TEST_P(PanelNotes, SayEachReasonOnce) {
    auto const& c = GetParam();
    RecordingPreferencesStore preferences;
    FakeScreenService screens;
    FakeOverlayHost overlayHost;
    FakeClock clock{Instant{}};
    ManualMainQueue mainQueue;
    FakeWallClockTimer timer;
    SystemEventHub events;
    CountingRenderer renderer;
    ReasonWorkspace workspace;
    workspace.frontmost = c.frontmost;
    workspace.fullScreen = c.fullScreen;
    // The core gets the workspace by address. The workspace is declared earlier, as the fakes are,
    // so it is destroyed after the core.
    AppCore core(AppServices{.preferences = preferences,
                             .screens = screens,
                             .overlayHost = overlayHost,
                             .renderTile = renderer.function(),
                             .clock = clock,
                             .mainQueue = mainQueue,
                             .scheduleTimer = timer,
                             .systemEvents = events,
                             .workspace = &workspace});
    AppState state(preferences);
    PanelContext panel{.state = state, .pauseReason = {}, .applications = nullptr, .quit = {}};
    describeAbilities(core, panel);
    EXPECT_EQ(panel.frontmostUnavailableNote, c.frontmostNote) << c.what;
    EXPECT_EQ(panel.fullScreenUnavailableNote, c.fullScreenNote) << c.what;
}

// The first row gives the same reason twice and expects the full sentence once, then the short
// pointer to it. The second row has no first note to point to, so the full-screen reason is
// written out.
INSTANTIATE_TEST_SUITE_P(
    Table, PanelNotes,
    ::testing::Values(NotesCase{"both for want of the window list", windowListRefused(), windowListRefused(),
                                windowListRefused().sentence(),
                                std::string("Needs the same list of windows as Excluded Applications.")},
                      NotesCase{
                          "only full screen untold", std::nullopt,
                          ServiceReason{ServiceReason::Cause::fullScreenNotReported,
                                        {words("this desktop does not tell when a window is full screen")}},
                          std::nullopt,
                          ServiceReason{ServiceReason::Cause::fullScreenNotReported,
                                        {words("this desktop does not tell when a window is full screen")}}
                              .sentence()},
                      NotesCase{"everything works", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

} // namespace
} // namespace leafshade

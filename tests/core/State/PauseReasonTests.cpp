/*
 * Covers the explanation given when the overlay is switched on but not drawn, and the choice
 * between several reasons that hold at once. A PauseReason carries a cause with an optional detail
 * and desktop family, and its code, headline, remedy and sentence are derived from these.
 * pauseReasonOf then joins the gates in AppState with the reason reported by the overlay layer.
 * The table test needs no state, while the last test builds one up step by step, so the order of
 * its calls matters.
 */
#include "State/AppState.h"
#include "State/PauseReason.h"
#include "support/RecordingPreferencesStore.h"

#include <gtest/gtest.h>

namespace leafshade {
namespace {

using Cause = PauseReason::Cause;

// Each reason as the panel's status line, the remedy under it and the code
// scripts read; the remedy names the desktop's own switch where it has one.
TEST(PauseReason, SaysWhyAndWhatToDo) {
    struct Case {
        PauseReason reason;
        std::string_view code;
        std::string_view headline;
        std::string_view remedy;
    };
    // The desktop family changes the remedy and leaves code and headline alone, as the three
    // no-compositor cases show. A detail goes into the headline; without one, an excluded
    // application is described in general words instead of leaving a gap.
    const Case cases[] = {
        {{.cause = Cause::noCompositor},
         "no-compositor",
         "Paused: no compositor is running.",
         "Start one (picom) or use a desktop that composites."},
        {{.cause = Cause::noCompositor, .desktop = DesktopFamily::kde},
         "no-compositor",
         "Paused: no compositor is running.",
         "Turn compositing on with Alt+Shift+F12, or in System Settings under Display and Monitor, "
         "Compositor."},
        {{.cause = Cause::noCompositor, .desktop = DesktopFamily::xfce},
         "no-compositor",
         "Paused: no compositor is running.",
         "Turn the compositor on in Window Manager Tweaks, Compositor, or start one (picom)."},
        {{.cause = Cause::compositorNotTranslucent, .desktop = DesktopFamily::kde},
         "compositor-not-translucent",
         "Paused: the compositor does not draw translucent windows.",
         "Compositing may be suspended: resume it with Alt+Shift+F12. The overlay comes back as soon as it "
         "draws them."},
        {{.cause = Cause::overlayWindowFailed, .detail = "BadAlloc"},
         "overlay-window-failed",
         "Paused: the window system could not make the overlay window (BadAlloc).",
         "Leafshade tries again when the compositor restarts, or at once when Leafshade is started again."},
        {{.cause = Cause::excludedApplication, .detail = "GIMP"},
         "excluded-application",
         "Paused: GIMP is in front and is excluded.",
         "It comes back when another application is in front."},
        {{.cause = Cause::excludedApplication},
         "excluded-application",
         "Paused: an excluded application is in front.",
         "It comes back when another application is in front."},
        {{.cause = Cause::outsideSchedule},
         "outside-schedule",
         "Paused: outside the schedule's times.",
         "It comes back at the next range; change the ranges or turn the schedule off under Schedule."},
        {{.cause = Cause::fullScreenWindow},
         "full-screen-window",
         "Paused: a full-screen window is in front.",
         "It comes back when the window leaves full screen; to keep it above full-screen windows, turn off "
         "\u201cPause for Full-Screen Windows\u201d."},
        {{.cause = Cause::shellOverview},
         "shell-overview",
         "Paused: GNOME's overview is open.",
         "It comes back when the overview closes."},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.reason.code(), c.code);
        // The code stands for the cause alone, so the way back is compared with the cause and not
        // with the whole reason: detail and desktop can't be recovered from it.
        EXPECT_EQ(PauseReason::causeFromCode(c.code), c.reason.cause);
        EXPECT_EQ(c.reason.headline(), c.headline);
        EXPECT_EQ(c.reason.remedy(), c.remedy);
        EXPECT_EQ(c.reason.sentence(), std::string(c.headline) + " " + std::string(c.remedy));
        EXPECT_EQ(statusLine(true, c.reason), c.headline);
        // Being switched off outranks a pause, so the reason is passed in and still must not show.
        EXPECT_EQ(statusLine(false, c.reason), "Disabled");
    }
    EXPECT_EQ(statusLine(true, std::nullopt), "Enabled");
    // Codes are matched exactly; the same words with a space for the hyphen are unknown.
    EXPECT_EQ(PauseReason::causeFromCode("no compositor"), std::nullopt);
}

TEST(PauseReason, KnowsTheDesktopsWhoseRemediesDiffer) {
    // The text may list several names separated by colons, and a known one counts even when it
    // isn't first, as in "ubuntu:GNOME". Letter case matters: "kde" falls to other, like an empty
    // text or a desktop without remedies of its own.
    const std::pair<std::string_view, DesktopFamily> cases[] = {
        {"KDE", DesktopFamily::kde},
        {"XFCE", DesktopFamily::xfce},
        {"ubuntu:GNOME", DesktopFamily::gnome},
        {"GNOME-Flashback:GNOME", DesktopFamily::gnome},
        {"", DesktopFamily::other},
        {"sway", DesktopFamily::other},
        {"kde", DesktopFamily::other},
    };
    for (auto const& [currentDesktop, family] : cases) {
        EXPECT_EQ(desktopFamily(currentDesktop), family) << currentDesktop;
        // The family survives being written as a code and read back, including other.
        EXPECT_EQ(desktopFamilyFromCode(code(family)), family);
    }
}

// The state's gates in its own order, then the overlay layer's reason;
// nothing while the overlay is off.
TEST(PauseReason, TheStateGatesComeBeforeTheOverlayLayer) {
    leafshade::testing::RecordingPreferencesStore store;
    AppState state(store);
    PauseReason const noCompositor{.cause = Cause::noCompositor};
    // A fresh state is switched off, so there is nothing to explain even though the overlay layer
    // reports a missing compositor.
    EXPECT_EQ(pauseReasonOf(state, noCompositor), std::nullopt);
    state.setUserEnabled(true);
    EXPECT_EQ(pauseReasonOf(state, std::nullopt), std::nullopt);
    EXPECT_EQ(pauseReasonOf(state, noCompositor), noCompositor);
    // From here on conditions are added and none is taken away, so each new answer proves that its
    // gate outranks those before it. Read from the end, the order is excluded application,
    // schedule, full-screen window, then the overlay layer's reason.
    state.setPausesForFullScreen(true);
    state.setFullScreenWindowInFront(FullScreenWindow{});
    EXPECT_EQ(pauseReasonOf(state, noCompositor), PauseReason{.cause = Cause::fullScreenWindow});
    // Set directly on the observable, which closes the schedule gate without any ranges or clock.
    state.isScheduleActive().set(false);
    EXPECT_EQ(pauseReasonOf(state, noCompositor), PauseReason{.cause = Cause::outsideSchedule});
    state.addExcludedApplication({"org.gimp.GIMP", "GIMP", std::nullopt});
    // The front application is matched by its desktop entry id, while the reason carries the
    // display name from the exclusion entry, since that is what the headline shows.
    state.setFrontmostDesktopEntryId("org.gimp.GIMP");
    EXPECT_EQ(pauseReasonOf(state, noCompositor),
              (PauseReason{.cause = Cause::excludedApplication, .detail = "GIMP"}));
}

} // namespace
} // namespace leafshade

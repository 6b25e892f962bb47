/*
 * Decides which pause applies and words it. pauseReasonOf() takes the first of the state's gates
 * that holds the overlay back, or else the reason passed in; clause() and remedy() then supply the
 * text that headline(), sentence() and statusLine() put together. Two tables map causes and
 * desktops to their codes and back, while desktopFamily() compares the desktop's own names without
 * them.
 */
#include "State/PauseReason.h"

#include "State/AppState.h"

#include <array>
#include <utility>

namespace leafshade {

namespace {

using Cause = PauseReason::Cause;

// Read in both directions, by code() and causeFromCode(). The size must match the entries: a spare
// slot would pair the first enumerator with empty text, and causeFromCode("") would then find
// excludedApplication.
constexpr std::array<std::pair<Cause, std::string_view>, 7> causeCodes{{
    {Cause::excludedApplication, "excluded-application"},
    {Cause::outsideSchedule, "outside-schedule"},
    {Cause::fullScreenWindow, "full-screen-window"},
    {Cause::noCompositor, "no-compositor"},
    {Cause::compositorNotTranslucent, "compositor-not-translucent"},
    {Cause::overlayWindowFailed, "overlay-window-failed"},
    {Cause::shellOverview, "shell-overview"},
}};

constexpr std::array<std::pair<DesktopFamily, std::string_view>, 4> desktopCodes{{
    {DesktopFamily::other, "other"},
    {DesktopFamily::gnome, "gnome"},
    {DesktopFamily::kde, "kde"},
    {DesktopFamily::xfce, "xfce"},
}};

} // namespace

// Goes left to right and stops at the first name it knows, letter case included: "ubuntu:GNOME"
// fails on "ubuntu", loses those seven characters with the colon, then matches "GNOME".
DesktopFamily desktopFamily(std::string_view currentDesktop) {
    // A colon-separated list, most specific first ("ubuntu:GNOME").
    while (!currentDesktop.empty()) {
        auto const end = currentDesktop.find(':');
        auto const name = currentDesktop.substr(0, end);
        if (name == "KDE")
            return DesktopFamily::kde;
        if (name == "XFCE")
            return DesktopFamily::xfce;
        if (name == "GNOME")
            return DesktopFamily::gnome;
        // The last name has no colon after it. Without this stop, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (end == std::string_view::npos)
            break;
        currentDesktop.remove_prefix(end + 1);
    }
    return DesktopFamily::other;
}

std::string_view code(DesktopFamily desktop) {
    for (auto const& [family, text] : desktopCodes) {
        if (family == desktop)
            return text;
    }
    return "other";
}

// Expects the table's lower-case codes, not desktop names: "gnome" is found, "GNOME" is not.
// Unknown text gives none rather than `other`, so a caller can tell the two apart.
std::optional<DesktopFamily> desktopFamilyFromCode(std::string_view text) {
    for (auto const& [family, known] : desktopCodes) {
        if (known == text)
            return family;
    }
    return std::nullopt;
}

std::string_view PauseReason::code() const {
    for (auto const& [known, text] : causeCodes) {
        if (known == cause)
            return text;
    }
    return "";
}

std::optional<PauseReason::Cause> PauseReason::causeFromCode(std::string_view text) {
    for (auto const& [known, written] : causeCodes) {
        if (written == text)
            return known;
    }
    return std::nullopt;
}

// The text has no full stop of its own, because headline() adds it.
std::string PauseReason::clause() const {
    switch (cause) {
    case Cause::excludedApplication:
        return detail.empty() ? "an excluded application is in front"
                              : detail + " is in front and is excluded";
    case Cause::outsideSchedule:
        return "outside the schedule's times";
    case Cause::fullScreenWindow:
        return "a full-screen window is in front";
    case Cause::noCompositor:
        return "no compositor is running";
    case Cause::compositorNotTranslucent:
        return "the compositor does not draw translucent windows";
    case Cause::overlayWindowFailed:
        return detail.empty() ? "the window system could not make the overlay window"
                              : "the window system could not make the overlay window (" + detail + ")";
    case Cause::shellOverview:
        return "GNOME's overview is open";
    }
    return "";
}

std::string PauseReason::remedy() const {
    switch (cause) {
    case Cause::excludedApplication:
        return "It comes back when another application is in front.";
    case Cause::outsideSchedule:
        return "It comes back at the next range; change the ranges or turn the schedule off under Schedule.";
    case Cause::fullScreenWindow:
        return "It comes back when the window leaves full screen; to keep it above full-screen windows, "
               "turn off \u201cPause for Full-Screen Windows\u201d.";
    case Cause::noCompositor:
        switch (desktop) {
        case DesktopFamily::kde:
            return "Turn compositing on with Alt+Shift+F12, or in System Settings under Display and Monitor, "
                   "Compositor.";
        case DesktopFamily::xfce:
            return "Turn the compositor on in Window Manager Tweaks, Compositor, or start one (picom).";
        // These leave the inner switch for the general advice below it.
        case DesktopFamily::gnome:
        case DesktopFamily::other:
            break;
        }
        return "Start one (picom) or use a desktop that composites.";
    case Cause::compositorNotTranslucent:
        if (desktop == DesktopFamily::kde)
            return "Compositing may be suspended: resume it with Alt+Shift+F12. The overlay comes back as "
                   "soon "
                   "as it draws them.";
        return "It may be suspended or set not to draw them; the overlay comes back as soon as it does.";
    case Cause::overlayWindowFailed:
        return "Leafshade tries again when the compositor restarts, or at once when Leafshade is started "
               "again.";
    case Cause::shellOverview:
        return "It comes back when the overview closes.";
    }
    return "";
}

std::string PauseReason::headline() const {
    return "Paused: " + clause() + ".";
}

std::string PauseReason::sentence() const {
    return headline() + " " + remedy();
}

// The order decides which reason is named when several hold: with an excluded application in front
// outside the schedule's times, the application is named. A switched-off overlay gives none even
// if overlayReason is set.
std::optional<PauseReason> pauseReasonOf(const AppState& state,
                                         const std::optional<PauseReason>& overlayReason) {
    if (!*state.userEnabled())
        return std::nullopt;
    if (*state.isExcludedAppActive()) {
        std::string name;
        if (auto const& front = state.frontmostDesktopEntryId()) {
            // There is no early exit, so among entries with the same id the last one's name is
            // kept. Without a match the name stays empty and clause() uses its general wording.
            for (auto const& application : *state.excludedApplications()) {
                if (application.desktopEntryId == *front)
                    name = application.displayName;
            }
        }
        return PauseReason{.cause = Cause::excludedApplication, .detail = name};
    }
    // This reason and the next leave `desktop` at `other`, which is enough because their remedies
    // do not read it.
    if (!*state.isScheduleActive())
        return PauseReason{.cause = Cause::outsideSchedule};
    if (state.fullScreenHold()->has_value())
        return PauseReason{.cause = Cause::fullScreenWindow};
    return overlayReason;
}

// The switch is checked first, so a pause passed in with a switched-off overlay is ignored.
std::string statusLine(bool userEnabled, const std::optional<PauseReason>& pause) {
    if (!userEnabled)
        return "Disabled";
    return pause ? pause->headline() : "Enabled";
}

} // namespace leafshade

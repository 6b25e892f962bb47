#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace leafshade {

class AppState;

// The desktops whose remedies differ from the general one ("start a
// compositor"): their own settings turn compositing on and off.
enum class DesktopFamily {
    other,
    gnome,
    kde,
    xfce,
};

// The family an XDG_CURRENT_DESKTOP value names ("KDE", "ubuntu:GNOME",
// "XFCE"); `other` for any other or none.
DesktopFamily desktopFamily(std::string_view currentDesktop);

// Why the overlay does not show although it is switched on. A value, worded
// only where it is shown: the panel's status line, `leafshade status` and
// the code scripts read from `status --json`.
struct PauseReason {
    enum class Cause {
        // The application in front is excluded; `detail` is its name, when
        // known.
        excludedApplication,
        // The schedule is on and now is outside its ranges.
        outsideSchedule,
        // A full-screen window is in front and the user chose to pause for it.
        fullScreenWindow,
        // No compositing manager runs on this X display: a translucent
        // window would show opaque.
        noCompositor,
        // One runs but does not draw translucent windows now (suspended, or
        // it does not composite this screen).
        compositorNotTranslucent,
        // The window system refused the overlay's windows; `detail` is the
        // error's name ("BadAlloc").
        overlayWindowFailed,
        // GNOME's overview is open; the shell draws no overlay over it.
        shellOverview,
    };

    Cause cause;
    std::string detail = {};
    // The desktop the remedy is written for, where it differs by desktop.
    DesktopFamily desktop = DesktopFamily::other;

    // For `status --json`: "excluded-application", "no-compositor", ...
    std::string_view code() const;
    static std::optional<Cause> causeFromCode(std::string_view code);

    // What holds the overlay back, to follow "paused: ": "no compositor is
    // running".
    std::string clause() const;
    // What the user can do, or when it ends, as a sentence: "Start one
    // (picom) or use a desktop that composites."
    std::string remedy() const;
    // The status line: "Paused: no compositor is running."
    std::string headline() const;
    // The headline and the remedy.
    std::string sentence() const;

    bool operator==(const PauseReason&) const = default;
};

std::string_view code(DesktopFamily desktop);
std::optional<DesktopFamily> desktopFamilyFromCode(std::string_view code);

// Why the overlay is held back, if it is: the state's own gates first, in
// the order the state's status text names them, then the overlay layer's
// reason. None when the overlay is off or shows.
std::optional<PauseReason> pauseReasonOf(const AppState& state,
                                         const std::optional<PauseReason>& overlayReason);

// The one line that says what the overlay does: "Enabled", "Disabled", or
// the pause's headline.
std::string statusLine(bool userEnabled, const std::optional<PauseReason>& pause);

} // namespace leafshade

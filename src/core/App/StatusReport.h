#pragma once

#include "Platform/Clock.h"
#include "Platform/OverlayStatusProvider.h"
#include "State/DisplayChoice.h"
#include "State/HotKeyBinding.h"
#include "State/PauseReason.h"
#include "State/ServiceReason.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

class AppState;

// A snapshot of what the running instance holds, for `leafshade status`.
struct StatusReport {
    struct Range {
        int64_t startMinutes = 0;
        int64_t endMinutes = 0;
        // As the instance writes it in its locale ("10:00 PM–6:00 AM"); empty
        // from an older instance.
        std::string text;
        // `text`, or else the range written in this process.
        std::string displayText() const;
        bool operator==(const Range&) const = default;
    };
    struct Exclusion {
        std::string id;
        std::string name;
        bool operator==(const Exclusion&) const = default;
    };

    bool userEnabled = false;
    bool effectiveVisible = false;
    std::string statusText;
    std::string presetID;
    float intensity = 0;
    bool isExcludedAppActive = false;
    bool isScheduleActive = true;
    // The user's choice to pause while a full-screen window is in front, and
    // whether one holds the overlay back now (on the screens it fills).
    bool pausesForFullScreen = false;
    bool isFullScreenHoldActive = false;
    // Why the choice cannot take effect here, where it cannot.
    std::optional<std::string> fullScreenUnavailableReason;
    HotKeyBinding hotKeyBinding = HotKeyBinding::controlOptionP;
    std::optional<std::string> hotKeyError;
    // The connected monitors, each with whether the overlay covers it.
    std::vector<DisplayState> displays;
    // Why settings changed in this session are not saved, if they are not.
    std::optional<std::string> unsavedSettingsReason;
    // Absent when no overlay layer reported (a headless instance).
    std::optional<OverlayStatus> overlay;
    // The window system the overlay draws on ("x11"), when known.
    std::optional<std::string> backend;
    // What captures of the screen show of the overlay, as a sentence; none
    // from an older instance.
    std::optional<std::string> captureNote;
    bool isScheduleEnabled = false;
    std::vector<Range> scheduleRanges;
    // When the schedule next lets the overlay show or holds it back, as an
    // ISO 8601 local time with its UTC offset; none when it never changes.
    std::optional<std::string> nextTransition;
    // Its time of day as the instance writes it in its locale.
    std::optional<std::string> nextTransitionText;
    // The desktop-file ID of the application in front, if it has one.
    std::optional<std::string> frontmostApplication;
    // False where the back end cannot tell which application is in front:
    // the excluded applications then never pause the overlay.
    bool followsFrontmostApplication = true;
    // False where the back end has no global shortcuts: the chosen one is
    // kept but never takes effect.
    bool hasGlobalShortcut = true;
    // Why the two above are false, where the back end can say (for example
    // a desktop piece that is missing and how to get it).
    std::optional<std::string> frontmostApplicationUnavailableReason;
    std::optional<std::string> globalShortcutUnavailableReason;
    // The codes of the three reasons, for scripts ("no-window-list").
    std::optional<std::string> frontmostApplicationUnavailableCode;
    std::optional<std::string> globalShortcutUnavailableCode;
    std::optional<std::string> fullScreenUnavailableCode;
    // Each of the three from the instance's own reasons, text and code.
    void setUnavailableReasons(const std::optional<ServiceReason>& frontmost,
                               const std::optional<ServiceReason>& globalShortcut,
                               const std::optional<ServiceReason>& fullScreen);
    // The keys the desktop assigned the shortcut in place of the chosen
    // chord, where the desktop decides them ("Ctrl+Shift+F9").
    std::optional<std::string> globalShortcutAssignedTrigger;
    // The chosen chord waits for the desktop's verdict; `hotKeyBinding` is
    // put back if it refuses.
    bool isHotKeyAwaitingDesktop = false;
    std::vector<Exclusion> excludedApplications;

    // `now` is the instant the schedule's next change is counted from; without
    // it the report carries no next change.
    static StatusReport capture(const AppState& state, const OverlayStatusProvider* overlay,
                                std::optional<Instant> now = std::nullopt);

    nlohmann::json toJson() const;
    // Empty when a field is missing or of the wrong kind. The fields added
    // after the first version may be missing (an older instance).
    static std::optional<StatusReport> fromJson(const nlohmann::json& json);

    // Sentences for people, one line per subject: "Overlay: on", "Texture:
    // Soft Wove (classic-matte), intensity 40%", ... Schedule times are
    // written as the instance wrote them (in its locale, as its panel
    // shows them), or else in this process's.
    std::string toText() const;
    // The time of day of the next change, written the same way.
    std::optional<std::string> nextTransitionDisplayText() const;
    // "2026-12-16T06:00:00+01:00" → the minute of the day it names, 360.
    static std::optional<int64_t> minuteOfDay(const std::string& isoTime);

    // One line for a status bar: "Overlay: on (Soft Wove, 40%)", "Overlay:
    // on, paused: no compositor is running (Soft Wove, 40%)".
    std::string summary() const;

    // Why the overlay does not show although it is switched on; none when
    // it shows or is off. The same rule as pauseReasonOf() in the instance.
    std::optional<PauseReason> pauseReason() const;

    bool operator==(const StatusReport&) const = default;
};

// `instant` as an ISO 8601 local time with its offset, for example
// "2026-12-16T06:00:00+01:00".
std::string isoLocalTime(Instant instant);

} // namespace leafshade

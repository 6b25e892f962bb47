#include "App/StatusReport.h"
#include "Automation/Calendar.h"
#include "Automation/ScheduleEvaluator.h"
#include "State/AppState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <unicode/timezone.h>

// Taking the report, in the instance: apart from the rest, so that a program
// that only reads reports (the command) links none of the calendar and
// locale code this needs.

namespace leafshade {

std::string isoLocalTime(Instant instant) {
    // In the zone the schedule is read in (ICU's default), so the time
    // printed is the one the schedule meant.
    auto const milliseconds =
        std::chrono::floor<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    applyPendingHostTimeZone();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    int32_t rawOffset = 0, daylightOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(milliseconds), false, rawOffset, daylightOffset, status);
    // Offsets stay within a day; the clamp tells the compiler so.
    int const offset = U_SUCCESS(status) ? std::clamp((rawOffset + daylightOffset) / 1000, -86399, 86399) : 0;
    auto const localSeconds = static_cast<time_t>(
        std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count() + offset);
    std::tm local{};
    gmtime_r(&localSeconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    char zoneText[16];
    std::snprintf(zoneText, sizeof zoneText, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                  std::abs(offset) / 60 % 60);
    return std::string(text) + zoneText;
}

StatusReport StatusReport::capture(const AppState& state, const OverlayStatusProvider* overlay,
                                   std::optional<Instant> now) {
    StatusReport report;
    report.userEnabled = *state.userEnabled();
    report.effectiveVisible = state.effectiveVisible();
    report.statusText = state.statusText();
    report.presetID = state.selectedPreset()->id;
    report.intensity = state.configuration()->intensity;
    report.isExcludedAppActive = *state.isExcludedAppActive();
    report.isScheduleActive = *state.isScheduleActive();
    report.pausesForFullScreen = *state.pausesForFullScreen();
    report.isFullScreenHoldActive = state.fullScreenHold()->has_value();
    report.hotKeyBinding = *state.hotKeyBinding();
    report.hotKeyError = *state.hotKeyError();
    report.displays = *state.connectedDisplays();
    report.unsavedSettingsReason = state.unsavedSettingsReason();
    if (overlay)
        report.overlay = overlay->overlayStatus();
    auto const& schedule = *state.scheduleConfiguration();
    report.isScheduleEnabled = schedule.isEnabled;
    for (auto const& interval : schedule.intervals)
        report.scheduleRanges.push_back({interval.startMinutes, interval.endMinutes, interval.displayText()});
    if (now) {
        if (auto next = ScheduleEvaluator::nextTransition(*now, schedule, Calendar::current())) {
            report.nextTransition = isoLocalTime(*next);
            if (auto minute = minuteOfDay(*report.nextTransition))
                report.nextTransitionText = ScheduleInterval::format(*minute);
        }
    }
    report.frontmostApplication = state.frontmostDesktopEntryId();
    for (auto const& application : *state.excludedApplications())
        report.excludedApplications.push_back({application.desktopEntryId, application.displayName});
    return report;
}

} // namespace leafshade

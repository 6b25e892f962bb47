/*
 * Decides from the local minute of the day whether some range admits an instant, and finds the
 * next instant at which that decision flips. The search gathers the start and end of each range
 * over the searched days, sorts them, and takes the first whose answer differs from the one a
 * second earlier. Both questions end in the same minute test, so they cannot disagree about a
 * boundary.
 */
#include "Automation/ScheduleEvaluator.h"

#include <algorithm>
#include <array>

namespace leafshade {

namespace {

bool contains(const ScheduleInterval& interval, int64_t minuteOfDay) {
    auto const start = interval.startMinutes;
    auto const end = interval.endMinutes;
    if (start == end)
        return true;
    if (start < end)
        return start <= minuteOfDay && minuteOfDay < end;
    // For 1320 to 360, minute 1380 passes the first test and 300 the second, while 720 fails both.
    return minuteOfDay >= start || minuteOfDay < end;
}

// The number of days searched: the day of `after` and the eight after it, so
// a transition is found even across a skipped calendar day and a week of
// identical ranges around it.
constexpr int searchedDays = 9;

} // namespace

bool ScheduleEvaluator::permitsAtWallClock(Instant at, const std::vector<ScheduleInterval>& intervals,
                                           const Calendar& calendar) {
    auto const [hour, minute] = calendar.hourAndMinute(at);
    // A time the calendar cannot read never pauses the overlay.
    if (!hour || !minute)
        return true;
    int64_t const minuteOfDay = int64_t{*hour} * 60 + *minute;
    return std::ranges::any_of(
        intervals, [minuteOfDay](auto const& interval) { return contains(interval, minuteOfDay); });
}

bool ScheduleEvaluator::isInEffect(const ScheduleConfiguration& configuration) {
    return configuration.isEnabled && !configuration.intervals.empty();
}

bool ScheduleEvaluator::permitsVisibility(Instant at, const ScheduleConfiguration& configuration,
                                          const Calendar& calendar) {
    if (!isInEffect(configuration))
        return true;
    return permitsAtWallClock(at, configuration.intervals, calendar);
}

std::optional<Instant> ScheduleEvaluator::nextTransition(Instant after,
                                                         const ScheduleConfiguration& configuration,
                                                         const Calendar& calendar) {
    if (!isInEffect(configuration))
        return std::nullopt;
    auto const& intervals = configuration.intervals;
    auto const startOfFirstDay = calendar.startOfDay(after);
    if (!startOfFirstDay)
        return std::nullopt;

    std::vector<Instant> candidates;
    candidates.reserve(searchedDays * intervals.size() * 2);
    for (int offset = 0; offset < searchedDays; ++offset) {
        auto const day = calendar.addingDays(offset, *startOfFirstDay);
        if (!day)
            continue;
        for (auto const& interval : intervals) {
            for (int64_t const minutes : std::array{interval.startMinutes, interval.endMinutes}) {
                // 1350 becomes 22:30; an end of 1440 becomes hour 24, which the lenient calendar
                // takes as the next midnight.
                auto const candidate = calendar.settingTime(minutes / 60, minutes % 60, 0, *day);
                // Strictly later, or a caller evaluating exactly on a boundary would get that same
                // instant back.
                if (candidate && *candidate > after)
                    candidates.push_back(*candidate);
            }
        }
    }
    // Candidates arrive by day and then in range order, so the earliest change is first only after
    // sorting.
    std::ranges::sort(candidates);

    for (auto const candidate : candidates) {
        // Where 540 to 600 meets 600 to 660, both sides of 600 are permitted, so that boundary is
        // passed over.
        bool const before = permitsAtWallClock(candidate - std::chrono::seconds(1), intervals, calendar);
        bool const at = permitsAtWallClock(candidate, intervals, calendar);
        if (before != at)
            return candidate;
    }
    return std::nullopt;
}

} // namespace leafshade

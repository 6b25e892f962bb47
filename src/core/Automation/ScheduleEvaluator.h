#pragma once

#include "Automation/Calendar.h"
#include "Platform/Clock.h"
#include "State/ScheduleTypes.h"

#include <optional>

namespace leafshade {

// Answers, for any instant, whether the daily schedule lets the overlay show
// and when that answer next changes. Stateless; all wall-clock reading goes
// through the calendar passed in, at a resolution of one minute.
class ScheduleEvaluator {
public:
    // Whether the schedule decides anything: on, with at least one range.
    // When it does not, the overlay is always permitted and no calendar is
    // needed.
    static bool isInEffect(const ScheduleConfiguration&);

    // True when the schedule permits the overlay at `at`. A disabled schedule
    // and one without ranges permit it at every instant.
    static bool permitsVisibility(Instant at, const ScheduleConfiguration&, const Calendar&);

    // The earliest start or end of a range, strictly later than `after`, at
    // which permitsVisibility changes; none when no such instant lies within
    // the day of `after` and the eight days that follow it (always none when
    // the ranges cover the whole day).
    //
    // Only wall-clock boundaries are candidates: a start that a
    // daylight-saving change skips resolves to the first instant after the
    // gap, a repeated time counts at its first occurrence only, and a change
    // of answer caused purely by the clock falling back is not reported.
    static std::optional<Instant> nextTransition(Instant after, const ScheduleConfiguration&,
                                                 const Calendar&);

private:
    static bool permitsAtWallClock(Instant, const std::vector<ScheduleInterval>&, const Calendar&);
};

} // namespace leafshade

#pragma once

#include "Platform/Clock.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/uversion.h>

// ICU's namespace is versioned; declare through its own macros.
U_NAMESPACE_BEGIN
class Calendar;
class TimeZone;
U_NAMESPACE_END

namespace leafshade {

// The user's calendar: the few wall-clock operations the schedule needs, on
// ICU's Gregorian calendar in a given time zone.
//
// The calendar is lenient (an hour of 25 is one o'clock the next day). A
// wall-clock time that a daylight-saving change skips resolves to the first
// instant after the gap, and one that it repeats resolves to its first
// occurrence, so every local time of every day names exactly one instant.
//
// An operation answers none when ICU cannot form the result (far outside the
// range of the zone rules). One Calendar is not safe to share between
// threads: every operation moves its one ICU calendar.
class Calendar {
public:
    // The user's calendar in the process's current time zone. Fetch it anew
    // for every evaluation, so a change of zone shows at the next one.
    static Calendar current();
    // A calendar in the named zone (an IANA identifier); none when ICU does
    // not know the zone.
    static std::optional<Calendar> inTimeZone(std::string_view zoneIdentifier);
    explicit Calendar(const icu::TimeZone& zone);

    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    // The first instant of the local day that contains `instant`.
    std::optional<Instant> startOfDay(Instant instant) const;
    // The same wall-clock time `days` local days later.
    std::optional<Instant> addingDays(int days, Instant instant) const;
    // The instant on the local day of `day` whose wall-clock time is
    // hour:minute:second.
    std::optional<Instant> settingTime(int64_t hour, int64_t minute, int64_t second, Instant day) const;

    struct HourAndMinute {
        std::optional<int> hour;
        std::optional<int> minute;
    };
    // Local hour 0 to 23 and minute 0 to 59 of `instant`.
    HourAndMinute hourAndMinute(Instant instant) const;

    // Some instant whose local wall-clock time is hour:minute; only its time
    // of day is meaningful (it is used for formatting).
    std::optional<Instant> instantFromTime(int64_t hour, int64_t minute) const;

    // The IANA identifier of the calendar's zone, e.g. "Europe/Berlin".
    std::string timeZoneIdentifier() const;

private:
    explicit Calendar(std::unique_ptr<icu::Calendar>);

    // ICU calendars are stateful cursors; the operations above are logically
    // const and reset every field they rely on.
    std::unique_ptr<icu::Calendar> m_calendar;
};

// The host's time zone as the desktop configures it: the TZ variable when it
// names a zone, else the zone that `<configurationFolder>/localtime` links to,
// else the name in `<configurationFolder>/timezone`. Returns the IANA
// identifier, or none when only ICU's own detection is left.
std::optional<std::string> hostTimeZoneIdentifier(std::string_view configurationFolder = "/etc");

// Makes the process follow a changed host time zone. glibc and ICU both cache
// the zone they found first, so without this a zone change would never show.
// Call it on the main thread, before re-evaluating anything. glibc's zone is
// read again at once; ICU is told the next time a calendar is made: naming
// the zone loads ICU's zone data, a megabyte and more of a program that may
// not use a calendar for days (no schedule on).
void refreshHostTimeZone(std::string_view configurationFolder = "/etc");

// Gives ICU the zone refreshHostTimeZone() found, if that is still pending.
// Calendar::current() does it first; code that sets ICU's default zone
// itself calls it before, or a pending refresh would replace that zone.
void applyPendingHostTimeZone();

} // namespace leafshade

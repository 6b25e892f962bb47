#include "Automation/Calendar.h"
#include "State/ScheduleTypes.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/timezone.h>

namespace leafshade {

std::string ScheduleInterval::format(int64_t minutes) {
    // The user's calendar and locale of this moment: a fresh calendar and a
    // fresh formatter on every call, so zone and locale changes show at once.
    auto const calendar = Calendar::current();
    auto const instant = calendar.instantFromTime(minutes / 60, minutes % 60);
    if (!instant)
        return {};
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!formatter)
        return {};
    // The formatter must read the instant in the same zone the calendar
    // built it in, or a zone with a different offset would shift the hour.
    formatter->adoptTimeZone(icu::TimeZone::createDefault());
    auto const milliseconds =
        std::chrono::floor<std::chrono::milliseconds>(instant->time_since_epoch()).count();
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(milliseconds), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::string ScheduleInterval::displayText() const {
    // U+2013 EN DASH, no spaces around it.
    return format(startMinutes) + "\u2013" + format(endMinutes);
}

} // namespace leafshade

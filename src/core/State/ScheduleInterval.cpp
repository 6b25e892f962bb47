#include "Automation/Calendar.h"
#include "State/ScheduleTypes.h"

#include <memory>
#include <string_view>
#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace leafshade {

namespace {

bool isPosixLocale(const icu::Locale& locale) {
    std::string_view const language = locale.getLanguage();
    std::string_view const variant = locale.getVariant();
    return language == "c" || language == "posix" || variant == "POSIX" || locale.isBogus();
}

icu::UnicodeString shortTimePattern(const icu::Locale& locale) {
    if (isPosixLocale(locale))
        return icu::UnicodeString(u"HH:mm");
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    auto const* simple = dynamic_cast<const icu::SimpleDateFormat*>(formatter.get());
    if (!simple)
        return icu::UnicodeString(u"HH:mm");
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return pattern;
}

} // namespace

std::string ScheduleInterval::timePattern() {
    std::string utf8;
    shortTimePattern(icu::Locale::getDefault()).toUTF8String(utf8);
    return utf8;
}

std::string ScheduleInterval::format(int64_t minutes) {
    // The user's calendar and locale of this moment: a fresh calendar and a
    // fresh formatter on every call, so zone and locale changes show at once.
    auto const calendar = Calendar::current();
    auto const instant = calendar.instantFromTime(minutes / 60, minutes % 60);
    if (!instant)
        return {};
    auto const& locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(shortTimePattern(locale), locale, status);
    if (U_FAILURE(status))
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

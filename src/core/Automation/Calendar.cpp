#include "Automation/Calendar.h"

#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <utility>

namespace leafshade {

namespace {

UDate toUDate(Instant instant) {
    auto const milliseconds = std::chrono::floor<std::chrono::milliseconds>(instant.time_since_epoch());
    return static_cast<UDate>(milliseconds.count());
}

std::optional<Instant> toInstant(UDate date) {
    // ICU dates are whole milliseconds stored in a double; anything the
    // system clock cannot hold is treated as unformable.
    if (!std::isfinite(date))
        return std::nullopt;
    using Milliseconds = std::chrono::milliseconds;
    constexpr auto limit =
        static_cast<double>(std::chrono::duration_cast<Milliseconds>(Instant::duration::max()).count());
    if (date >= limit || date <= -limit)
        return std::nullopt;
    return Instant(std::chrono::duration_cast<Instant::duration>(Milliseconds(std::llround(date))));
}

// Minute counts come from stored settings that may have been altered; keep
// them inside ICU's 32-bit fields. Lenient resolution handles the rest.
std::optional<int32_t> toField(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::unique_ptr<icu::Calendar> makeCalendar(icu::TimeZone* adoptedZone) {
    // Always Gregorian: a locale may prefer another calendar system, but the
    // schedule only needs days, hours and minutes, and the year arithmetic
    // below is simplest in one system. The locale still picks week rules.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar =
        std::make_unique<icu::GregorianCalendar>(adoptedZone, icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) {
        // Only missing ICU data gets here; the root locale in UTC still
        // answers rather than crashing.
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(),
                                                            icu::Locale::getRoot(), status);
    }
    calendar->setLenient(true);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

std::optional<std::string> zoneIdentifierFromPath(std::string_view path) {
    // "/usr/share/zoneinfo/Europe/Berlin", "../usr/share/zoneinfo/Europe/Berlin"
    constexpr std::string_view marker = "zoneinfo/";
    auto const position = path.rfind(marker);
    if (position == std::string_view::npos)
        return std::nullopt;
    auto identifier = path.substr(position + marker.size());
    // Debian also ships the same zones under posix/ and right/.
    for (std::string_view prefix : {"posix/", "right/"}) {
        if (identifier.starts_with(prefix))
            identifier.remove_prefix(prefix.size());
    }
    if (identifier.empty())
        return std::nullopt;
    return std::string(identifier);
}

bool isKnownZone(const std::string& identifier) {
    // ICU answers an unknown identifier with "Etc/Unknown" rather than null.
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    icu::UnicodeString resolved;
    zone->getID(resolved);
    return resolved != UNICODE_STRING_SIMPLE("Etc/Unknown");
}

} // namespace

Calendar::Calendar(std::unique_ptr<icu::Calendar> calendar)
    : m_calendar(std::move(calendar)) {}

Calendar::Calendar(const icu::TimeZone& zone)
    : m_calendar(makeCalendar(zone.clone())) {}

Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

Calendar Calendar::current() {
    applyPendingHostTimeZone();
    return Calendar(makeCalendar(icu::TimeZone::createDefault()));
}

std::optional<Calendar> Calendar::inTimeZone(std::string_view zoneIdentifier) {
    std::string identifier(zoneIdentifier);
    if (!isKnownZone(identifier))
        return std::nullopt;
    return Calendar(makeCalendar(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier))));
}

std::optional<Instant> Calendar::startOfDay(Instant instant) const {
    return settingTime(0, 0, 0, instant);
}

std::optional<Instant> Calendar::addingDays(int days, Instant instant) const {
    // Count calendar dates, not elapsed days: ICU's add() moves by 24-hour
    // steps, which across a skipped date (Samoa, 30 December 2011) lands a
    // day further than "n days later" means on a wall calendar.
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->clear();
    m_calendar->setTime(toUDate(instant), status);
    int32_t fields[] = {
        m_calendar->get(UCAL_EXTENDED_YEAR, status), m_calendar->get(UCAL_DAY_OF_YEAR, status),
        m_calendar->get(UCAL_HOUR_OF_DAY, status),   m_calendar->get(UCAL_MINUTE, status),
        m_calendar->get(UCAL_SECOND, status),        m_calendar->get(UCAL_MILLISECOND, status),
    };
    auto const dayOfYear = toField(int64_t{fields[1]} + days);
    if (U_FAILURE(status) || !dayOfYear)
        return std::nullopt;
    m_calendar->clear();
    m_calendar->set(UCAL_EXTENDED_YEAR, fields[0]);
    m_calendar->set(UCAL_DAY_OF_YEAR, *dayOfYear);
    m_calendar->set(UCAL_HOUR_OF_DAY, fields[2]);
    m_calendar->set(UCAL_MINUTE, fields[3]);
    m_calendar->set(UCAL_SECOND, fields[4]);
    m_calendar->set(UCAL_MILLISECOND, fields[5]);
    auto const date = m_calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return toInstant(date);
}

std::optional<Instant> Calendar::settingTime(int64_t hour, int64_t minute, int64_t second,
                                             Instant day) const {
    auto const hourField = toField(hour);
    auto const minuteField = toField(minute);
    auto const secondField = toField(second);
    if (!hourField || !minuteField || !secondField)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->clear();
    m_calendar->setTime(toUDate(day), status);
    // Read the local date first: setting fields on a calendar that has not
    // computed them from the time would resolve against stale fields.
    auto const year = m_calendar->get(UCAL_EXTENDED_YEAR, status);
    auto const dayOfYear = m_calendar->get(UCAL_DAY_OF_YEAR, status);
    if (U_FAILURE(status))
        return std::nullopt;
    m_calendar->clear();
    m_calendar->set(UCAL_EXTENDED_YEAR, year);
    m_calendar->set(UCAL_DAY_OF_YEAR, dayOfYear);
    m_calendar->set(UCAL_HOUR_OF_DAY, *hourField);
    m_calendar->set(UCAL_MINUTE, *minuteField);
    m_calendar->set(UCAL_SECOND, *secondField);
    m_calendar->set(UCAL_MILLISECOND, 0);
    auto const date = m_calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return toInstant(date);
}

Calendar::HourAndMinute Calendar::hourAndMinute(Instant instant) const {
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->clear();
    m_calendar->setTime(toUDate(instant), status);
    auto const hour = m_calendar->get(UCAL_HOUR_OF_DAY, status);
    if (U_FAILURE(status))
        return {};
    auto const minute = m_calendar->get(UCAL_MINUTE, status);
    if (U_FAILURE(status))
        return {.hour = hour, .minute = std::nullopt};
    return {.hour = hour, .minute = minute};
}

std::optional<Instant> Calendar::instantFromTime(int64_t hour, int64_t minute) const {
    auto const hourField = toField(hour);
    auto const minuteField = toField(minute);
    if (!hourField || !minuteField)
        return std::nullopt;
    // Only the time is given; ICU fills in its default date, 1 January 1970.
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->clear();
    m_calendar->set(UCAL_HOUR_OF_DAY, *hourField);
    m_calendar->set(UCAL_MINUTE, *minuteField);
    auto const date = m_calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return toInstant(date);
}

std::string Calendar::timeZoneIdentifier() const {
    icu::UnicodeString identifier;
    m_calendar->getTimeZone().getID(identifier);
    std::string text;
    identifier.toUTF8String(text);
    return text;
}

std::optional<std::string> hostTimeZoneIdentifier(std::string_view configurationFolder) {
    if (char const* variable = std::getenv("TZ"); variable && *variable) {
        std::string_view value = variable;
        if (value.starts_with(':'))
            value.remove_prefix(1);
        std::optional<std::string> identifier;
        if (value.starts_with('/'))
            identifier = zoneIdentifierFromPath(value);
        else
            identifier = std::string(value);
        if (identifier && isKnownZone(*identifier))
            return identifier;
        // A POSIX rule such as "CET-1CEST" has no identifier; ICU's own
        // detection understands some of them.
        return std::nullopt;
    }
    // ICU reads the /etc/localtime link only once per process, so read it
    // here on every refresh.
    std::string linkPath(configurationFolder);
    linkPath += "/localtime";
    std::array<char, 4096> target{};
    auto const length = ::readlink(linkPath.c_str(), target.data(), target.size() - 1);
    if (length > 0) {
        auto identifier =
            zoneIdentifierFromPath(std::string_view(target.data(), static_cast<size_t>(length)));
        if (identifier && isKnownZone(*identifier))
            return identifier;
    }
    // Where localtime is a copied file rather than a link, Debian keeps the
    // zone's name beside it.
    std::ifstream nameFile(std::string(configurationFolder) + "/timezone");
    std::string name;
    if (std::getline(nameFile, name)) {
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty() && isKnownZone(name))
            return name;
    }
    return std::nullopt;
}

namespace {

std::mutex pendingZoneMutex;
std::optional<std::string> pendingZoneFolder;

} // namespace

void refreshHostTimeZone(std::string_view configurationFolder) {
    ::tzset();
    std::lock_guard lock(pendingZoneMutex);
    pendingZoneFolder = std::string(configurationFolder);
}

void applyPendingHostTimeZone() {
    std::optional<std::string> folder;
    {
        std::lock_guard lock(pendingZoneMutex);
        folder = std::exchange(pendingZoneFolder, std::nullopt);
    }
    if (!folder)
        return;
    if (auto identifier = hostTimeZoneIdentifier(*folder)) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*identifier)));
        return;
    }
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
}

} // namespace leafshade

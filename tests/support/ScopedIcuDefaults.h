#pragma once

#include "Automation/Calendar.h"

#include <memory>
#include <string>
#include <string_view>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace leafshade::testing {

// Sets ICU's process-wide default time zone for one test and restores the
// previous one afterwards, so a test never depends on the machine's zone. A
// host zone still pending from an earlier refresh is settled first, so it
// cannot replace this one later.
class ScopedIcuTimeZone {
public:
    explicit ScopedIcuTimeZone(std::string_view identifier)
        : m_previous(currentDefault()) {
        icu::TimeZone::adoptDefault(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(identifier))));
    }
    explicit ScopedIcuTimeZone(icu::TimeZone* adopted)
        : m_previous(currentDefault()) {
        icu::TimeZone::adoptDefault(adopted);
    }
    ~ScopedIcuTimeZone() { icu::TimeZone::adoptDefault(m_previous.release()); }
    ScopedIcuTimeZone(const ScopedIcuTimeZone&) = delete;
    ScopedIcuTimeZone& operator=(const ScopedIcuTimeZone&) = delete;

private:
    static icu::TimeZone* currentDefault() {
        applyPendingHostTimeZone();
        return icu::TimeZone::createDefault();
    }

    std::unique_ptr<icu::TimeZone> m_previous;
};

// Likewise for ICU's default locale.
class ScopedIcuLocale {
public:
    explicit ScopedIcuLocale(const char* name)
        : m_previous(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedIcuLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_previous, status);
    }
    ScopedIcuLocale(const ScopedIcuLocale&) = delete;
    ScopedIcuLocale& operator=(const ScopedIcuLocale&) = delete;

private:
    icu::Locale m_previous;
};

} // namespace leafshade::testing

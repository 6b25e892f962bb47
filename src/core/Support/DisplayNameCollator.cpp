#include "Support/DisplayNameCollator.h"

#include <unicode/coll.h>

namespace leafshade {

DisplayNameCollator::DisplayNameCollator() {
    // Under LANG=C ICU reports en_US_POSIX, whose collation orders by
    // code point and so tells upper from lower case at the primary level.
    // The plain language and country keep the ordering people expect.
    auto const& locale = icu::Locale::getDefault();
    icu::Locale const collationLocale(locale.getLanguage(), locale.getCountry());
    UErrorCode status = U_ZERO_ERROR;
    m_collator = {icu::Collator::createInstance(collationLocale, status),
                  [](icu::Collator* collator) { delete collator; }};
    if (U_FAILURE(status))
        m_collator.reset();
    if (m_collator)
        m_collator->setStrength(icu::Collator::SECONDARY);
}

DisplayNameCollator::~DisplayNameCollator() = default;

bool DisplayNameCollator::less(const std::string& left, const std::string& right) const {
    if (!m_collator)
        return left < right;
    UErrorCode status = U_ZERO_ERROR;
    auto result = m_collator->compareUTF8(left, right, status);
    if (U_FAILURE(status))
        return left < right;
    return result == UCOL_LESS;
}

} // namespace leafshade

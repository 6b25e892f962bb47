#pragma once

#include <memory>
#include <string>
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace leafshade {

// Locale-aware, case-insensitive ordering of display names, in the user's
// locale as ICU sees it. Making one is not free; keep it for a whole sort.
class DisplayNameCollator {
public:
    DisplayNameCollator();
    ~DisplayNameCollator();
    DisplayNameCollator(const DisplayNameCollator&) = delete;
    DisplayNameCollator& operator=(const DisplayNameCollator&) = delete;

    bool less(const std::string& left, const std::string& right) const;

private:
    // With a deleter of its own, so that a program may define these
    // functions without ICU (the command does).
    std::unique_ptr<icu::Collator, void (*)(icu::Collator*)> m_collator{nullptr, nullptr};
};

} // namespace leafshade

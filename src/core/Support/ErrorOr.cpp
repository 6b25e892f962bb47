/*
 * Puts an Error into words: added contexts pile up in front, the errno's text comes last, once.
 */
#include "Support/ErrorOr.h"

#include <cstring>

namespace leafshade {

std::string Error::message() const {
    if (m_errnoCode == 0)
        return m_what;
    return m_what + ": " + std::strerror(m_errnoCode);
}

Error Error::context(std::string_view doing) const {
    return Error(std::string(doing) + ": " + m_what, m_errnoCode);
}

} // namespace leafshade

#include "Automation/URLCommand.h"

#include "Support/Url.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace leafshade {

namespace {

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The "C" locale, made once: number syntax must not follow the user's locale
// (a German locale would otherwise read "0,2" and reject "0.2").
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isLeadingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::variant<float, URLCommandError> URLCommandParser::parseIntensity(std::string_view text) {
    // strtof would skip leading white space on its own; the command must not.
    if (text.empty() || isLeadingSpace(text.front()))
        return URLCommandError::invalidIntensity;
    // A copy ends at the text's end for sure; an embedded NUL would stop
    // strtof early and is caught by the length check below.
    std::string copy(text);
    char* end = nullptr;
    float value = strtof_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size())
        return URLCommandError::invalidIntensity;
    // Overflow comes back as infinity and is rejected here; underflow gives a
    // tiny or zero number, which is a valid (if pointless) intensity.
    if (!std::isfinite(value))
        return URLCommandError::invalidIntensity;
    return value;
}

namespace {

// A query with a broken escape has no items. When the escape is in the value
// itself ("value=40%"), the value is there but is no number; anywhere else
// the value cannot be told apart from the rest.
URLCommandError brokenQueryError(std::string_view query) {
    while (true) {
        auto amp = query.find('&');
        auto item = query.substr(0, amp);
        auto equals = item.find('=');
        if (Url::percentDecode(item.substr(0, equals)) == "value") {
            bool const isValueBroken =
                equals != std::string_view::npos && !Url::percentDecode(item.substr(equals + 1));
            return isValueBroken ? URLCommandError::invalidIntensity : URLCommandError::missingIntensity;
        }
        if (amp == std::string_view::npos)
            return URLCommandError::missingIntensity;
        query.remove_prefix(amp + 1);
    }
}

} // namespace

URLCommandResult URLCommandParser::parse(std::string_view text) {
    auto url = Url::parse(text);

    if (!url.scheme() || asciiLowercase(*url.scheme()) != scheme)
        return URLCommandError::invalidScheme;
    if (!url.host())
        return URLCommandError::unknownCommand;

    // Lower-casing only ASCII is enough: no other character lower-cases to
    // one of the plain letters of the command words.
    auto word = asciiLowercase(*url.host());
    if (word == "on")
        return URLCommand::on();
    if (word == "off")
        return URLCommand::off();
    if (word == "toggle")
        return URLCommand::toggle();
    if (word != "intensity")
        return URLCommandError::unknownCommand;

    auto items = url.queryItems();
    if (!items)
        return brokenQueryError(*url.query());
    if (items->empty())
        return URLCommandError::missingIntensity;
    const UrlQueryItem* valueItem = nullptr;
    for (auto const& item : *items) {
        if (item.name == "value") {
            valueItem = &item;
            break;
        }
    }
    if (!valueItem || !valueItem->value)
        return URLCommandError::missingIntensity;

    auto number = parseIntensity(*valueItem->value);
    if (auto* error = std::get_if<URLCommandError>(&number))
        return *error;
    return URLCommand::setIntensity(std::get<float>(number));
}

} // namespace leafshade

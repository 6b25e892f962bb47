/*
 * Splits an absolute URL into scheme, host and raw query, and converts percent-escapes both ways.
 * Parsing narrows one view step by step: the scheme comes off the front, then the fragment and
 * query off the end, and the authority is read from what is left. Components are split before they
 * are decoded, so an escaped separator such as "%26" stays data. Broken escapes give an empty
 * result rather than partly decoded text.
 */
#include "Support/Url.h"

#include "Support/Hex.h"

namespace leafshade {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The host part of an authority: drop "userinfo@" and a trailing ":port".
std::string_view hostOfAuthority(std::string_view authority) {
    // The last "@" ends the user information, so "a@b@host" gives "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        // An IP literal keeps its colons; only what follows "]" can be a port.
        auto close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    // An empty port counts as all digits, so "host:" and "host:80" both give "host", while
    // "host:x" is kept whole.
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        auto port = authority.substr(colon + 1);
        bool allDigits = true;
        for (char c : port)
            allDigits = allDigits && isDigit(c);
        if (allDigits)
            authority = authority.substr(0, colon);
    }
    return authority;
}

} // namespace

Url Url::parse(std::string_view text) {
    Url url;

    // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    size_t colon = 0;
    if (!text.empty() && isAlpha(text[0])) {
        size_t i = 1;
        while (i < text.size() &&
               (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
            ++i;
        if (i < text.size() && text[i] == ':') {
            url.m_scheme = std::string(text.substr(0, i));
            colon = i + 1;
        }
    }
    // Without a scheme there is no way to tell a relative reference's parts
    // apart from a command's, and no command is relative, so stop here.
    if (!url.m_scheme)
        return url;
    std::string_view rest = text.substr(colon);

    // The fragment goes first, because a "?" inside it does not start a query: "a:b#c?d" has none.
    if (auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Without a "/" the find gives npos, and substr then takes the whole rest as the
        // authority.
        auto authority = rest.substr(0, rest.find('/'));
        auto host = hostOfAuthority(authority);
        if (!host.empty()) {
            // A host with a broken escape, or one that decodes to nothing, leaves m_host empty;
            // the scheme and query already found are kept.
            if (auto decoded = percentDecode(host); decoded && !decoded->empty())
                url.m_host = std::move(decoded);
        }
    }
    return url;
}

std::optional<std::vector<UrlQueryItem>> Url::queryItems() const {
    std::vector<UrlQueryItem> items;
    if (!m_query || m_query->empty())
        return items;
    std::string_view query = *m_query;
    // Runs once more after each "&", so empty items are kept: "a&&b" gives three items, the middle
    // one with an empty name and no value.
    while (true) {
        auto amp = query.find('&');
        auto item = query.substr(0, amp);
        UrlQueryItem decoded;
        // Only the first "=" splits the item, so "a=b=c" has the value "b=c". With no "=", the
        // substr below takes the whole item as the name.
        auto equals = item.find('=');
        auto name = percentDecode(item.substr(0, equals));
        if (!name)
            return std::nullopt;
        decoded.name = std::move(*name);
        if (equals != std::string_view::npos) {
            auto value = percentDecode(item.substr(equals + 1));
            if (!value)
                return std::nullopt;
            decoded.value = std::move(*value);
        }
        items.push_back(std::move(decoded));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

std::optional<std::string> Url::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" fails here, as 0 + 2 reaches its size of 2,
        // while "%41" goes on and gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexDigitValue(text[i + 1]);
        int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::string Url::percentEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            // Unsigned, so that the shift gives an index from 0 to 15 for bytes above 0x7F as
            // well: 0xC3 becomes "%C3".
            auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
    }
    return out;
}

} // namespace leafshade

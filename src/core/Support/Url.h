#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// One item of a URL's query: the name, and the value when the item has an
// equals sign ("value" alone has none, "value=" has an empty one).
struct UrlQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const UrlQueryItem&) const = default;
};

// The parts of an absolute URL that commands care about, split by the
// generic URI syntax (scheme ":" ["//" authority] path ["?" query] ["#" fragment]).
// The parser is deliberately small and never resolves against a base. It does
// not reject characters a strict URI would percent-encode (spaces, non-ASCII):
// those simply stay part of the component they appear in, so an unusual
// command line still reaches the checks that name what is wrong with it.
class Url {
public:
    static Url parse(std::string_view text);

    // The scheme as written, or empty when the text does not start with
    // ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
    const std::optional<std::string>& scheme() const { return m_scheme; }

    // The host, percent-decoded, without user information or port. Empty
    // when there is no authority ("scheme:path"), the authority names no
    // host, or its escapes are broken.
    const std::optional<std::string>& host() const { return m_host; }

    // The raw query text after "?" and before "#", still encoded.
    const std::optional<std::string>& query() const { return m_query; }

    // The query split at "&" and at the first "=" of each item, names and
    // values percent-decoded ("+" stays a plus sign). An absent or empty
    // query gives an empty list. Empty when an escape is broken ("%zz",
    // "%4"): such a query cannot be split into items.
    std::optional<std::vector<UrlQueryItem>> queryItems() const;

    // Decodes %XX escapes; empty when one is broken.
    static std::optional<std::string> percentDecode(std::string_view text);
    // Escapes everything but the unreserved characters, so any text can be
    // carried as a query value.
    static std::string percentEncode(std::string_view text);

private:
    std::optional<std::string> m_scheme;
    std::optional<std::string> m_host;
    std::optional<std::string> m_query;
};

} // namespace leafshade

/*
 * Converts preferences between JSON text and a PreferencesDocument, which keeps understood values
 * in one map and the raw text of other members in a second. Reading goes over the text twice: the
 * JSON library checks it and decodes the values, then a small walk recovers how each top-level
 * member was spelled, since a library number may have lost digits. Writing merges both maps into
 * one sorted object. Values that JSON cannot hold directly travel as one-member objects whose key
 * is a tag, so valueToJSON and valueFromJSON must agree on every shape. Base64 and UTF-8 helpers
 * at the end serve those tags.
 */
#include "Preferences/PreferencesFile.h"

#include "Support/JSONLimits.h"

#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace leafshade {

using nlohmann::json;

namespace {

// These tags are part of the file format. If one were renamed, members written under the old tag
// would come back from valueFromJSON as unrecognized: kept as text, but no longer readable as
// values.
constexpr std::string_view utf8Tag = "utf8";
constexpr std::string_view base64Tag = "base64";
constexpr std::string_view floatTag = "float";
constexpr std::string_view textBase64Tag = "text-base64";

// A character's position is its six-bit value. Encoding indexes this string and decoding searches
// it, so the order matters in both directions.
constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Just the four whitespace characters of the JSON grammar; std::isspace would also accept others,
// such as a vertical tab, and depends on the locale.
bool isJSONSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns text.size() when nothing but space is left, so callers compare the result with the size
// before they index.
size_t skipSpace(std::string_view text, size_t at) {
    while (at < text.size() && isJSONSpace(text[at]))
        ++at;
    return at;
}

// Just past the string that opens at `at`.
size_t endOfString(std::string_view text, size_t at) {
    for (++at; at < text.size(); ++at) {
        // Steps over the escaped character too, so the inner quote in "a\"b" does not end the
        // string. A backslash at the very end moves past the text; the loop then stops and
        // text.size() is returned.
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

// Just past the value that starts at `at`.
size_t endOfValue(std::string_view text, size_t at) {
    if (at >= text.size())
        return at;
    if (text[at] == '"')
        return endOfString(text, at);
    // A number, true, false or null has no closing mark of its own, so it runs up to the next
    // space, comma or bracket. Its spelling is not checked here.
    if (text[at] != '[' && text[at] != '{') {
        while (at < text.size() && !isJSONSpace(text[at]) && text[at] != ',' && text[at] != '}' &&
               text[at] != ']')
            ++at;
        return at;
    }
    // The opening bracket raises the depth to 1 and the walk ends when it is back at 0. Strings
    // are jumped over whole, so the brace inside {"a":"}"} is not counted.
    size_t depth = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c == '"') {
            at = endOfString(text, at);
            continue;
        }
        ++at;
        if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && --depth == 0)
            break;
    }
    return at;
}

// Both are views into the parsed text, which must outlive them. The key still has its quotes and
// escapes.
struct MemberText {
    std::string_view key;
    std::string_view value;
};

// The members of the top-level object as they are spelled in the text, which
// the JSON parser has already accepted; none if the walk finds otherwise.
std::optional<std::vector<MemberText>> topLevelMembers(std::string_view text) {
    // The parser skips a byte order mark, so this must too.
    size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    at = skipSpace(text, at);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    std::vector<MemberText> members;
    at = skipSpace(text, at + 1);
    while (at < text.size() && text[at] != '}') {
        if (text[at] != '"')
            return std::nullopt;
        size_t keyEnd = endOfString(text, at);
        auto key = text.substr(at, keyEnd - at);
        at = skipSpace(text, keyEnd);
        if (at >= text.size() || text[at] != ':')
            return std::nullopt;
        at = skipSpace(text, at + 1);
        size_t valueEnd = endOfValue(text, at);
        if (valueEnd == at)
            return std::nullopt;
        members.push_back({key, text.substr(at, valueEnd - at)});
        // Commas are skipped where found but not demanded, so this walk alone would accept {"a":1
        // "b":2}. That is why the JSON parser has to accept the text first.
        at = skipSpace(text, valueEnd);
        if (at < text.size() && text[at] == ',')
            at = skipSpace(text, at + 1);
    }
    // The loop ends either on the closing brace or at the end of the text; the latter means the
    // object was never closed.
    if (at >= text.size())
        return std::nullopt;
    return members;
}

// The same JSON without whitespace between tokens.
std::string compactJSON(std::string_view text) {
    // Spaces inside strings belong to the value and stay; only those between tokens go. This lets
    // serialize put a member that was spread over several lines on one line.
    std::string compact;
    compact.reserve(text.size());
    scanJSON(text, [&](char c, bool isInString) {
        if (isInString || !isJSONSpace(c))
            compact.push_back(c);
    });
    return compact;
}

// An integer too large for the parser's integer types comes back as a
// floating-point number; its spelling tells it apart from a real one.
bool isIntegerSpelling(std::string_view number) {
    return number.find_first_of(".eE") == std::string_view::npos;
}

std::string toText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::optional<double> nonFiniteFromName(std::string_view name) {
    if (name == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (name == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (name == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// The value a member stands for, when it is one of the shapes this program
// writes.
std::optional<PreferenceValue> valueFromJSON(const json& member) {
    // An empty result is not an error: parse then keeps the member's text instead. Null, arrays
    // and objects of any other shape end up there.
    switch (member.type()) {
    case json::value_t::boolean:
        return PreferenceValue(member.get<bool>());
    case json::value_t::number_integer:
        return PreferenceValue(member.get<int64_t>());
    // The library reads integers without a minus sign as unsigned, so an ordinary 5 arrives here.
    // 9223372036854775808 is one past the int64_t maximum and is left unrecognized rather than
    // wrapped to a negative number.
    case json::value_t::number_unsigned: {
        auto value = member.get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return PreferenceValue(static_cast<int64_t>(value));
    }
    case json::value_t::number_float:
        return PreferenceValue(member.get<double>());
    case json::value_t::string:
        return PreferenceValue(member.get<std::string>());
    case json::value_t::object: {
        // The size is tested first because begin() of an empty object must not be dereferenced.
        if (member.size() != 1 || !member.begin().value().is_string())
            return std::nullopt;
        auto const& tag = member.begin().key();
        auto const& text = member.begin().value().get_ref<const std::string&>();
        if (tag == utf8Tag)
            return PreferenceValue(toBytes(text));
        if (tag == base64Tag) {
            if (auto bytes = PreferencesFile::decodeBase64(text))
                return PreferenceValue(std::move(*bytes));
            return std::nullopt;
        }
        if (tag == floatTag) {
            if (auto number = nonFiniteFromName(text))
                return PreferenceValue(*number);
            return std::nullopt;
        }
        if (tag == textBase64Tag) {
            if (auto bytes = PreferencesFile::decodeBase64(text))
                return PreferenceValue(toText(*bytes));
            return std::nullopt;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Exactly one member, since valueFromJSON refuses an object of any other size.
json taggedValue(std::string_view tag, std::string text) {
    json object = json::object();
    object[std::string(tag)] = std::move(text);
    return object;
}

json valueToJSON(const PreferenceValue& value) {
    struct Visitor {
        json operator()(bool flag) const { return flag; }
        json operator()(int64_t integer) const { return integer; }
        json operator()(double number) const {
            // JSON has no spelling for NaN or the infinities and the library would write null,
            // which would not read back as a number.
            if (std::isnan(number))
                return taggedValue(floatTag, "NaN");
            if (std::isinf(number))
                return taggedValue(floatTag, number > 0 ? "Infinity" : "-Infinity");
            return number;
        }
        json operator()(const std::string& text) const {
            // The library throws when it dumps a string that is not valid UTF-8, so such text goes
            // out as base64 under a tag of its own, which keeps it apart from Bytes when read
            // back.
            if (PreferencesFile::isValidUTF8(text))
                return text;
            return taggedValue(textBase64Tag, PreferencesFile::encodeBase64(toBytes(text)));
        }
        json operator()(const Bytes& bytes) const {
            // Bytes that happen to be valid UTF-8 stay legible in the file. They are tagged even
            // so, because a bare string would read back as text.
            auto text = toText(bytes);
            if (PreferencesFile::isValidUTF8(text))
                return taggedValue(utf8Tag, std::move(text));
            return taggedValue(base64Tag, PreferencesFile::encodeBase64(bytes));
        }
    };
    return std::visit(Visitor{}, value);
}

// Exact equality, except that NaN equals NaN and 0 differs from -0: the
// question is whether a value survived a round trip through the file.
bool sameValue(const PreferenceValue& left, const PreferenceValue& right) {
    auto const* leftNumber = std::get_if<double>(&left);
    auto const* rightNumber = std::get_if<double>(&right);
    if (leftNumber && rightNumber) {
        if (std::isnan(*leftNumber) || std::isnan(*rightNumber))
            return std::isnan(*leftNumber) && std::isnan(*rightNumber);
        return *leftNumber == *rightNumber && std::signbit(*leftNumber) == std::signbit(*rightNumber);
    }
    // Values of different types are never equal here: the integer 1 and the double 1.0 differ, so
    // replacing one with the other counts as a change.
    return left == right;
}

} // namespace

bool PreferencesDocument::set(std::string_view key, PreferenceValue value) {
    if (auto it = values.find(key); it != values.end()) {
        if (sameValue(it->second, value))
            return false;
        it->second = std::move(value);
        return true;
    }
    // A key lives in one map at a time. Without this erase, serialize would write the name twice,
    // once with the old text and once with the new value.
    if (auto it = unrecognized.find(key); it != unrecognized.end())
        unrecognized.erase(it);
    values.emplace(std::string(key), std::move(value));
    return true;
}

bool PreferencesDocument::operator==(const PreferencesDocument& other) const {
    // Unrecognized members are compared by their text. Values go through sameValue, as with plain
    // equality a document holding NaN would differ from its own copy.
    return unrecognized == other.unrecognized &&
           std::ranges::equal(values, other.values, [](auto const& left, auto const& right) {
               return left.first == right.first && sameValue(left.second, right.second);
           });
}

namespace PreferencesFile {

std::optional<PreferencesDocument> parse(std::string_view text) {
    // Size and nesting are checked on the raw text, before the parser builds anything from it.
    if (text.size() > maximumSize || !jsonNestsAtMost(text, maximumDepth))
        return std::nullopt;
    // With exceptions off, a syntax error gives a discarded value, which is not an object either,
    // so the next test covers both cases.
    json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object())
        return std::nullopt;
    auto members = topLevelMembers(text);
    if (!members)
        return std::nullopt;
    PreferencesDocument document;
    for (auto const& [keyText, valueText] : *members) {
        auto key = json::parse(keyText, nullptr, /*allow_exceptions=*/false);
        if (!key.is_string())
            return std::nullopt;
        auto const& name = key.get_ref<const std::string&>();
        auto found = root.find(name);
        if (found == root.end())
            return std::nullopt;
        // A key given twice counts once, with its last value, as the parser
        // has it.
        document.values.erase(name);
        // Both maps are cleared because repeats may differ in kind. In
        // {"a":1.5,"a":99999999999999999999} root holds the last number as a double; the first
        // pass stores it in values since 1.5 is not an integer spelling, and the second must
        // remove it before keeping the digits as text.
        document.unrecognized.erase(name);
        std::optional<PreferenceValue> value;
        // 18446744073709551616 does not fit the library's integers and arrives as a rounded
        // double. Kept as text, it is written back with all its digits.
        if (!found->is_number_float() || !isIntegerSpelling(valueText))
            value = valueFromJSON(*found);
        if (value)
            document.values.emplace(name, std::move(*value));
        else
            document.unrecognized.emplace(name, compactJSON(valueText));
    }
    return document;
}

ErrorOr<std::string> serialize(const PreferencesDocument& document) {
    struct Member {
        std::string key;
        std::string ownValue;
        // The text of an unrecognized member, or (once sorted) ownValue.
        const std::string* value;
    };
    std::vector<Member> members;
    members.reserve(document.values.size() + document.unrecognized.size());
    // dump() throws on a key that is not valid UTF-8. One such name fails the whole document, and
    // no partial text is returned.
    try {
        for (auto const& [key, value] : document.values)
            members.push_back({json(key).dump(), valueToJSON(value).dump(), nullptr});
        for (auto const& [key, text] : document.unrecognized)
            members.push_back({json(key).dump(), {}, &text});
    } catch (const json::exception&) {
        return Error::withMessage("a setting's name is not valid UTF-8");
    }
    // The two maps hold different keys; one order for both.
    std::ranges::sort(members, {}, &Member::key);
    // Set only now because sorting moves the members: a pointer taken earlier would still point at
    // the slot where ownValue used to be. Pointers to unrecognized text refer to the document's
    // map and are unaffected.
    for (auto& member : members) {
        if (!member.value)
            member.value = &member.ownValue;
    }

    // An empty document needs its own ending, as the usual one starts with a line break that
    // belongs after the last member.
    auto const layOut = [&](std::string_view open, std::string_view indent, std::string_view colon,
                            std::string_view comma, std::string_view close) {
        std::string text(open);
        for (size_t i = 0; i < members.size(); ++i) {
            text.append(indent).append(members[i].key).append(colon).append(*members[i].value);
            if (i + 1 < members.size())
                text.append(comma);
        }
        return text.append(members.empty() ? std::string_view("}\n") : close);
    };
    // The estimate never falls short. For "a": 1 the contents are 4, so it gives 4 + 6 + 4 = 14
    // where the text takes 13; with no members, 4 is exact. If the indented form is too large, the
    // compact one is returned whatever its size, so a caller bound to maximumSize must measure the
    // result.
    size_t contents = 0;
    for (auto const& member : members)
        contents += member.key.size() + member.value->size();
    // "  " before each member, ": " and ",\n" after its key and value.
    if (contents + members.size() * 6 + 4 <= maximumSize)
        return layOut("{\n", "  ", ": ", ",\n", "\n}\n");
    return layOut("{", "", ":", ",", "}\n");
}

std::string encodeBase64(const Bytes& bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        text.push_back(base64Alphabet[group >> 18 & 63]);
        text.push_back(base64Alphabet[group >> 12 & 63]);
        text.push_back(base64Alphabet[group >> 6 & 63]);
        text.push_back(base64Alphabet[group & 63]);
    }
    if (size_t rest = bytes.size() - i; rest > 0) {
        // The missing bytes count as zero bits. The two bytes 4D 61 form 0x4D6100, whose first
        // three six-bit parts are 19, 22 and 4, giving "TWE=".
        uint32_t group = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        text.push_back(base64Alphabet[group >> 18 & 63]);
        text.push_back(base64Alphabet[group >> 12 & 63]);
        text.push_back(rest == 2 ? base64Alphabet[group >> 6 & 63] : '=');
        text.push_back('=');
    }
    return text;
}

// Accepts padded text without line breaks or spaces; empty text decodes to no bytes.
std::optional<Bytes> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto digit = [](char c) -> int {
        auto position = base64Alphabet.find(c);
        return position == std::string_view::npos ? -1 : static_cast<int>(position);
    };
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool const last = i + 4 == text.size();
        // Padding is recognized at the end of the last group only. An equals sign anywhere else
        // reaches digit(), which finds no such character, and the whole text is refused.
        size_t padding = 0;
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            if (j >= 4 - padding) {
                // A padded place still shifts, so the real bits land where a full group has them:
                // "TWE=" gives 0x4D6100 again, and the top two bytes are taken.
                group <<= 6;
                continue;
            }
            int value = digit(text[i + j]);
            if (value < 0)
                return std::nullopt;
            group = group << 6 | static_cast<uint32_t>(value);
        }
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<uint8_t>(group >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<uint8_t>(group));
    }
    return bytes;
}

// Well-formed UTF-8 as the JSON writer demands it: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool isValidUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        // char may be signed; without the cast a byte such as C3 could be negative and pass for
        // ASCII below.
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t lowest;
        uint32_t codePoint;
        if ((byte & 0xE0) == 0xC0) {
            length = 2, lowest = 0x80, codePoint = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3, lowest = 0x800, codePoint = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4, lowest = 0x10000, codePoint = byte & 0x07;
        } else {
            // Reached by a continuation byte with no lead before it and by F8 to FF, which start
            // no sequence.
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes would be
        // read.
        if (text.size() - i < length)
            return false;
        for (size_t j = 1; j < length; ++j) {
            auto continuation = static_cast<unsigned char>(text[i + j]);
            if ((continuation & 0xC0) != 0x80)
                return false;
            codePoint = codePoint << 6 | (continuation & 0x3F);
        }
        // The lower bound catches overlong forms: C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach. ED A0 80 decodes to 0xD800, a surrogate.
        if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace PreferencesFile

} // namespace leafshade

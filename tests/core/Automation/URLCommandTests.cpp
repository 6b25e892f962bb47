/*
 * Checks how command URLs turn into a command or an error, then checks query splitting and percent
 * coding in Url directly. Most of it is one table of URL and expected result, and a single
 * parameterized test runs each row through URLCommandParser::parse. The locale test stands apart
 * because it changes the locale of the whole process and has to put it back. The table test needs
 * no set-up, and no test relies on another having run first.
 */
#include "Automation/URLCommand.h"
#include "Support/Url.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace leafshade;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Both a command and a URLCommandError convert to URLCommandResult, so a row can name either one
// directly.
struct ParseCase {
    const char* url;
    URLCommandResult expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. The quotes make an empty URL or a leading space visible in a failure message.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.url << '"';
}

URLCommandResult intensity(float value) {
    return URLCommand::setIntensity(value);
}

// The first "value" item decides, even when a later one is better: "value&value=0.2" is
// missingIntensity because the first has no "=", while "value=" is present but empty and so
// invalidIntensity. Out-of-scale numbers such as 5 and -1 still give commands. Hexadecimal counts
// as a number: 0X.8 is 8/16 = 0.5 and 0x1p-3 is 1/8 = 0.125. 1e-60 is too small for a float and
// becomes 0, but 3.5e38 lies above the largest float, about 3.403e38, and is an error.
const ParseCase parseCases[] = {
    // Command words, and letter case in scheme and host.
    {"ririvazuvire://on", URLCommand::on()},
    {"ririvazuvire://off", URLCommand::off()},
    {"ririvazuvire://toggle", URLCommand::toggle()},
    {"RIRIVAZUVIRE://Toggle", URLCommand::toggle()},
    {"RiRiVaZuViRe://OFF", URLCommand::off()},
    // Path, query, fragment, user and port are ignored.
    {"ririvazuvire://toggle/some/path?x=1&value=2#frag", URLCommand::toggle()},
    {"ririvazuvire://me:secret@on:8080/", URLCommand::on()},
    {"ririvazuvire://%74oggle", URLCommand::toggle()},
    // Scheme.
    {"https://toggle", URLCommandError::invalidScheme},
    {"ririvazuvirex://toggle", URLCommandError::invalidScheme},
    {"//toggle", URLCommandError::invalidScheme},
    {"toggle", URLCommandError::invalidScheme},
    {"", URLCommandError::invalidScheme},
    {" ririvazuvire://toggle", URLCommandError::invalidScheme},
    {"1ririvazuvire://toggle", URLCommandError::invalidScheme},
    // Host.
    {"ririvazuvire:toggle", URLCommandError::unknownCommand},
    {"ririvazuvire:", URLCommandError::unknownCommand},
    {"ririvazuvire://", URLCommandError::unknownCommand},
    {"ririvazuvire:///toggle", URLCommandError::unknownCommand},
    {"ririvazuvire://brighter", URLCommandError::unknownCommand},
    {"ririvazuvire://toggl", URLCommandError::unknownCommand},
    {"ririvazuvire://on.", URLCommandError::unknownCommand},
    {"ririvazuvire://%zzon", URLCommandError::unknownCommand},
    // Intensity: the "value" item.
    {"ririvazuvire://intensity?value=0.2", intensity(0.2f)},
    {"ririvazuvire://INTENSITY?value=0.2", intensity(0.2f)},
    {"ririvazuvire://intensity?value=5", intensity(5.0f)},
    {"ririvazuvire://intensity?value=-1", intensity(-1.0f)},
    {"ririvazuvire://intensity?other=1&value=0.25&value=0.3", intensity(0.25f)},
    {"ririvazuvire://intensity?value=0.1&value=0.3", intensity(0.1f)},
    {"ririvazuvire://intensity/path?value=0.2#value=0.3", intensity(0.2f)},
    {"ririvazuvire://intensity?value=%30.2", intensity(0.2f)},
    {"ririvazuvire://intensity?%76alue=0.2", intensity(0.2f)},
    {"ririvazuvire://intensity", URLCommandError::missingIntensity},
    {"ririvazuvire://intensity?", URLCommandError::missingIntensity},
    {"ririvazuvire://intensity?other=0.2", URLCommandError::missingIntensity},
    {"ririvazuvire://intensity?value", URLCommandError::missingIntensity},
    {"ririvazuvire://intensity?value&value=0.2", URLCommandError::missingIntensity},
    {"ririvazuvire://intensity?Value=0.2", URLCommandError::missingIntensity},
    {"ririvazuvire://intensity?VALUE=0.2", URLCommandError::missingIntensity},
    {"ririvazuvire://intensity#value=0.2", URLCommandError::missingIntensity},
    // An escape that cannot be decoded makes the query unreadable as items.
    {"ririvazuvire://intensity?value=0.2&x=%zz", URLCommandError::missingIntensity},
    // A broken escape in the value: the value is there but is no number.
    {"ririvazuvire://intensity?value=%4", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=40%", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?x=1&value=4%zz0", URLCommandError::invalidIntensity},
    // Intensity: the number.
    {"ririvazuvire://intensity?value=", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=abc", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=0.2x", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=0,2", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=%200.2", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=%090.2", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=%0A0.2", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=0.2%20", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=0.2%00", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=+0.2", intensity(0.2f)},
    {"ririvazuvire://intensity?value=.5", intensity(0.5f)},
    {"ririvazuvire://intensity?value=2e-1", intensity(0.2f)},
    {"ririvazuvire://intensity?value=0x1p-3", intensity(0.125f)},
    {"ririvazuvire://intensity?value=0X.8", intensity(0.5f)},
    {"ririvazuvire://intensity?value=1e-60", intensity(0.0f)},
    {"ririvazuvire://intensity?value=0x", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=inf", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=-Infinity", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=nan", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=NAN(1)", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=1e39", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=3.5e38", URLCommandError::invalidIntensity},
    {"ririvazuvire://intensity?value=3.4e38", intensity(3.4e38f)},
};

class URLCommandParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(URLCommandParserTable, Parses) {
    EXPECT_EQ(URLCommandParser::parse(GetParam().url), GetParam().expected);
}

// No name generator is given, so tests are numbered by row from 0, and inserting a row renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Cases, URLCommandParserTable, ::testing::ValuesIn(parseCases));

// The number syntax must not follow the user's locale. When the machine has
// no decimal-comma locale, one is compiled into a scratch folder for the test.
TEST(URLCommandParser, NumbersIgnoreTheUserLocale) {
    // A null locale only queries. The result is copied because a later setlocale call may
    // overwrite the returned string.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    std::string scratch = "/tmp/leafshade-locale-XXXXXX";
    bool haveLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer. On
    // failure it returns null and nothing is compiled.
    if (!haveLocale && ::mkdtemp(scratch.data())) {
        auto command = "localedef -i de_DE -f UTF-8 " + scratch + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", scratch.c_str(), 1);
            // This second attempt can succeed because LOCPATH now names the scratch folder.
            haveLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
    if (!haveLocale)
        GTEST_SKIP() << "no decimal-comma locale available";
    // Proves the comma is in force; otherwise both parses below would pass without testing
    // anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // Both parses run under the comma locale, where a locale-aware reader would stop at the dot in
    // "0.2" and accept "0,2". Their results are checked only after the locale is restored.
    auto dot = URLCommandParser::parse("ririvazuvire://intensity?value=0.2");
    auto comma = URLCommandParser::parse("ririvazuvire://intensity?value=0,2");
    std::setlocale(LC_ALL, saved.c_str());
    ::unsetenv("LOCPATH");
    // If the locale was already installed, the folder was never made and this removes nothing.
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(dot, intensity(0.2f));
    EXPECT_EQ(comma, URLCommandResult(URLCommandError::invalidIntensity));
}

TEST(Url, QueryItemsKeepOrderEmptyNamesAndPlusSigns) {
    auto url = Url::parse("x://h?a=1&&b&c=&d=x+y%2Bz&=v");
    // Splitting at "&" gives six items. The gap in "&&" is an item with an empty name and no
    // value, "b" has no value, and "c=" has an empty one. A plain "+" stays a plus rather than
    // becoming a space, and %2B decodes to one too.
    EXPECT_THAT(*url.queryItems(), ElementsAre(UrlQueryItem{"a", "1"}, UrlQueryItem{"", std::nullopt},
                                               UrlQueryItem{"b", std::nullopt}, UrlQueryItem{"c", ""},
                                               UrlQueryItem{"d", "x+y+z"}, UrlQueryItem{"", "v"}));
}

TEST(Url, PercentEncodingRoundTripsAnyBytes) {
    std::string all;
    // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    auto encoded = Url::percentEncode(all);
    // The input holds each of these characters, so finding none shows that all were escaped. Left
    // bare, they could split an item, end the query or be misread.
    EXPECT_EQ(encoded.find_first_of("&=#? +"), std::string::npos);
    // Covers the zero byte and bytes that are not valid UTF-8, so decoding must go by length, not
    // by a terminator.
    EXPECT_EQ(Url::percentDecode(encoded), all);
}

} // namespace

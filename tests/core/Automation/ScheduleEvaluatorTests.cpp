/*
 * Checks local wall-clock arithmetic, whether a schedule permits visibility at an instant, when
 * that answer next changes, and how ranges are shown as text. Most of the cases sit in tables that
 * pair ranges in minutes of the local day with instants in UTC, so a reader has to apply the
 * zone's offset to follow one. The calendar is tested first because the evaluator is given one for
 * each question. The text tests need no calendar; they switch ICU's default locale and zone
 * instead.
 */
#include "Automation/Calendar.h"
#include "Automation/ScheduleEvaluator.h"
#include "support/ScopedIcuDefaults.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

using namespace leafshade;
using namespace std::chrono;

namespace {

// Expected instants are written in UTC, worked out by hand from the zone
// rules, so the tests do not lean on the calendar they check.
Instant utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// The id is random because no expectation here depends on it.
ScheduleInterval range(int64_t start, int64_t end) {
    return {.id = Uuid::random(), .startMinutes = start, .endMinutes = end};
}

ScheduleConfiguration enabled(std::vector<ScheduleInterval> intervals) {
    return {.isEnabled = true, .intervals = std::move(intervals)};
}

Calendar calendarIn(const char* zone) {
    auto calendar = Calendar::inTimeZone(zone);
    EXPECT_TRUE(calendar.has_value()) << zone;
    return std::move(*calendar);
}

// Compares and prints results as epoch seconds or "none", which keeps table failures readable.
// Fractions of a second are dropped, so tests that care about them compare the instants directly.
std::string describe(std::optional<Instant> instant) {
    if (!instant)
        return "none";
    return std::to_string(duration_cast<seconds>(instant->time_since_epoch()).count());
}

} // namespace

TEST(CalendarTests, ReadsAndBuildsLocalWallClockTimes) {
    auto const calendar = calendarIn("Asia/Kolkata"); // UTC+5:30 all year
    auto const at = utc(2024, 6, 1, 6, 45, 59);       // 12:15:59 local
    auto const [hour, minute] = calendar.hourAndMinute(at);
    EXPECT_EQ(hour, 12);
    EXPECT_EQ(minute, 15);
    // Local midnight of 1 June is 18:30 UTC on 31 May, so the UTC date differs from the local one.
    EXPECT_EQ(calendar.startOfDay(at), utc(2024, 5, 31, 18, 30));
    // Adding days keeps the local time of day, seconds included.
    EXPECT_EQ(calendar.addingDays(3, at), utc(2024, 6, 4, 6, 45, 59));
    EXPECT_EQ(calendar.settingTime(22, 0, 0, at), utc(2024, 6, 1, 16, 30));
    // Lenient: hour 25 is one o'clock the next day.
    EXPECT_EQ(calendar.settingTime(25, 0, 0, at), utc(2024, 6, 1, 19, 30));
    // An unknown name must give no calendar rather than quietly stand for some other zone.
    EXPECT_FALSE(Calendar::inTimeZone("Not/AZone").has_value());
}

TEST(CalendarTests, ResolvesSkippedTimesForwardAndRepeatedTimesToTheFirst) {
    auto const newYork = calendarIn("America/New_York");
    // 2024-03-10: 02:00 EST jumps to 03:00 EDT (07:00 UTC).
    EXPECT_EQ(newYork.settingTime(2, 30, 0, utc(2024, 3, 10, 12)), utc(2024, 3, 10, 7));
    // 2024-11-03: 02:00 EDT falls back to 01:00 EST (06:00 UTC); 01:30 occurs
    // at 05:30 and again at 06:30 UTC.
    EXPECT_EQ(newYork.settingTime(1, 30, 0, utc(2024, 11, 3, 12)), utc(2024, 11, 3, 5, 30));
    // A day with a skipped midnight starts at the first instant after it:
    // Santiago 2024-09-08 jumps from 00:00 -04 to 01:00 -03 (04:00 UTC).
    EXPECT_EQ(calendarIn("America/Santiago").startOfDay(utc(2024, 9, 8, 12)), utc(2024, 9, 8, 4));
    // Samoa skipped 30 December 2011: the day after the 29th begins on the 31st.
    auto const apia = calendarIn("Pacific/Apia");
    // 20:00 UTC is 10:00 on the 29th at UTC-10, so that day began at 10:00 UTC.
    auto const startOf29th = apia.startOfDay(utc(2011, 12, 29, 20));
    ASSERT_EQ(startOf29th, utc(2011, 12, 29, 10));
    // One day on is the 30th, which does not exist and resolves forward to the start of the 31st.
    // Two days on is the 31st itself, so both calls give the same instant.
    EXPECT_EQ(apia.addingDays(1, *startOf29th), utc(2011, 12, 30, 10));
    EXPECT_EQ(apia.addingDays(2, *startOf29th), utc(2011, 12, 30, 10));
}

TEST(ScheduleEvaluatorTests, DisabledOrEmptySchedulesPermitEverythingAndHaveNoTransition) {
    auto const calendar = calendarIn("Europe/Berlin");
    // Keeps a range in the disabled schedule, so that only the flag can explain the answers.
    auto disabled = enabled({range(540, 1020)});
    disabled.isEnabled = false;
    for (auto const& configuration : {disabled, enabled({}), ScheduleConfiguration::disabled()}) {
        // The hours tried are 01, 06, 11, 16 and 21 local time. Three of them lie outside
        // 09:00-17:00 and would be refused if the disabled range still counted.
        for (int hour = 0; hour < 24; hour += 5) {
            EXPECT_TRUE(
                ScheduleEvaluator::permitsVisibility(utc(2024, 1, 10, hour), configuration, calendar));
        }
        EXPECT_FALSE(ScheduleEvaluator::nextTransition(utc(2024, 1, 10, 12), configuration, calendar));
    }
}

TEST(ScheduleEvaluatorTests, RangeMembershipAtTheEdges) {
    auto const calendar = calendarIn("Europe/Berlin"); // UTC+1 in January
    // The rows fix the rules of a range: the start minute is inside and the end minute outside, a
    // start later than the end runs across midnight, and equal values cover the whole day. So
    // 540-541 holds at 09:00:59 but not at 09:01:00, and 1320-360 holds at 23:30 and 05:59 but not
    // at 06:00.
    struct Case {
        int64_t start, end;
        int hour, minute, second;
        bool permitted;
    } const cases[] = {
        {540, 1020, 8, 59, 59, false}, {540, 1020, 9, 0, 0, true},    {540, 1020, 16, 59, 59, true},
        {540, 1020, 17, 0, 0, false},  {1320, 360, 23, 30, 0, true},  {1320, 360, 5, 59, 0, true},
        {1320, 360, 6, 0, 0, false},   {1320, 360, 21, 59, 0, false}, {540, 541, 9, 0, 59, true},
        {540, 541, 9, 1, 0, false},    {480, 480, 3, 0, 0, true},     {480, 480, 7, 59, 59, true},
        {0, 1439, 23, 59, 0, false},   {1439, 0, 23, 59, 30, true},   {1439, 0, 0, 0, 0, false},
    };
    for (auto const& c : cases) {
        // Turns Berlin time into UTC. For hour 0 this gives 23:00 UTC on the 9th, which is still
        // midnight of the 10th in Berlin.
        auto const at = utc(2024, 1, 10, c.hour - 1, c.minute, c.second);
        EXPECT_EQ(ScheduleEvaluator::permitsVisibility(at, enabled({range(c.start, c.end)}), calendar),
                  c.permitted)
            << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute << ":" << c.second;
    }
    // Any range containing the minute is enough, whatever the list order.
    EXPECT_TRUE(ScheduleEvaluator::permitsVisibility(
        utc(2024, 1, 10, 12), enabled({range(0, 60), range(600, 900), range(1000, 1100)}), calendar));
}

TEST(ScheduleEvaluatorTests, NextTransitionOnOrdinaryDays) {
    auto const calendar = calendarIn("Europe/Berlin"); // UTC+1 in January
    // Instants are UTC, one hour behind the ranges: 540-1020 opens at 08:00 and closes at 16:00
    // UTC. Only changes of the combined answer count. The overlapping ranges 10:00-15:00 and
    // 09:00-11:00 act as 09:00-15:00, so from 10:30 local the next change is 15:00, or 14:00 UTC.
    // An end of 0 is the coming midnight, which is why 0-720 and 720-0 leave no gap and no
    // transition.
    struct Case {
        const char* name;
        std::vector<ScheduleInterval> intervals;
        Instant after;
        std::optional<Instant> expected;
    } const cases[] = {
        {"end the same day", {range(540, 1020)}, utc(2024, 1, 10, 9), utc(2024, 1, 10, 16)},
        {"at an end, the next start", {range(540, 1020)}, utc(2024, 1, 10, 16), utc(2024, 1, 11, 8)},
        {"just before a start", {range(540, 1020)}, utc(2024, 1, 10, 7, 59, 59), utc(2024, 1, 10, 8)},
        {"touching ranges hide their seam",
         {range(480, 720), range(720, 1080)},
         utc(2024, 1, 10, 10),
         utc(2024, 1, 10, 17)},
        {"across midnight", {range(1320, 360)}, utc(2024, 1, 10, 22), utc(2024, 1, 11, 5)},
        {"two halves cover the day", {range(0, 720), range(720, 0)}, utc(2024, 1, 10, 10), std::nullopt},
        {"a whole-day range wins", {range(540, 1020), range(480, 480)}, utc(2024, 1, 10, 10), std::nullopt},
        {"overlapping ranges",
         {range(600, 900), range(540, 660)},
         utc(2024, 1, 10, 9, 30),
         utc(2024, 1, 10, 14)},
        {"one-minute range", {range(540, 541)}, utc(2024, 1, 10, 8), utc(2024, 1, 10, 8, 1)},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(describe(ScheduleEvaluator::nextTransition(c.after, enabled(c.intervals), calendar)),
                  describe(c.expected))
            << c.name;
    }
}

// Three rules meet here. A boundary in a skipped stretch of the same day takes effect when the
// clock resumes, a repeated boundary counts only the first time, and boundaries on a day that
// never happened are passed over.
TEST(ScheduleEvaluatorTests, NextTransitionAcrossDaylightSavingAndSkippedDays) {
    // Taking 0-90 in New York as an example: the search starts at 05:30 UTC, the first 01:30. At
    // 06:00 UTC the clock returns to 01:00, inside the range again, but neither that nor the
    // second 01:30 is reported. The answer is the next midnight, 05:00 UTC on the 4th. In the last
    // Apia case 06:00 on the 30th never comes, so 22:00-06:00 ends at 06:00 on the 31st, which is
    // 16:00 UTC on the 30th.
    struct Case {
        const char* name;
        const char* zone;
        std::vector<ScheduleInterval> intervals;
        Instant after;
        std::optional<Instant> expected;
    } const cases[] = {
        // New York 2024-03-10: 02:00 EST -> 03:00 EDT at 07:00 UTC.
        {"start in the skipped hour",
         "America/New_York",
         {range(150, 600)},
         utc(2024, 3, 10, 5),
         utc(2024, 3, 10, 7)},
        {"end after the jump",
         "America/New_York",
         {range(60, 240)},
         utc(2024, 3, 10, 6, 30),
         utc(2024, 3, 10, 8)},
        // New York 2024-11-03: 02:00 EDT -> 01:00 EST at 06:00 UTC.
        {"repeated start counts once",
         "America/New_York",
         {range(90, 600)},
         utc(2024, 11, 3, 4),
         utc(2024, 11, 3, 5, 30)},
        {"falling back into a range is no transition",
         "America/New_York",
         {range(0, 90)},
         utc(2024, 11, 3, 5, 30),
         utc(2024, 11, 4, 5)},
        // Berlin 2024-03-31: 02:00 CET -> 03:00 CEST at 01:00 UTC.
        {"Berlin spring", "Europe/Berlin", {range(150, 300)}, utc(2024, 3, 30, 23), utc(2024, 3, 31, 1)},
        // Berlin 2024-10-27: 03:00 CEST -> 02:00 CET at 01:00 UTC.
        {"Berlin fall, first 02:00",
         "Europe/Berlin",
         {range(120, 150)},
         utc(2024, 10, 26, 22),
         utc(2024, 10, 27, 0)},
        {"Berlin fall, first 02:30",
         "Europe/Berlin",
         {range(120, 150)},
         utc(2024, 10, 27, 0),
         utc(2024, 10, 27, 0, 30)},
        {"Berlin fall, the repeat is skipped",
         "Europe/Berlin",
         {range(120, 150)},
         utc(2024, 10, 27, 0, 30),
         utc(2024, 10, 28, 1)},
        // Lord Howe 2024-10-06: 02:00 +10:30 -> 02:30 +11 at 15:30 UTC the day before.
        {"Lord Howe half-hour jump",
         "Australia/Lord_Howe",
         {range(135, 600)},
         utc(2024, 10, 5, 13, 30),
         utc(2024, 10, 5, 15, 30)},
        // Lord Howe 2024-04-07: 02:00 +11 -> 01:30 +10:30 at 15:00 UTC the day before.
        {"Lord Howe half-hour repeat",
         "Australia/Lord_Howe",
         {range(105, 600)},
         utc(2024, 4, 6, 13),
         utc(2024, 4, 6, 14, 45)},
        {"Lord Howe repeat not reported",
         "Australia/Lord_Howe",
         {range(60, 105)},
         utc(2024, 4, 6, 14, 45),
         utc(2024, 4, 7, 14, 30)},
        {"Kolkata has no daylight saving",
         "Asia/Kolkata",
         {range(1320, 360)},
         utc(2024, 6, 1, 6, 30),
         utc(2024, 6, 1, 16, 30)},
        // Samoa went from 23:59:59 on 29 December 2011 (-10) straight to
        // 00:00 on the 31st (+14), at 10:00 UTC on the 30th.
        {"Apia skips a day of daytime",
         "Pacific/Apia",
         {range(540, 1020)},
         utc(2011, 12, 30, 4),
         utc(2011, 12, 30, 19)},
        {"Apia skips a morning end",
         "Pacific/Apia",
         {range(1320, 360)},
         utc(2011, 12, 30, 9),
         utc(2011, 12, 30, 16)},
    };
    for (auto const& c : cases) {
        // The zone changes from row to row, so each row needs its own calendar.
        auto const calendar = calendarIn(c.zone);
        EXPECT_EQ(describe(ScheduleEvaluator::nextTransition(c.after, enabled(c.intervals), calendar)),
                  describe(c.expected))
            << c.name;
    }
}

TEST(ScheduleEvaluatorTests, BothOccurrencesOfARepeatedMinuteAreJudgedAlike) {
    auto const calendar = calendarIn("America/New_York");
    auto const configuration = enabled({range(60, 90)});
    // 01:15 EDT and 01:15 EST on 2024-11-03.
    EXPECT_TRUE(ScheduleEvaluator::permitsVisibility(utc(2024, 11, 3, 5, 15), configuration, calendar));
    // Membership looks only at the wall-clock minute, so the second 01:15 is inside as well,
    // although nextTransition ignores boundaries in the repeated hour.
    EXPECT_TRUE(ScheduleEvaluator::permitsVisibility(utc(2024, 11, 3, 6, 15), configuration, calendar));
}

// A caller that arms a timer for the result and asks again when it fires relies on this: an answer
// equal to the time asked about would make it fire again at once.
TEST(ScheduleEvaluatorTests, TransitionIsAlwaysStrictlyLaterEvenWithinASecond) {
    auto const calendar = calendarIn("Europe/Berlin");
    auto const configuration = enabled({range(540, 1020)});
    auto const nine = utc(2024, 1, 10, 8);
    // One nanosecond before nine still yields nine itself, so the search must not round its
    // starting point up past the boundary.
    EXPECT_EQ(ScheduleEvaluator::nextTransition(nine - nanoseconds(1), configuration, calendar), nine);
    EXPECT_EQ(ScheduleEvaluator::nextTransition(nine, configuration, calendar), utc(2024, 1, 10, 16));
    EXPECT_EQ(ScheduleEvaluator::nextTransition(nine + milliseconds(400), configuration, calendar),
              utc(2024, 1, 10, 16));
}

TEST(ScheduleEvaluatorTests, StoredMinutesOutsideTheDayDoNotBreakEvaluation) {
    // Only altered settings hold such values; the evaluator must still answer.
    auto const calendar = calendarIn("Europe/Berlin");
    // From here only the noon check has an expected answer. The calls with discarded results show
    // that evaluation and formatting return at all, even for a minute count so large that
    // multiplying it by 60 would overflow 64 bits.
    auto const configuration = enabled({range(-30, 2000)});
    EXPECT_TRUE(ScheduleEvaluator::permitsVisibility(utc(2024, 1, 10, 12), configuration, calendar));
    (void)ScheduleEvaluator::nextTransition(utc(2024, 1, 10, 12), configuration, calendar);
    (void)ScheduleInterval::format(-30);
    (void)ScheduleInterval::format(int64_t{1} << 62);
}

// One rule for the panel's rows, its time fields and the command line: the
// fields take this pattern, the rows and the command line format() with it.
TEST(ScheduleFormatTests, TimePatternFollowsTheLocale) {
    struct Case {
        const char* locale;
        const char* pattern;
    } const cases[] = {
        {"en_US", "h:mm\u202Fa"}, {"en_US_POSIX", "HH:mm"}, {"C", "HH:mm"},
        {"de_DE", "HH:mm"},       {"en_GB", "HH:mm"},       {"ko_KR", "a h:mm"},
    };
    for (auto const& c : cases) {
        // timePattern() takes no argument and follows ICU's default locale. The guard lasts for
        // one iteration, so no row sees the locale of the row before.
        leafshade::testing::ScopedIcuLocale locale(c.locale);
        EXPECT_EQ(ScheduleInterval::timePattern(), c.pattern) << c.locale;
    }
}

TEST(ScheduleFormatTests, ShortTimesInTheUserLocale) {
    struct Case {
        const char* locale;
        const char* zone;
        int64_t start, end;
        const char* expected;
    } const cases[] = {
        {"en_US", "America/New_York", 1320, 360, "10:00\u202FPM\u20136:00\u202FAM"},
        {"en_US", "Asia/Kolkata", 540, 1020, "9:00\u202FAM\u20135:00\u202FPM"},
        {"de_DE", "Europe/Berlin", 1320, 360, "22:00\u201306:00"},
        {"de_DE", "Australia/Lord_Howe", 0, 1439, "00:00\u201323:59"},
        {"en_GB", "Pacific/Apia", 90, 1425, "01:30\u201323:45"},
        // LANG=C.UTF-8 (Debian's default) reaches ICU as en_US_POSIX: no
        // language chosen, so the 24-hour clock, as the time fields show.
        {"en_US_POSIX", "Europe/Berlin", 1320, 360, "22:00\u201306:00"},
        {"C", "Europe/Berlin", 545, 1020, "09:05\u201317:00"},
        {"POSIX", "UTC", 0, 1439, "00:00\u201323:59"},
    };
    for (auto const& c : cases) {
        leafshade::testing::ScopedIcuLocale locale(c.locale);
        leafshade::testing::ScopedIcuTimeZone zone(c.zone);
        // Hours and minutes come from dividing by 60: 545 is 9 * 60 + 5, shown as 09:05 on the
        // 24-hour clock, while 540 in en_US is 9:00 with no leading zero.
        EXPECT_EQ(range(c.start, c.end).displayText(), c.expected) << c.locale << " " << c.zone;
    }
}

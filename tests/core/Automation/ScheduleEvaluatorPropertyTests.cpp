// nextTransition against a brute-force scan of the wall clock, minute by
// minute, over a year of days in zones with every kind of clock change.
#include "Automation/Calendar.h"
#include "Automation/ScheduleEvaluator.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <unicode/basictz.h>
#include <unicode/timezone.h>

using namespace leafshade;
using namespace std::chrono;

namespace {

// Wall-clock seconds since the local epoch, read straight from the zone's
// offsets (not through the calendar under test).
int64_t wallSeconds(const icu::TimeZone& zone, Instant instant) {
    // Callers pass whole seconds, so nothing is lost in this cast.
    auto const epochSeconds = duration_cast<seconds>(instant.time_since_epoch()).count();
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes milliseconds since the epoch and returns both offsets in milliseconds. The false
    // says that the time given is UTC, not local.
    zone.getOffset(static_cast<UDate>(epochSeconds) * 1000.0, false, raw, dst, status);
    return epochSeconds + (raw + dst) / 1000;
}

// Division rounding down, where C++ rounds toward zero: floorDiv(-1, 86400) is -1, so a second
// before the epoch falls on the day before it and not on day 0.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Whether `instant`, a whole UTC minute, is one at which the schedule's
// answer may be reported as changing: its local time is a range boundary
// seen for the first time that day, or it ends a forward jump of the clock
// that skipped a boundary of the same local day.
bool isBoundary(const icu::TimeZone& zone, Instant instant, const std::vector<int64_t>& boundaries) {
    auto const wall = wallSeconds(zone, instant);
    auto const date = floorDiv(wall, 86400);
    auto const minuteOfDay = (wall - date * 86400) / 60;
    auto const isListed = [&](int64_t minute) {
        return std::ranges::find(boundaries, minute) != boundaries.end();
    };

    if (isListed(minuteOfDay)) {
        bool seenBefore = false;
        // When clocks go back, the same wall time was read one shift earlier. In New York on
        // 2024-11-03, 06:30 UTC reads 01:30, and so did 05:30 UTC an hour before, so the second
        // 01:30 is no boundary. The 30-minute shift is for Lord Howe.
        for (auto shift : {minutes(30), minutes(60), minutes(120)}) {
            if (wallSeconds(zone, instant - shift) == wall)
                seenBefore = true;
        }
        if (!seenBefore)
            return true;
    }
    // Normally the wall clock moves one second here. A jump from 02:00 to 03:00 gives 01:59:59 and
    // then 03:00:00, a difference of 3601, and the loop below visits the skipped minutes 02:00 to
    // 02:59.
    auto const previousWall = wallSeconds(zone, instant - seconds(1));
    if (wall - previousWall > 1) {
        for (auto skipped = previousWall + 1; skipped < wall; skipped += 60) {
            auto const skippedMinute = floorDiv(skipped, 60) * 60;
            // Boundaries skipped on another local day do not count. When Apia loses 30 December
            // 2011, each skipped minute belongs to the 30th while the clock resumes on the 31st,
            // so none is reported.
            if (skippedMinute <= previousWall || floorDiv(skippedMinute, 86400) != date)
                continue;
            if (isListed((skippedMinute - date * 86400) / 60))
                return true;
        }
    }
    return false;
}

// The reference answer for nextTransition. It takes its verdicts from permitsVisibility, so the
// property tested is that the two agree; permitsVisibility itself needs its own tests.
std::optional<Instant> bruteForceNextTransition(const icu::TimeZone& zone, Instant after,
                                                const ScheduleConfiguration& configuration,
                                                const Calendar& calendar) {
    std::vector<int64_t> boundaries;
    for (auto const& interval : configuration.intervals) {
        boundaries.push_back(interval.startMinutes);
        boundaries.push_back(interval.endMinutes);
    }
    // The result must be strictly later. ceil leaves a whole minute unchanged, so 09:00:00 is
    // moved on to 09:01, while 09:00:00.400 is already rounded up to 09:01.
    auto instant = ceil<minutes>(after);
    if (instant == after)
        instant += minutes(1);
    // The day of `after` and the eight days after it.
    for (auto const limit = after + days(8); instant <= limit; instant += minutes(1)) {
        if (!isBoundary(zone, instant, boundaries))
            continue;
        // Both conditions are needed. The boundary check drops changes caused by clocks going back
        // into a range, and this comparison drops seams: with 480-720 and 720-1080, minute 720 is
        // a boundary but visibility is permitted on both sides.
        if (ScheduleEvaluator::permitsVisibility(instant - seconds(1), configuration, calendar) !=
            ScheduleEvaluator::permitsVisibility(instant, configuration, calendar))
            return instant;
    }
    return std::nullopt;
}

// Minutes near which clocks change, so the random ranges often meet a jump.
constexpr int64_t interestingMinutes[] = {0, 30, 60, 90, 120, 135, 150, 180, 1380, 1410, 1439};

ScheduleConfiguration randomConfiguration(std::mt19937_64& random) {
    std::uniform_int_distribution<int64_t> anyMinute(0, 1439);
    std::uniform_int_distribution<size_t> pick(0, std::size(interestingMinutes) - 1);
    std::uniform_int_distribution<int> count(1, 4);
    std::uniform_int_distribution<int> shape(0, 9);
    // Four draws in ten take a minute from the list above, the rest any minute of the day.
    auto minute = [&] { return shape(random) < 4 ? interestingMinutes[pick(random)] : anyMinute(random); };

    ScheduleConfiguration configuration{.isEnabled = true, .intervals = {}};
    auto const n = count(random);
    for (int i = 0; i < n; ++i) {
        auto start = minute();
        auto end = minute();
        // Drawn once per range: one in ten becomes a whole-day range and one in ten starts where
        // the previous range ended. The first range has no predecessor and keeps its drawn start.
        auto const kind = shape(random);
        if (kind == 0)
            end = start; // the whole day
        else if (kind == 1 && !configuration.intervals.empty())
            start = configuration.intervals.back().endMinutes; // touching the previous range
        configuration.intervals.push_back({.id = Uuid::random(), .startMinutes = start, .endMinutes = end});
    }
    return configuration;
}

struct ZoneYear {
    const char* zone;
    int year;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter.
[[maybe_unused]] void PrintTo(const ZoneYear& zoneYear, std::ostream* stream) {
    *stream << zoneYear.zone << " " << zoneYear.year;
}

class NextTransitionProperty : public ::testing::TestWithParam<ZoneYear> {};

} // namespace

TEST_P(NextTransitionProperty, MatchesBruteForceScan) {
    auto const [zoneName, yearNumber] = GetParam();
    auto calendar = Calendar::inTimeZone(zoneName);
    ASSERT_TRUE(calendar);
    // A zone object separate from the calendar, so the scan's wall times do not come from the code
    // being tested.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneName));

    // Every clock change of the year, to sample around them.
    Instant const yearStart = sys_days(year(yearNumber) / January / 1);
    Instant const yearEnd = sys_days(year(yearNumber + 1) / January / 1);
    std::vector<Instant> changes;
    // Only BasicTimeZone can list transitions. If the cast fails, or the year has no change, the
    // list stays empty and the samples are spread over the whole year.
    if (auto const* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get())) {
        icu::TimeZoneTransition transition;
        UDate from = static_cast<UDate>(duration_cast<milliseconds>(yearStart.time_since_epoch()).count());
        // The false excludes the starting time itself, so each search moves past the change just
        // found and the loop advances.
        while (basic->getNextTransition(from, false, transition)) {
            from = transition.getTime();
            auto const at = Instant(milliseconds(static_cast<int64_t>(from)));
            if (at >= yearEnd)
                break;
            changes.push_back(at);
        }
    }

    // A fixed seed for each year draws the same samples again on the next run, so a failure can be
    // reproduced.
    std::mt19937_64 random(0x5eed0000u + static_cast<unsigned>(yearNumber));
    std::uniform_int_distribution<int64_t> secondOfYear(
        0, duration_cast<seconds>(yearEnd - yearStart).count() - 1);
    std::uniform_int_distribution<int64_t> nearChange(-36 * 3600, 36 * 3600);
    std::uniform_int_distribution<int> subsecond(0, 999);
    constexpr int samples = 160;
    int mismatches = 0;
    // In every twelve samples, three keep their random second, three get a whole minute plus 0 to
    // 999 ms, and six stay exactly on a minute.
    for (int i = 0; i < samples; ++i) {
        auto const configuration = randomConfiguration(random);
        Instant after;
        // Even samples fall within 36 hours of a clock change and take the changes in turn: with
        // two changes, i = 0, 4, 8 use the first and i = 2, 6, 10 the second.
        if (!changes.empty() && i % 2 == 0)
            after = changes[static_cast<size_t>(i / 2) % changes.size()] + seconds(nearChange(random));
        else
            after = yearStart + seconds(secondOfYear(random));
        // Whole minutes are where the interesting edges are; keep half there.
        if (i % 4 != 0)
            after = floor<minutes>(after) + (i % 3 == 0 ? milliseconds(subsecond(random)) : milliseconds(0));

        auto const expected = bruteForceNextTransition(*zone, after, configuration, *calendar);
        auto const actual = ScheduleEvaluator::nextTransition(after, configuration, *calendar);
        if (expected != actual) {
            ++mismatches;
            std::string ranges;
            for (auto const& interval : configuration.intervals)
                ranges +=
                    std::to_string(interval.startMinutes) + "-" + std::to_string(interval.endMinutes) + " ";
            // Not fatal, so the remaining samples still run. The message carries the instant and
            // the ranges, enough to rebuild the case as a fixed test.
            ADD_FAILURE()
                << zoneName << " after " << duration_cast<milliseconds>(after.time_since_epoch()).count()
                << " ms, ranges " << ranges << ": expected "
                << (expected ? std::to_string(duration_cast<seconds>(expected->time_since_epoch()).count())
                             : "none")
                << ", got "
                << (actual ? std::to_string(duration_cast<seconds>(actual->time_since_epoch()).count())
                           : "none");
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << samples << " samples";
}

INSTANTIATE_TEST_SUITE_P(Zones, NextTransitionProperty,
                         ::testing::Values(ZoneYear{"America/New_York", 2024},
                                           ZoneYear{"Europe/Berlin", 2024},
                                           ZoneYear{"Australia/Lord_Howe", 2024},
                                           ZoneYear{"Asia/Kolkata", 2024}, ZoneYear{"Pacific/Apia", 2011},
                                           ZoneYear{"America/Santiago", 2024}),
                         [](auto const& parameter) {
                             // Test names may hold only letters, digits and underscores, so the
                             // slash is replaced: America/New_York becomes America_New_York_2024.
                             std::string name = parameter.param.zone;
                             std::ranges::replace(name, '/', '_');
                             return name + "_" + std::to_string(parameter.param.year);
                         });

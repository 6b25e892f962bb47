#pragma once

#include "Support/Uuid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace leafshade {

// One daily range, in minutes after local midnight: start inclusive, end
// exclusive. A start after the end crosses midnight; a start equal to the end
// is the whole day.
struct ScheduleInterval {
    Uuid id;
    int64_t startMinutes{};
    int64_t endMinutes{};

    bool operator==(const ScheduleInterval&) const = default;

    // A minute count as the user's locale writes a time of day in short form
    // ("10:00 PM", "22:00"), read on the user's current calendar.
    static std::string format(int64_t minutes);
    // The pattern behind format(), in ICU's date pattern letters ("HH:mm",
    // "h:mm a"), so time fields show times as the ranges do. The C and POSIX
    // locales, where no language was chosen, write times on the 24-hour
    // clock (ICU's own data for them says 12-hour, which an English-less
    // default would not expect).
    static std::string timePattern();
    // How the editor shows the range: both times joined by an en dash.
    std::string displayText() const;
};

struct ScheduleConfiguration {
    bool isEnabled{};
    std::vector<ScheduleInterval> intervals;

    bool operator==(const ScheduleConfiguration&) const = default;

    // Off, with no ranges: what is used when nothing readable is stored.
    static ScheduleConfiguration disabled() { return {}; }
};

} // namespace leafshade

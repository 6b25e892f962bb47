#pragma once

#include "Support/Uuid.h"

#include <cstdint>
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
};

struct ScheduleConfiguration {
    bool isEnabled{};
    std::vector<ScheduleInterval> intervals;

    bool operator==(const ScheduleConfiguration&) const = default;

    // Off, with no ranges: what is used when nothing readable is stored.
    static ScheduleConfiguration disabled() { return {}; }
};

} // namespace leafshade

#include "State/ScheduleTypes.h"
#include "Support/DisplayNameCollator.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

// The toolkit-free command's own versions of the few core functions that
// read the locale's data. In the other programs they come from ICU; linked
// here in their place, they keep ICU out of this program (it would add
// close to a megabyte to each of its runs, which key bindings and status
// bars start often). The command seldom needs them: the instance writes
// schedule times in its locale for the command to print, and `applications`,
// whose order is the locale's, runs in the instance program.

namespace leafshade {

std::string ScheduleInterval::timePattern() {
    return "HH:mm";
}

std::string ScheduleInterval::format(int64_t minutes) {
    minutes = std::clamp<int64_t>(minutes, 0, 24 * 60 - 1);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(minutes / 60),
                  static_cast<int>(minutes % 60));
    return text;
}

std::string ScheduleInterval::displayText() const {
    // U+2013 EN DASH, no spaces around it, as in the instance.
    return format(startMinutes) + "\u2013" + format(endMinutes);
}

DisplayNameCollator::DisplayNameCollator() = default;
DisplayNameCollator::~DisplayNameCollator() = default;

bool DisplayNameCollator::less(const std::string& left, const std::string& right) const {
    auto folded = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [&](char a, char b) {
            return folded(static_cast<unsigned char>(a)) < folded(static_cast<unsigned char>(b));
        });
}

} // namespace leafshade

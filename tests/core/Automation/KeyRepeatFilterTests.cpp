#include "Automation/KeyRepeatFilter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace leafshade;
using namespace std::chrono_literals;

namespace {

// Each step: a press at a time after the start ("p 40ms") or a release.
struct Step {
    bool isPress;
    std::chrono::milliseconds at;
    bool acted;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

TEST(KeyRepeatFilter, ActsOnPressesNotOnTheRepeatsOfAHeldChord) {
    constexpr auto press = true;
    constexpr auto release = false;
    std::vector<Case> const cases = {
        {"held, repeating", {{press, 0ms, true}, {press, 30ms, false}, {press, 60ms, false}}},
        {"let go and pressed again at once",
         {{press, 0ms, true}, {release, 20ms, false}, {press, 25ms, true}, {press, 55ms, false}}},
        // No release ever came: a press long after is a new one.
        {"release lost", {{press, 0ms, true}, {press, 999ms, false}, {press, 1999ms, true}}},
        {"a release before any press", {{release, 0ms, false}, {press, 10ms, true}}},
    };
    for (auto const& [name, steps] : cases) {
        SCOPED_TRACE(name);
        KeyRepeatFilter filter;
        auto const start = KeyRepeatFilter::Clock::now();
        for (auto const& step : steps) {
            if (step.isPress)
                EXPECT_EQ(filter.press(start + step.at), step.acted) << step.at.count() << " ms";
            else
                filter.release();
        }
    }
}

} // namespace

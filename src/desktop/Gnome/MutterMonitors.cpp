#include "Gnome/MutterMonitors.h"

#include <algorithm>
#include <cmath>

namespace leafshade {

namespace {

bool isNear(double a, double b) {
    return std::abs(a - b) < 0.75;
}

bool lies(const ScreenRect& rect, const ScreenRect& area, double factor) {
    return isNear(rect.x, area.x * factor) && isNear(rect.y, area.y * factor) &&
           isNear(rect.width, area.width * factor) && isNear(rect.height, area.height * factor);
}

bool startsAt(const ScreenRect& rect, const ScreenRect& area, double factor) {
    return isNear(rect.x, area.x * factor) && isNear(rect.y, area.y * factor);
}

enum class Match { area, corner };

bool liesWhere(const Screen& screen, const MutterMonitor& monitor, double factor, Match match) {
    if (match == Match::corner)
        return startsAt(screen.frame, monitor.area, factor) ||
               startsAt(screen.pixelFrame, monitor.area, factor);
    return lies(screen.frame, monitor.area, factor) || lies(screen.pixelFrame, monitor.area, factor);
}

// Pairs each screen with the first unused monitor lying where it does when
// Mutter's layout is multiplied by the factor; -1 for none.
std::vector<int> pairs(const std::vector<Screen>& screens, const std::vector<MutterMonitor>& monitors,
                       double factor, Match match) {
    std::vector<int> paired(screens.size(), -1);
    std::vector<bool> used(monitors.size(), false);
    for (size_t s = 0; s < screens.size(); ++s) {
        for (size_t m = 0; m < monitors.size(); ++m) {
            if (!used[m] && liesWhere(screens[s], monitors[m], factor, match)) {
                used[m] = true;
                paired[s] = int(m);
                break;
            }
        }
    }
    return paired;
}

} // namespace

std::vector<Screen> namedAfterMutter(std::vector<Screen> screens,
                                     const std::vector<MutterMonitor>& monitors) {
    // XWayland's coordinates are Mutter's or, where XWayland is given device
    // pixels of scaled monitors, Mutter's times one scale for all (the
    // largest, rounded up), its outputs' sizes then not always that scale's:
    // whole areas first, the top-left corners alone where they tell more.
    std::vector<double> factors{1.0};
    for (auto const& monitor : monitors) {
        for (double factor : {monitor.scale, std::ceil(monitor.scale)}) {
            if (factor > 0 && std::ranges::find(factors, factor) == factors.end())
                factors.push_back(factor);
        }
    }
    std::vector<int> best(screens.size(), -1);
    long bestCount = 0;
    for (auto match : {Match::area, Match::corner}) {
        for (double factor : factors) {
            auto paired = pairs(screens, monitors, factor, match);
            auto const count = std::ranges::count_if(paired, [](int m) { return m >= 0; });
            if (count > bestCount) {
                bestCount = count;
                best = std::move(paired);
            }
        }
    }
    for (size_t s = 0; s < screens.size(); ++s) {
        if (best[s] < 0)
            continue;
        auto const& monitor = monitors[size_t(best[s])];
        screens[s].name = monitor.connector;
        screens[s].make = monitor.vendor;
        screens[s].model = monitor.product;
        screens[s].serial = monitor.serial;
    }
    return screens;
}

MutterNamedScreens::MutterNamedScreens(ScreenService& screens, MutterMonitorSource& mutter)
    : m_screens(screens)
    , m_mutter(mutter) {
    m_screensObservation = m_screens.onScreenParametersChange([this] { m_changed.emit(); });
    m_mutterObservation = m_mutter.onMonitorsChange([this] { m_changed.emit(); });
}

std::vector<Screen> MutterNamedScreens::screens() const {
    return namedAfterMutter(m_screens.screens(), m_mutter.monitors());
}

} // namespace leafshade

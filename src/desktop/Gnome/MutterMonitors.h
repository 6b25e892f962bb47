#pragma once

#include "Platform/OverlayPlatform.h"
#include "Support/Signal.h"

#include <functional>
#include <string>
#include <vector>

namespace leafshade {

// A monitor as Mutter knows it: the connector GNOME's Settings shows, what
// the monitor says of itself (its vendor code, product name and serial
// number) and the area of the logical monitor it is part of.
struct MutterMonitor {
    std::string connector;
    std::string vendor{};
    std::string product{};
    std::string serial{};
    // In Mutter's layout coordinates: logical points, or device pixels when
    // the layout is physical.
    ScreenRect area;
    double scale{1.0};

    bool operator==(const MutterMonitor&) const = default;
};

// The screens of another window system on GNOME (XWayland's outputs, the
// extension's monitors) named as Mutter names them: each screen that lies
// where one of Mutter's monitors lies, in points or in pixels, takes its
// connector, vendor, product and serial (the whole areas where they match,
// else the top-left corners: XWayland's sizes are not always Mutter's). Each of Mutter's monitors names one
// screen at most; a screen it does not know keeps its own name.
std::vector<Screen> namedAfterMutter(std::vector<Screen> screens, const std::vector<MutterMonitor>& monitors);

// Where Mutter's monitors come from (its display configuration on the bus).
class MutterMonitorSource {
public:
    virtual ~MutterMonitorSource() = default;
    // Empty while Mutter is not on the bus.
    virtual std::vector<MutterMonitor> monitors() const = 0;
    virtual Subscription onMonitorsChange(std::function<void()> handler) = 0;
};

// Another screen service's screens, named after Mutter's monitors, so a
// monitor is known by the same name and identity whichever side draws.
class MutterNamedScreens final : public ScreenService {
public:
    MutterNamedScreens(ScreenService& screens, MutterMonitorSource& mutter);

    std::vector<Screen> screens() const override;
    Subscription onScreenParametersChange(std::function<void()> handler) override {
        return m_changed.connect(std::move(handler));
    }

private:
    ScreenService& m_screens;
    MutterMonitorSource& m_mutter;
    Signal<> m_changed;
    Subscription m_screensObservation;
    Subscription m_mutterObservation;
};

} // namespace leafshade

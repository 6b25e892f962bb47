#pragma once

#include "Platform/OverlayPlatform.h"
#include "X11/X11Connection.h"

#include <functional>
#include <optional>

namespace leafshade {

// The RandR monitors of the X screen (one per physical display, or as the
// user laid them out with `xrandr --setmonitor`), with each one's device
// pixel ratio as the toolkit sees it.
class X11ScreenService final : public ScreenService {
public:
    // Answers the device pixel ratio for a monitor name, if it knows one.
    using ScaleLookup = std::function<std::optional<double>(const std::string& monitorName)>;

    X11ScreenService(X11Connection& connection, MainQueue& mainQueue, ScaleLookup scaleLookup);

    std::vector<Screen> screens() const override;
    Subscription onScreenParametersChange(std::function<void()> handler) override {
        return m_changed.connect(std::move(handler));
    }
    // The toolkit learns about scale changes on its own connection; it calls
    // this when its screens change.
    void notifyChanged();

private:
    MainQueue& m_mainQueue;
    bool m_isChangePending{false};
    std::shared_ptr<bool> m_isAlive = std::make_shared<bool>(true);
    X11Connection& m_connection;
    ScaleLookup m_scaleLookup;
    Subscription m_eventObservation;
    Signal<> m_changed;
};

} // namespace leafshade

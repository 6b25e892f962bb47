#pragma once

#include "Platform/OverlayPlatform.h"
#include "X11/X11Connection.h"

#include <memory>

class QObject;
class QScreen;

namespace leafshade {

// The RandR monitors of the X screen (one per physical display, or as the
// user laid them out with `xrandr --setmonitor`), each at the device pixel
// ratio the toolkit gives it.
//
// The toolkit is the one source of when the screens change: it follows RandR
// on its own connection and knows a new monitor's scale by the time it says
// so. Listening to RandR here as well would rebuild the overlay twice per
// hot-plug, first at a scale the toolkit does not know yet. Pixel frames are
// read from the server when asked, so they are exact.
class X11ScreenService final : public ScreenService {
public:
    X11ScreenService(X11Connection& connection, MainQueue& mainQueue);
    ~X11ScreenService() override;
    X11ScreenService(const X11ScreenService&) = delete;
    X11ScreenService& operator=(const X11ScreenService&) = delete;

    std::vector<Screen> screens() const override;
    Subscription onScreenParametersChange(std::function<void()> handler) override {
        return m_changed.connect(std::move(handler));
    }

private:
    void watch(QScreen* screen);
    void notifyChanged();

    X11Connection& m_connection;
    CoalescedTask m_notifyChanged;
    Signal<> m_changed;
    // The context of every toolkit connection: declared last, so they are
    // cut before anything they call goes.
    std::unique_ptr<QObject> m_toolkitConnections;
};

} // namespace leafshade

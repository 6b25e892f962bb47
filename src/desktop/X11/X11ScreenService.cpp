#include "X11/X11ScreenService.h"

#include <cstdlib>
#include <memory>
#include <xcb/randr.h>

namespace leafshade {

X11ScreenService::X11ScreenService(X11Connection& connection, MainQueue& mainQueue, ScaleLookup scaleLookup)
    : m_mainQueue(mainQueue)
    , m_connection(connection)
    , m_scaleLookup(std::move(scaleLookup)) {
    // Outputs plugged or unplugged, modes and CRTCs changed, monitors laid
    // out anew: the server sends a screen change notification for each of
    // them, so these events are the one signal to rebuild on.
    xcb_randr_select_input(m_connection.get(), m_connection.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
    m_connection.flush();
    m_eventObservation = m_connection.onEvent([this](const xcb_generic_event_t& event) {
        auto type = event.response_type & 0x7f;
        if (type == m_connection.randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
            type == m_connection.randrEventBase() + XCB_RANDR_NOTIFY)
            notifyChanged();
    });
}

// One change of layout arrives as a burst: several RandR events on our
// connection, then the toolkit's own screen signals. They are folded into one
// notification in the next turn of the main loop, so the overlay is rebuilt
// once per burst rather than flickering through each step.
void X11ScreenService::notifyChanged() {
    if (m_isChangePending)
        return;
    m_isChangePending = true;
    m_mainQueue.post([this, alive = std::weak_ptr<bool>(m_isAlive)] {
        if (!alive.lock())
            return;
        m_isChangePending = false;
        m_changed.emit();
    });
}

std::vector<Screen> X11ScreenService::screens() const {
    auto* connection = m_connection.get();
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> reply(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, m_connection.root(), 1),
                                     nullptr),
        &std::free);
    m_connection.scheduleDispatch();
    std::vector<Screen> result;
    if (!reply)
        return result;
    for (auto monitors = xcb_randr_get_monitors_monitors_iterator(reply.get()); monitors.rem;
         xcb_randr_monitor_info_next(&monitors)) {
        auto const& info = *monitors.data;
        if (info.width == 0 || info.height == 0)
            continue;
        Screen screen;
        screen.name = m_connection.atomName(info.name);
        double scale = m_scaleLookup(screen.name).value_or(1.0);
        if (!(scale > 0))
            scale = 1.0;
        screen.backingScaleFactor = scale;
        screen.pixelFrame = {static_cast<double>(info.x), static_cast<double>(info.y),
                             static_cast<double>(info.width), static_cast<double>(info.height)};
        screen.frame = {info.x / scale, info.y / scale, info.width / scale, info.height / scale};
        result.push_back(std::move(screen));
    }
    return result;
}

} // namespace leafshade

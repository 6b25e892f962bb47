#include "X11/X11Workspace.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace leafshade {

namespace {

// Deep enough for any real dialog chain; a cycle of transients (a broken
// client) must not loop forever.
constexpr int maximumTransientDepth = 8;

std::string_view propertyBytes(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8)
        return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<size_t>(xcb_get_property_value_length(reply))};
}

std::optional<uint32_t> propertyCardinal(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply));
}

std::optional<std::string> propertyText(const xcb_get_property_reply_t* reply) {
    auto bytes = propertyBytes(reply);
    // Some clients count a terminating zero.
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.remove_suffix(1);
    if (bytes.empty())
        return std::nullopt;
    return std::string(bytes);
}

} // namespace

X11Workspace::X11Workspace(X11Connection& connection, IndexSource index)
    : m_connection(connection)
    , m_index(std::move(index))
    , m_activeWindowAtom(connection.atom("_NET_ACTIVE_WINDOW")) {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        m_hostName = host;
    m_eventObservation =
        m_connection.onEvent([this](const xcb_generic_event_t& event) { handleEvent(event); });
    // Selected before the first reading, so a change in between is not missed.
    m_connection.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
    follow(readActiveWindow());
    m_lastOtherWindow = m_activeWindow;
}

X11Workspace::~X11Workspace() {
    follow(XCB_NONE);
}

xcb_window_t X11Workspace::readActiveWindow() const {
    auto* c = m_connection.get();
    X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_connection.root(), m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    m_connection.scheduleDispatch();
    return propertyCardinal(reply.get()).value_or(XCB_NONE);
}

bool X11Workspace::isViewable(xcb_window_t window) const {
    auto* c = m_connection.get();
    X11Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    m_connection.scheduleDispatch();
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Our interest in the active window's own life (unmap, destroy) follows the
// active window; the previous one is let go.
void X11Workspace::follow(xcb_window_t window) {
    // Either window may be gone by now (a window destroyed before its
    // DestroyNotify reached us, a short-lived window the manager named for a
    // moment): nothing to follow then, and no error worth a log line.
    auto* c = m_connection.get();
    if (m_activeWindow != XCB_NONE && m_activeWindow != window) {
        uint32_t const none = XCB_EVENT_MASK_NO_EVENT;
        m_connection.check(xcb_change_window_attributes_checked(c, m_activeWindow, XCB_CW_EVENT_MASK, &none),
                           "letting the previous active window go", ExpectedX11Errors::any);
    }
    if (window != XCB_NONE && window != m_activeWindow) {
        uint32_t const structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        m_connection.check(xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &structure),
                           "following the active window", ExpectedX11Errors::any);
    }
    m_activeWindow = window;
    m_connection.flush();
}

void X11Workspace::handleEvent(const xcb_generic_event_t& event) {
    auto type = event.response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        auto const& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window != m_connection.root() || notify.atom != m_activeWindowAtom)
            return;
        auto window = readActiveWindow();
        if (isOwnWindow(window)) {
            // Some managers name no window for a moment while the focus
            // moves to ours: the application the user left is still the one
            // in front.
            if (m_activeWindow == XCB_NONE && m_lastOtherWindow != XCB_NONE && isViewable(m_lastOtherWindow)) {
                follow(m_lastOtherWindow);
                m_activated.emit(applicationOf(m_lastOtherWindow));
            }
            return;
        }
        if (window == m_activeWindow)
            return;
        follow(window);
        if (window != XCB_NONE)
            m_lastOtherWindow = window;
        m_activated.emit(applicationOf(window));
        return;
    }
    // Only the active window's own structure events (it may also be a child
    // of the root, whose events another part of the program selects).
    xcb_window_t window = XCB_NONE;
    if (type == XCB_UNMAP_NOTIFY) {
        auto const& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
        window = unmap.event == unmap.window ? unmap.window : xcb_window_t{XCB_NONE};
    } else if (type == XCB_DESTROY_NOTIFY) {
        auto const& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        window = destroy.event == destroy.window ? destroy.window : xcb_window_t{XCB_NONE};
    } else if (type == XCB_MAP_NOTIFY) {
        auto const& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        // The active window shown again (restored) without the manager
        // naming another: it is frontmost once more.
        if (map.event == map.window && map.window == m_activeWindow)
            m_activated.emit(applicationOf(map.window));
        return;
    }
    if (window == XCB_NONE || window != m_activeWindow)
        return;
    // A destroyed window's id may be reused; stop following it now.
    if (type == XCB_DESTROY_NOTIFY) {
        m_activeWindow = XCB_NONE;
        m_lastOtherWindow = XCB_NONE;
    }
    m_terminated.emit();
}

void X11Workspace::reportActiveWindowAgain() {
    if (m_activeWindow != XCB_NONE && isViewable(m_activeWindow))
        m_activated.emit(applicationOf(m_activeWindow));
}

bool X11Workspace::isOwnWindow(xcb_window_t window) const {
    if (window == XCB_NONE)
        return false;
    auto* c = m_connection.get();
    auto pidCookie = xcb_get_property(c, 0, window, m_connection.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1);
    auto machineCookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 256);
    X11Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, pidCookie, nullptr));
    X11Reply<xcb_get_property_reply_t> machine(xcb_get_property_reply(c, machineCookie, nullptr));
    m_connection.scheduleDispatch();
    auto value = propertyCardinal(pid.get());
    if (!value || *value != static_cast<uint32_t>(::getpid()))
        return false;
    // The same process id on another machine is another program.
    auto clientMachine = propertyText(machine.get());
    return !clientMachine || *clientMachine == m_hostName;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    auto window = readActiveWindow();
    if (isOwnWindow(window))
        window = m_activeWindow != XCB_NONE ? m_activeWindow : m_lastOtherWindow;
    // A window the manager still names while it is unmapped (minimized,
    // closing) is not what the user looks at.
    if (window == XCB_NONE || !isViewable(window))
        return std::nullopt;
    return applicationOf(window);
}

std::optional<RunningApplication> X11Workspace::applicationOf(xcb_window_t window) const {
    if (window == XCB_NONE)
        return std::nullopt;
    auto* c = m_connection.get();
    auto utf8 = m_connection.atom("UTF8_STRING");
    auto gtkAtom = m_connection.atom("_GTK_APPLICATION_ID");
    auto kdeAtom = m_connection.atom("_KDE_NET_WM_DESKTOP_FILE");
    auto pidAtom = m_connection.atom("_NET_WM_PID");

    // A dialog belongs to the window it is transient for.
    for (int depth = 0; depth < maximumTransientDepth; ++depth) {
        X11Reply<xcb_get_property_reply_t> transient(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr));
        auto parent = propertyCardinal(transient.get());
        if (!parent || *parent == XCB_NONE || *parent == m_connection.root() || *parent == window)
            break;
        window = *parent;
    }

    // Every property in one round trip.
    auto request = [&](xcb_atom_t property, xcb_atom_t kind, uint32_t length) {
        return xcb_get_property(c, 0, window, property, kind, 0, length);
    };
    auto gtkCookie = request(gtkAtom, utf8, 1024);
    auto kdeCookie = request(kdeAtom, utf8, 1024);
    auto classCookie = request(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024);
    auto pidCookie = request(pidAtom, XCB_ATOM_CARDINAL, 1);
    auto machineCookie = request(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 256);
    X11Reply<xcb_get_property_reply_t> gtk(xcb_get_property_reply(c, gtkCookie, nullptr));
    X11Reply<xcb_get_property_reply_t> kde(xcb_get_property_reply(c, kdeCookie, nullptr));
    X11Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, classCookie, nullptr));
    X11Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, pidCookie, nullptr));
    X11Reply<xcb_get_property_reply_t> machine(xcb_get_property_reply(c, machineCookie, nullptr));
    m_connection.scheduleDispatch();
    // No reply at all: the window is gone.
    if (!wmClass)
        return std::nullopt;

    WindowIdentity identity;
    identity.gtkApplicationID = propertyText(gtk.get());
    identity.kdeDesktopFile = propertyText(kde.get());
    // WM_CLASS is "instance\0class\0".
    auto classes = propertyBytes(wmClass.get());
    auto zero = classes.find('\0');
    identity.wmClassInstance = std::string(classes.substr(0, zero));
    if (zero != std::string_view::npos) {
        auto rest = classes.substr(zero + 1);
        identity.wmClassClass = std::string(rest.substr(0, rest.find('\0')));
    }
    // A process id means something here only for a client on this machine.
    auto clientMachine = propertyText(machine.get());
    if (!clientMachine || *clientMachine == m_hostName) {
        if (auto value = propertyCardinal(pid.get()); value && *value > 0 && *value <= INT_MAX)
            identity.pid = static_cast<pid_t>(*value);
    }
    return RunningApplication{m_index().identify(identity)};
}

} // namespace leafshade

#include "X11/X11Workspace.h"

#include <algorithm>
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

// Windows whose facts are kept at most; beyond that one is let go. Far more
// than a desktop has windows in use, so a long session does not grow
// without end.
constexpr size_t maximumKeptWindows = 512;

// Whether an event stamped `eventSequence` came before the server handled
// request `request`: events carry the low 16 bits of the sequence number of
// the last request handled.
bool isBefore(uint16_t eventSequence, unsigned int request) {
    auto const distance = static_cast<uint16_t>(static_cast<uint16_t>(request) - eventSequence);
    return distance != 0 && distance < 0x8000;
}

} // namespace

X11Workspace::X11Workspace(X11Connection& connection, EventLoop& loop, IndexSource index)
    : m_connection(connection)
    , m_loop(loop)
    , m_index(std::move(index))
    , m_activeWindowAtom(XCB_ATOM_NONE)
    , m_activeWindowChanged(connection.mainQueue(), [this] { activeWindowChanged(); })
    , m_fullScreenChange(connection.mainQueue(), [this] { m_fullScreenChanged.emit(); }) {
    m_connection.internAtoms({"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "UTF8_STRING", "_GTK_APPLICATION_ID",
                              "_KDE_NET_WM_DESKTOP_FILE", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"});
    m_activeWindowAtom = m_connection.atom("_NET_ACTIVE_WINDOW");
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        m_hostName = host;
    m_eventObservation =
        m_connection.onEvent([this](const xcb_generic_event_t& event) { handleEvent(event); });
    // Selected before the first reading, so a change in between is not missed.
    m_connection.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
    follow(readActiveWindow());
    m_followedReading = m_lastReading;
    m_hasFollowedReading = true;
    m_lastOtherWindow = m_activeWindow;
}

X11Workspace::~X11Workspace() {
    m_eventObservation.cancel();
    while (!m_facts.empty())
        forget(m_facts.begin()->first);
    m_connection.flush();
}

xcb_window_t X11Workspace::readActiveWindow() const {
    auto reply = m_connection.reply(xcb_get_property_reply,
                                    xcb_get_property(m_connection.get(), 0, m_connection.root(),
                                                     m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1),
                                    "reading the active window");
    return propertyCardinal(reply.get()).value_or(XCB_NONE);
}

bool X11Workspace::isViewable(xcb_window_t window) const {
    // The window may be gone by now; that only means it is not viewable.
    auto reply = m_connection.reply(xcb_get_window_attributes_reply,
                                    xcb_get_window_attributes(m_connection.get(), window),
                                    "looking at a window", ExpectedX11Errors::any);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

const X11Workspace::WindowFacts* X11Workspace::factsOf(xcb_window_t window) const {
    if (window == XCB_NONE)
        return nullptr;
    if (auto found = m_facts.find(window); found != m_facts.end())
        return &found->second;
    auto* c = m_connection.get();
    // Watched from before the reading: a change in between is heard of, and
    // the window's end (destroyed, unmapped) too while it is in front. The
    // window may be gone already (destroyed before its DestroyNotify reached
    // us, a short-lived window the manager named for a moment): then the
    // request fails, quietly, and so do the readings below.
    uint32_t const watched = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    m_connection.ignoreErrors(xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &watched));
    // Every property in one round trip.
    auto request = [&](xcb_atom_t property, xcb_atom_t kind, uint32_t length) {
        return xcb_get_property(c, 0, window, property, kind, 0, length);
    };
    auto utf8 = m_connection.atom("UTF8_STRING");
    auto transientCookie = request(XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    auto gtkCookie = request(m_connection.atom("_GTK_APPLICATION_ID"), utf8, 1024);
    auto kdeCookie = request(m_connection.atom("_KDE_NET_WM_DESKTOP_FILE"), utf8, 1024);
    auto classCookie = request(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024);
    auto pidCookie = request(m_connection.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
    auto machineCookie = request(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 256);
    auto answer = [&](xcb_get_property_cookie_t cookie) {
        return m_connection.reply(xcb_get_property_reply, cookie, "reading a window's identity",
                                  ExpectedX11Errors::any);
    };
    auto transient = answer(transientCookie);
    auto gtk = answer(gtkCookie);
    auto kde = answer(kdeCookie);
    auto wmClass = answer(classCookie);
    auto pid = answer(pidCookie);
    auto machine = answer(machineCookie);
    // No reply at all: the window is gone.
    if (!wmClass)
        return nullptr;

    WindowFacts facts;
    facts.transientFor = propertyCardinal(transient.get()).value_or(XCB_NONE);
    facts.identity.gtkApplicationID = propertyText(gtk.get());
    facts.identity.kdeDesktopFile = propertyText(kde.get());
    // WM_CLASS is "instance\0class\0".
    auto classes = propertyBytes(wmClass.get());
    auto zero = classes.find('\0');
    facts.identity.wmClassInstance = std::string(classes.substr(0, zero));
    if (zero != std::string_view::npos) {
        auto rest = classes.substr(zero + 1);
        facts.identity.wmClassClass = std::string(rest.substr(0, rest.find('\0')));
    }
    // A process id means something here only for a client on this machine;
    // the same process id on another machine is another program.
    auto clientMachine = propertyText(machine.get());
    if (!clientMachine || *clientMachine == m_hostName) {
        if (auto value = propertyCardinal(pid.get()); value && *value > 0 && *value <= INT_MAX) {
            facts.identity.pid = static_cast<pid_t>(*value);
            facts.isOwn = *value == static_cast<uint32_t>(::getpid());
        }
    }
    if (m_facts.size() >= maximumKeptWindows) {
        auto spare = std::ranges::find_if(m_facts, [this](auto const& kept) {
            return kept.first != m_activeWindow && kept.first != m_lastOtherWindow;
        });
        if (spare != m_facts.end())
            forget(spare->first);
    }
    return &m_facts.insert_or_assign(window, std::move(facts)).first->second;
}

void X11Workspace::forget(xcb_window_t window) const {
    if (m_facts.erase(window) == 0)
        return;
    uint32_t const none = XCB_EVENT_MASK_NO_EVENT;
    m_connection.ignoreErrors(
        xcb_change_window_attributes_checked(m_connection.get(), window, XCB_CW_EVENT_MASK, &none));
}

// The active window is watched for its end (unmap, destroy) like every window
// whose facts are kept; reading them on the way watches it.
void X11Workspace::follow(xcb_window_t window) {
    factsOf(window);
    m_activeWindow = window;
    m_connection.flush();
}

void X11Workspace::handleEvent(const xcb_generic_event_t& event) {
    auto type = event.response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        auto const& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window != m_connection.root()) {
            // What the window says about itself changed: read it afresh when
            // next needed. Other properties (titles, above all) change often
            // and say nothing about the application.
            auto const atom = notify.atom;
            if (atom == m_connection.atom("_NET_WM_STATE") && notify.window == m_activeWindow)
                m_fullScreenChange.request();
            if (atom == XCB_ATOM_WM_CLASS || atom == XCB_ATOM_WM_TRANSIENT_FOR ||
                atom == XCB_ATOM_WM_CLIENT_MACHINE || atom == m_connection.atom("_NET_WM_PID") ||
                atom == m_connection.atom("_GTK_APPLICATION_ID") ||
                atom == m_connection.atom("_KDE_NET_WM_DESKTOP_FILE"))
                m_facts.erase(notify.window);
            return;
        }
        // Window managers often name the active window twice for one change
        // (none, then the new one; or the same one again): read it once,
        // when every event that came with this one is handled.
        // A change the server made before it answered our last reading is
        // in that reading already: events carry the sequence number of the
        // last request of ours the server had handled.
        if (notify.atom == m_activeWindowAtom &&
            !(m_hasFollowedReading && isBefore(notify.sequence, m_followedReading)))
            m_activeWindowChanged.request();
        return;
    }
    handleStructureEvent(type, event);
}

void X11Workspace::activeWindowChanged() {
    auto window = readActiveWindow();
    // Only a reading the followed window is brought up to date with makes
    // older notifications needless; frontmostApplication() reads without.
    m_followedReading = m_lastReading;
    m_hasFollowedReading = true;
    if (window != XCB_NONE)
        m_gapTimer.cancel();
    if (isOwnWindow(window)) {
        // Some managers name no window for a moment while the focus moves
        // to ours: the application the user left is still the one in front.
        if (m_activeWindow == XCB_NONE && m_lastOtherWindow != XCB_NONE && isViewable(m_lastOtherWindow)) {
            follow(m_lastOtherWindow);
            m_activated.emit(applicationOf(m_lastOtherWindow));
        }
        return;
    }
    if (window == m_activeWindow)
        return;
    if (window == XCB_NONE) {
        if (!m_gapTimer.isActive())
            m_gapTimer = m_loop.startTimer(focusGap, [this] { gapEnded(); });
        return;
    }
    follow(window);
    if (window != XCB_NONE)
        m_lastOtherWindow = window;
    m_activated.emit(applicationOf(window));
}

void X11Workspace::gapEnded() {
    m_gapTimer = {};
    if (m_activeWindow == XCB_NONE)
        return;
    follow(XCB_NONE);
    m_activated.emit(std::nullopt);
}

void X11Workspace::handleStructureEvent(int type, const xcb_generic_event_t& event) {
    // Only the active window's own structure events (it may also be a child
    // of the root, whose events another part of the program selects).
    xcb_window_t window = XCB_NONE;
    if (type == XCB_UNMAP_NOTIFY) {
        auto const& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
        window = unmap.event == unmap.window ? unmap.window : xcb_window_t{XCB_NONE};
    } else if (type == XCB_DESTROY_NOTIFY) {
        auto const& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        window = destroy.event == destroy.window ? destroy.window : xcb_window_t{XCB_NONE};
        // Its id may be given to a new window: nothing of it is kept.
        m_facts.erase(window);
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        // A full-screen window moved to another screen (or left full screen
        // by being resized, before its state says so).
        auto const& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (configure.event == configure.window && configure.window == m_activeWindow && m_wasFullScreen)
            m_fullScreenChange.request();
        return;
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
    auto const* facts = factsOf(window);
    return facts && facts->isOwn;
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

std::optional<FullScreenWindow> X11Workspace::frontmostFullScreenWindow() const {
    m_wasFullScreen = false;
    auto const window = m_activeWindow;
    if (window == XCB_NONE)
        return std::nullopt;
    auto* c = m_connection.get();
    // All in one round trip; the window may be gone, which only means it is
    // not in front.
    auto attributesCookie = xcb_get_window_attributes(c, window);
    auto stateCookie =
        xcb_get_property(c, 0, window, m_connection.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64);
    auto geometryCookie = xcb_get_geometry(c, window);
    auto positionCookie = xcb_translate_coordinates(c, window, m_connection.root(), 0, 0);
    auto attributes = m_connection.reply(xcb_get_window_attributes_reply, attributesCookie,
                                         "looking at a window", ExpectedX11Errors::any);
    auto state = m_connection.reply(xcb_get_property_reply, stateCookie, "reading a window's state",
                                    ExpectedX11Errors::any);
    auto geometry = m_connection.reply(xcb_get_geometry_reply, geometryCookie, "reading a window's size",
                                       ExpectedX11Errors::any);
    auto position = m_connection.reply(xcb_translate_coordinates_reply, positionCookie,
                                       "reading a window's position", ExpectedX11Errors::any);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !state || state->format != 32)
        return std::nullopt;
    auto const* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
    auto const count = static_cast<size_t>(xcb_get_property_value_length(state.get())) / sizeof(xcb_atom_t);
    auto const fullScreen = m_connection.atom("_NET_WM_STATE_FULLSCREEN");
    if (std::find(atoms, atoms + count, fullScreen) == atoms + count)
        return std::nullopt;
    m_wasFullScreen = true;
    FullScreenWindow found;
    if (geometry && position)
        found.pixelFrame =
            ScreenRect{static_cast<double>(position->dst_x), static_cast<double>(position->dst_y),
                       static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
    return found;
}

std::optional<RunningApplication> X11Workspace::applicationOf(xcb_window_t window) const {
    auto const* facts = factsOf(window);
    // A dialog belongs to the window it is transient for.
    for (int depth = 0; facts && depth < maximumTransientDepth; ++depth) {
        auto parent = facts->transientFor;
        if (parent == XCB_NONE || parent == m_connection.root() || parent == window)
            break;
        window = parent;
        facts = factsOf(window);
    }
    if (!facts)
        return std::nullopt;
    return RunningApplication{m_index().identify(facts->identity)};
}

} // namespace leafshade

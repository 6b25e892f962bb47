#include "KDE/PlasmaWindowWatcher.h"

#include "plasma-window-management-subset-client-protocol.h"

#include <algorithm>
#include <wayland-client.h>

namespace leafshade {

namespace {

// The newest version whose events this program knows. From 13 on windows
// are announced with their UUID and asked for by it; KWin 6 must be bound at
// 17 or later (bound lower it describes each window asked for by number and
// at once unmaps it).
constexpr uint32_t newestVersion = 18;

} // namespace

struct PlasmaWindowListeners {
    using Window = PlasmaWindowWatcher::Window;

    static void ignoreText(void*, org_kde_plasma_window*, char const*) {}
    static void appID(void* data, org_kde_plasma_window*, char const* appID) {
        auto* window = static_cast<Window*>(data);
        window->appID = appID ? appID : "";
        window->watcher->changed(*window);
    }
    static void state(void* data, org_kde_plasma_window*, uint32_t flags) {
        auto* window = static_cast<Window*>(data);
        window->isActive = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
        window->watcher->changed(*window);
    }
    static void virtualDesktop(void*, org_kde_plasma_window*, int32_t) {}
    static void unmapped(void* data, org_kde_plasma_window*) {
        auto* window = static_cast<Window*>(data);
        window->watcher->remove(*window);
    }
    static void initialState(void* data, org_kde_plasma_window*) {
        auto* window = static_cast<Window*>(data);
        window->isDescribed = true;
        window->watcher->changed(*window);
    }
    static void parent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
    static void geometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}
    static void nothing(void*, org_kde_plasma_window*) {}
    static void pid(void*, org_kde_plasma_window*, uint32_t) {}
    static void menu(void*, org_kde_plasma_window*, char const*, char const*) {}
    static void clientGeometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}
    static constexpr org_kde_plasma_window_listener window{.title_changed = ignoreText,
                                                           .app_id_changed = appID,
                                                           .state_changed = state,
                                                           .virtual_desktop_changed = virtualDesktop,
                                                           .themed_icon_name_changed = ignoreText,
                                                           .unmapped = unmapped,
                                                           .initial_state = initialState,
                                                           .parent_window = parent,
                                                           .geometry = geometry,
                                                           .icon_changed = nothing,
                                                           .pid_changed = pid,
                                                           .virtual_desktop_entered = ignoreText,
                                                           .virtual_desktop_left = ignoreText,
                                                           .application_menu = menu,
                                                           .activity_entered = ignoreText,
                                                           .activity_left = ignoreText,
                                                           .resource_name_changed = ignoreText,
                                                           .client_geometry = clientGeometry};

    static void showDesktop(void*, org_kde_plasma_window_management*, uint32_t) {}
    static void watch(PlasmaWindowWatcher* watcher, org_kde_plasma_window* handle) {
        auto window = std::make_unique<Window>();
        window->watcher = watcher;
        window->window = handle;
        org_kde_plasma_window_add_listener(window->window, &PlasmaWindowListeners::window, window.get());
        watcher->m_windows.push_back(std::move(window));
    }
    // Sent only before version 13.
    static void newWindow(void* data, org_kde_plasma_window_management* manager, uint32_t id) {
        watch(static_cast<PlasmaWindowWatcher*>(data),
              org_kde_plasma_window_management_get_window(manager, id));
    }
    // Sent from version 13 on, in the place of `window`; the number it
    // carries is no longer meant to be asked for.
    static void windowWithUUID(void* data, org_kde_plasma_window_management* manager, uint32_t,
                               char const* uuid) {
        watch(static_cast<PlasmaWindowWatcher*>(data),
              org_kde_plasma_window_management_get_window_by_uuid(manager, uuid ? uuid : ""));
    }
    static void stackingOrder(void*, org_kde_plasma_window_management*, wl_array*) {}
    static void stackingOrderText(void*, org_kde_plasma_window_management*, char const*) {}
    static void stackingOrderChanged(void*, org_kde_plasma_window_management*) {}
    static constexpr org_kde_plasma_window_management_listener manager{
        .show_desktop_changed = showDesktop,
        .window = newWindow,
        .stacking_order_changed = stackingOrder,
        .stacking_order_uuid_changed = stackingOrderText,
        .window_with_uuid = windowWithUUID,
        .stacking_order_changed_2 = stackingOrderChanged};
};

ErrorOr<std::unique_ptr<PlasmaWindowWatcher>>
PlasmaWindowWatcher::open(WaylandConnection& connection, ToplevelWorkspace& workspace, MainQueue& mainQueue) {
    // Anything newer is bound at the newest version known here, which the
    // interface's compatibility rule (17 or later) allows.
    auto* manager = static_cast<org_kde_plasma_window_management*>(
        connection.bindGlobal(org_kde_plasma_window_management_interface, newestVersion));
    if (!manager)
        return Error::withMessage("KWin withdrew its window list (org_kde_plasma_window_management) "
                                  "as Leafshade bound it");
    std::unique_ptr<PlasmaWindowWatcher> watcher(
        new PlasmaWindowWatcher(connection, workspace, mainQueue, manager));
    // The windows already open, then their descriptions, so what is in
    // front is known before anyone asks.
    wl_display_roundtrip(connection.display());
    wl_display_roundtrip(connection.display());
    watcher->reportChanges();
    return watcher;
}

PlasmaWindowWatcher::PlasmaWindowWatcher(WaylandConnection& connection, ToplevelWorkspace& workspace,
                                         MainQueue& mainQueue, org_kde_plasma_window_management* manager)
    : m_connection(connection)
    , m_workspace(workspace)
    , m_manager(manager)
    , m_reportChanges(mainQueue, [this] { reportChanges(); }) {
    // Attached before open() makes its first roundtrip; otherwise the announcements of the windows
    // already open would be lost.
    org_kde_plasma_window_management_add_listener(m_manager, &PlasmaWindowListeners::manager, this);
}

PlasmaWindowWatcher::~PlasmaWindowWatcher() {
    // The window proxies go before their manager. Destroying them only queues requests on the
    // client's side, hence the flush at the end.
    for (auto& window : m_windows)
        org_kde_plasma_window_destroy(window->window);
    org_kde_plasma_window_management_destroy(m_manager);
    m_connection.flush();
}

void PlasmaWindowWatcher::changed(Window& window) {
    window.isChanged = true;
    m_reportChanges.request();
}

void PlasmaWindowWatcher::reportChanges() {
    // Windows losing the focus first, so that the workspace sees the gap
    // between two windows only when there really is one.
    for (bool const isActive : {false, true}) {
        for (auto& window : m_windows) {
            // When the focus moves from A to B, the first pass reports A as inactive and the
            // second B as active, whatever their order in m_windows. A window not yet described
            // keeps its isChanged mark for a later run. Only the latest values count: one that
            // became active and inactive again between two runs is reported once, as inactive.
            if (!window->isChanged || !window->isDescribed || window->isActive != isActive)
                continue;
            window->isChanged = false;
            m_workspace.windowChanged(window.get(), window->appID, window->isActive);
        }
    }
}

// The workspace hears of the closing while the address still belongs to this window. Erasing comes
// last because it frees the Window that `window` refers to.
void PlasmaWindowWatcher::remove(Window& window) {
    m_workspace.windowClosed(&window);
    org_kde_plasma_window_destroy(window.window);
    std::erase_if(m_windows, [&](auto const& known) { return known.get() == &window; });
}

} // namespace leafshade

#include "KDE/PlasmaShellPlacement.h"

#include "plasma-shell-subset-client-protocol.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

namespace leafshade {

namespace {

// Skipping the switcher came with version 5.
constexpr unsigned wantedVersion = 5;

struct Found {
    uint32_t name{};
    uint32_t version{};
};

void global(void* data, wl_registry*, uint32_t name, char const* interface, uint32_t version) {
    if (std::strcmp(interface, org_kde_plasma_shell_interface.name) == 0)
        *static_cast<Found*>(data) = {name, version};
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

wl_registry_listener const registryListener{global, globalRemoved};

QPlatformNativeInterface* waylandNative() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("wayland"))
        return nullptr;
    return QGuiApplication::platformNativeInterface();
}

} // namespace

PlasmaShellPlacement* PlasmaShellPlacement::shared() {
    // Reachable for as long as the program runs: the shell's objects live on
    // the toolkit's connection, which outlives every window.
    static PlasmaShellPlacement* placement = []() -> PlasmaShellPlacement* {
        auto* native = waylandNative();
        auto* display =
            native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
        if (!display)
            return nullptr;
        // A queue of its own: the toolkit's events stay on the toolkit's.
        wl_event_queue* queue = wl_display_create_queue(display);
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
        wl_registry* registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        Found found;
        wl_registry_add_listener(registry, &registryListener, &found);
        wl_display_roundtrip_queue(display, queue);
        org_kde_plasma_shell* shell = nullptr;
        unsigned version = 0;
        if (found.name) {
            version = std::min<unsigned>(found.version, wantedVersion);
            shell = static_cast<org_kde_plasma_shell*>(
                wl_registry_bind(registry, found.name, &org_kde_plasma_shell_interface, version));
        }
        wl_registry_destroy(registry);
        if (!shell) {
            wl_event_queue_destroy(queue);
            return nullptr;
        }
        return new PlasmaShellPlacement(display, queue, shell, version);
    }();
    return placement;
}

PlasmaShellPlacement::PlasmaShellPlacement(wl_display* display, wl_event_queue* queue,
                                           org_kde_plasma_shell* shell, unsigned version)
    : m_display(display)
    , m_queue(queue)
    , m_shell(shell)
    , m_version(version) {}

PlasmaShellPlacement::~PlasmaShellPlacement() {
    release();
    org_kde_plasma_shell_destroy(m_shell);
    wl_event_queue_destroy(m_queue);
}

void PlasmaShellPlacement::place(QWindow& window, QPoint topLeft) {
    auto* native = waylandNative();
    auto* surface =
        native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window)) : nullptr;
    if (!surface)
        return;
    if (surface != m_surface) {
        release();
        m_surface = surface;
        m_shellSurface = org_kde_plasma_shell_get_surface(m_shell, surface);
        if (m_version >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_TASKBAR_SINCE_VERSION)
            org_kde_plasma_surface_set_skip_taskbar(m_shellSurface, 1);
        if (m_version >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_SWITCHER_SINCE_VERSION)
            org_kde_plasma_surface_set_skip_switcher(m_shellSurface, 1);
    }
    org_kde_plasma_surface_set_position(m_shellSurface, topLeft.x(), topLeft.y());
    wl_display_flush(m_display);
}

void PlasmaShellPlacement::release() {
    if (m_shellSurface)
        org_kde_plasma_surface_destroy(m_shellSurface);
    m_shellSurface = nullptr;
    m_surface = nullptr;
}

} // namespace leafshade

#include "Display/SessionChoice.h"

#include "KDE/PlasmaWindowWatcher.h"

#include <algorithm>

namespace leafshade {

namespace {

bool isGnome(const DisplayFacts& facts) {
    return std::ranges::find(facts.desktops, "GNOME") != facts.desktops.end();
}

bool offers(const DisplayFacts& facts, std::string_view interface) {
    return facts.waylandGlobals.contains(interface);
}

bool offersInterfaceStartingWith(const DisplayFacts& facts, std::string_view prefix) {
    return std::ranges::any_of(facts.waylandGlobals,
                               [prefix](auto const& global) { return global.first.starts_with(prefix); });
}

bool hasLayerShell(const DisplayFacts& facts) {
    return facts.waylandDisplaySet && offers(facts, "zwlr_layer_shell_v1");
}

bool isOnBus(const BusFacts& bus, std::string_view name) {
    return bus.services.contains(name);
}

// A portal not running yet is started by the bus when asked, but only on
// the session's own bus: one that libdbus launched for this X display alone
// (no address in the environment) is no desktop's, and a portal started
// there would mount its document store in the runtime folder for nothing.
bool mayAskThePortal(const BusFacts& bus) {
    return isOnBus(bus, desktopPortalBusName) || bus.sessionBusAddressSet;
}

std::vector<ShortcutProvider> waylandShortcuts(const BusFacts& bus) {
    std::vector<ShortcutProvider> providers;
    if (bus.portalShortcutsAskedFor) {
        if (mayAskThePortal(bus))
            providers.push_back(ShortcutProvider::desktopPortal);
        return providers;
    }
    // KDE's own registry first: on Plasma it shows the shortcut under
    // Leafshade's name and takes the chord as asked. One that some KDE
    // program started outside Plasma (on sway, say) accepts shortcuts it can
    // never deliver: only KWin grabs the keys.
    if (isOnBus(bus, kdeShortcutRegistryBusName) && isOnBus(bus, kwinBusName))
        providers.push_back(ShortcutProvider::kdeShortcutRegistry);
    // Elsewhere the portal, where the desktop offers shortcuts through it
    // (Hyprland); sway offers neither.
    if (mayAskThePortal(bus))
        providers.push_back(ShortcutProvider::desktopPortal);
    return providers;
}

struct FrontApplication {
    FrontApplicationProvider provider;
    std::optional<ServiceReason> unavailableReason;
};

FrontApplication waylandFrontApplication(const DisplayFacts& facts) {
    if (offers(facts, "zwlr_foreign_toplevel_manager_v1"))
        return {FrontApplicationProvider::foreignToplevels, std::nullopt};
    auto const plasma = facts.waylandGlobals.find(std::string_view("org_kde_plasma_window_management"));
    if (plasma == facts.waylandGlobals.end()) {
        // KWin lists the interface only to programs it grants it.
        if (!offersInterfaceStartingWith(facts, "org_kde_kwin_"))
            return {FrontApplicationProvider::none, ServiceReason::noWindowList()};
        return {FrontApplicationProvider::none, ServiceReason::kwinWindowListNotGranted()};
    }
    if (plasma->second < PlasmaWindowWatcher::oldestVersion)
        return {FrontApplicationProvider::none,
                ServiceReason::kwinWindowListTooOld(plasma->second, PlasmaWindowWatcher::oldestVersion)};
    return {FrontApplicationProvider::plasmaWindows, std::nullopt};
}

} // namespace

std::string_view backendName(DisplayBackendKind kind) {
    switch (kind) {
    case DisplayBackendKind::x11:
        return "x11";
    case DisplayBackendKind::xwayland:
    case DisplayBackendKind::xwaylandGnome:
        return "xwayland";
    case DisplayBackendKind::waylandLayerShell:
        return "wayland-layer-shell";
    }
    return "unknown";
}

bool isGnomeWaylandWithoutLayerShell(const DisplayFacts& facts) {
    return facts.waylandDisplaySet && isGnome(facts) && !hasLayerShell(facts);
}

bool panelsOnGnomeWayland(const DisplayFacts& facts) {
    return isGnomeWaylandWithoutLayerShell(facts) && facts.gnomeShellExtensionRunning &&
           facts.toolkitHasWaylandPlatform;
}

bool asksTheXServer(const DisplayFacts& facts) {
    // GNOME starts XWayland for its first client: with the extension drawing
    // the overlay and the panel on Wayland, Leafshade is not one at start.
    return facts.xDisplaySet && !hasLayerShell(facts) && !panelsOnGnomeWayland(facts);
}

ErrorOr<DisplayChoice> chooseDisplay(const DisplayFacts& facts) {
    // A compositor with the layer shell gets native overlay surfaces. The
    // panel goes with them onto Qt's Wayland platform when it is installed,
    // and otherwise stays on XWayland, which works as well for it.
    if (hasLayerShell(facts)) {
        if (facts.toolkitHasWaylandPlatform)
            return DisplayChoice{DisplayBackendKind::waylandLayerShell, PanelPlatform::wayland};
        if (facts.xDisplaySet)
            return DisplayChoice{DisplayBackendKind::waylandLayerShell, PanelPlatform::xcb};
        return Error::withMessage(
            "the panel needs Qt's Wayland platform (package qt6-wayland) or XWayland (DISPLAY is not set)");
    }
    // Otherwise Leafshade draws on X11. In a Wayland session without the
    // layer shell it runs through XWayland, so it needs DISPLAY either way;
    // without one there is nothing to draw on.
    if (!facts.xDisplaySet) {
        return Error::withMessage(facts.waylandDisplaySet
                                      ? "this Wayland session offers neither the layer shell nor an XWayland "
                                        "display (DISPLAY is not set); Leafshade needs one of them"
                                      : "no display to show the overlay on (DISPLAY is not set); start "
                                        "Leafshade inside a desktop session");
    }
    if (!facts.xServerReachable && asksTheXServer(facts))
        return Error::withMessage("cannot open the X display \"" + facts.xDisplayName + "\"");
    // Under XWayland the overlay windows are X11 windows, and the toolkit's
    // must live on the same server.
    // On GNOME with Leafshade's extension the panel is a Wayland window of
    // the shell's own, which the extension places at its top-bar item and
    // keeps out of the window lists; without the extension nothing could
    // place it there, and it stays on XWayland.
    if (facts.waylandDisplaySet && isGnome(facts))
        return DisplayChoice{DisplayBackendKind::xwaylandGnome,
                             panelsOnGnomeWayland(facts) ? PanelPlatform::wayland : PanelPlatform::xcb};
    if (facts.waylandDisplaySet)
        return DisplayChoice{DisplayBackendKind::xwayland, PanelPlatform::xcb};
    return DisplayChoice{DisplayBackendKind::x11, PanelPlatform::asTheSessionSays};
}

bool servicesComeFromTheSessionBus(DisplayBackendKind kind) {
    return kind == DisplayBackendKind::xwayland || kind == DisplayBackendKind::waylandLayerShell;
}

ServiceChoice chooseServices(DisplayBackendKind kind, const DisplayFacts& facts, const BusFacts& bus) {
    ServiceChoice choice{.overlay = OverlayProvider::x11WindowsUnmappedWhileHidden,
                         .shortcut = {},
                         .shortcutUnavailableReason = {},
                         .frontApplication = FrontApplicationProvider::x11ActiveWindow,
                         .frontApplicationUnavailableReason = std::nullopt,
                         .statusItem = StatusItemProvider::x11TrayOrStatusNotifier};
    switch (kind) {
    case DisplayBackendKind::x11:
        choice.overlay = OverlayProvider::x11Windows;
        choice.shortcut = {ShortcutProvider::x11KeyGrabs};
        break;
    case DisplayBackendKind::xwayland:
        // The portal's shortcuts reach Leafshade whichever window has the
        // keyboard; a key grab on XWayland only while an X11 window has it.
        if (mayAskThePortal(bus))
            choice.shortcut.push_back(ShortcutProvider::desktopPortal);
        choice.shortcut.push_back(ShortcutProvider::x11KeyGrabs);
        break;
    case DisplayBackendKind::xwaylandGnome:
        // XWayland sees only X11 windows and keys; GNOME Shell sees all.
        choice.shortcut = {ShortcutProvider::gnomeShell};
        choice.frontApplication = FrontApplicationProvider::gnomeShell;
        choice.statusItem = StatusItemProvider::gnomeShellTopBar;
        break;
    case DisplayBackendKind::waylandLayerShell: {
        choice.overlay = OverlayProvider::layerSurfaces;
        choice.shortcut = waylandShortcuts(bus);
        if (choice.shortcut.empty())
            choice.shortcutUnavailableReason =
                bus.portalShortcutsAskedFor
                    ? "the desktop portal's shortcuts were asked for, and no portal is on the session bus"
                    : "the session bus has neither KDE's shortcut registry with KWin nor the desktop portal";
        auto front = waylandFrontApplication(facts);
        choice.frontApplication = front.provider;
        choice.frontApplicationUnavailableReason = std::move(front.unavailableReason);
        choice.statusItem = StatusItemProvider::statusNotifier;
        break;
    }
    }
    return choice;
}

} // namespace leafshade

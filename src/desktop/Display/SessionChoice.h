#pragma once

#include "State/ServiceReason.h"
#include "Support/ErrorOr.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// Which back end a session gets, and which of the desktop's services each
// of Leafshade's needs comes from, decided here and nowhere else: the
// functions below look at nothing but the facts they are given, and the
// back ends gather those facts and build what the answer says.
//
// The answer comes in two steps because the toolkit starts between them:
// the display must be known before it starts (it tells the toolkit which
// platform to load), and the session bus can be asked only once it runs.

enum class DisplayBackendKind {
    x11,
    // X11 through a Wayland session's XWayland server.
    xwayland,
    // The same in GNOME, whose shell gives the application in front, the
    // global shortcut and a top-bar item through Leafshade's extension.
    xwaylandGnome,
    // Layer surfaces of a Wayland compositor that offers the layer shell.
    waylandLayerShell,
};

// "x11", "xwayland", "wayland-layer-shell": the `backend` field of the
// status, the log and bug reports.
std::string_view backendName(DisplayBackendKind);

// What the session's environment and its display servers say, before the
// toolkit starts.
struct DisplayFacts {
    bool waylandDisplaySet = false; // WAYLAND_DISPLAY
    // The compositor's globals, by interface, with the versions offered;
    // empty when there is no compositor or it did not answer.
    std::map<std::string, uint32_t, std::less<>> waylandGlobals;
    bool xDisplaySet = false; // DISPLAY
    std::string xDisplayName;
    // Whether the X server answers; asked only where asksTheXServer says,
    // since some compositors start XWayland at its first client.
    bool xServerReachable = false;
    // XDG_CURRENT_DESKTOP, split at its colons ("ubuntu:GNOME").
    std::vector<std::string> desktops;
    // Qt's Wayland platform comes in its own package (qt6-wayland).
    bool toolkitHasWaylandPlatform = false;
    // Leafshade's GNOME Shell extension runs in the shell (its bus name is
    // the shell's); asked only on GNOME's Wayland.
    bool gnomeShellExtensionRunning = false;
};

// Which platform the toolkit is told to load for the panel.
enum class PanelPlatform {
    // Whatever the user's environment says (QT_QPA_PLATFORM, else Qt's own
    // choice).
    asTheSessionSays,
    wayland,
    xcb,
};

struct DisplayChoice {
    DisplayBackendKind kind;
    PanelPlatform panel;
    friend bool operator==(const DisplayChoice&, const DisplayChoice&) = default;
};

// Fails, with a message for the user, when there is nothing to show the
// overlay on.
ErrorOr<DisplayChoice> chooseDisplay(const DisplayFacts&);

// Whether chooseDisplay looks at xServerReachable for these facts (the
// overlay would go on the X server); where it does not, the server is not
// asked.
bool asksTheXServer(const DisplayFacts&);
// GNOME's Wayland session, where Leafshade's shell extension is asked about
// before the panel's platform is chosen.
bool isGnomeWaylandWithoutLayerShell(const DisplayFacts&);
// The panel goes on the toolkit's Wayland platform on GNOME: with the
// extension there to place it.
bool panelsOnGnomeWayland(const DisplayFacts&);

// What the session bus says, once the toolkit runs.
struct BusFacts {
    // The names registered on the session bus, among those that matter here
    // (busNamesAskedAbout).
    std::set<std::string, std::less<>> services;
    bool sessionBusAddressSet = false; // DBUS_SESSION_BUS_ADDRESS
    // Test builds only: the desktop portal's shortcuts even where KDE's
    // registry would come first (KWin runs both).
    bool portalShortcutsAskedFor = false;
};

inline constexpr std::string_view kdeShortcutRegistryBusName = "org.kde.kglobalaccel";
inline constexpr std::string_view kwinBusName = "org.kde.KWin";
inline constexpr std::string_view desktopPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr std::string_view busNamesAskedAbout[] = {kdeShortcutRegistryBusName, kwinBusName,
                                                          desktopPortalBusName};

// Whether a back end of this kind takes anything from the session bus;
// where it does not, the bus is not asked.
bool servicesComeFromTheSessionBus(DisplayBackendKind);

enum class OverlayProvider {
    // One layer surface per output.
    layerSurfaces,
    // One X11 window per monitor, emptied of its shape while hidden.
    x11Windows,
    // The same, unmapped while hidden (XWayland shows an emptied window's
    // old contents).
    x11WindowsUnmappedWhileHidden,
};

enum class ShortcutProvider {
    kdeShortcutRegistry, // KGlobalAccel, with KWin grabbing the keys
    desktopPortal,       // the portal's GlobalShortcuts
    x11KeyGrabs,         // passive grabs on the X server
    gnomeShell,          // key bindings through Leafshade's shell extension
};

enum class FrontApplicationProvider {
    none,
    foreignToplevels, // zwlr_foreign_toplevel_manager_v1
    plasmaWindows,    // org_kde_plasma_window_management
    x11ActiveWindow,  // _NET_ACTIVE_WINDOW: only X11 windows under XWayland
    gnomeShell,       // the shell's window tracker through the extension
};

enum class StatusItemProvider {
    // The X server's tray (XEmbed), else a StatusNotifierItem host.
    x11TrayOrStatusNotifier,
    // A top-bar item drawn by Leafshade's shell extension, else as above.
    gnomeShellTopBar,
    // A StatusNotifierItem host on the session bus.
    statusNotifier,
};

struct ServiceChoice {
    OverlayProvider overlay;
    // Tried in order; the first that comes up gives the shortcut. Empty when
    // none can work, and then shortcutUnavailableReason says why.
    std::vector<ShortcutProvider> shortcut;
    std::string shortcutUnavailableReason;
    FrontApplicationProvider frontApplication;
    // Why the application in front cannot be followed, when it is none.
    std::optional<ServiceReason> frontApplicationUnavailableReason;
    StatusItemProvider statusItem;
    friend bool operator==(const ServiceChoice&, const ServiceChoice&) = default;
};

ServiceChoice chooseServices(DisplayBackendKind, const DisplayFacts&, const BusFacts&);

} // namespace leafshade

#pragma once

#include "Display/ShellStatusItem.h"
#include "Platform/ApplicationCatalog.h"
#include "Platform/OverlayPlatform.h"
#include "State/PauseReason.h"
#include "Support/Subscription.h"
#include "UI/PanelWindow.h"
#include "UI/StatusNotifierActivations.h"
#include "UI/TrayWatcher.h"

#include <QColor>
#include <QIcon>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace leafshade {

class AppState;

enum class StartKind {
    // No preferences were stored yet: a new user.
    first,
    again,
    // Started by the session at login: quiet even for a new user, who did
    // not ask for Leafshade just now. Without a status area the panel
    // still opens, as the only way to reach it.
    atLogin,
};

struct StatusAreaContext {
    AppState& state;
    // Why the overlay is held back, and when that may have changed.
    std::function<std::optional<PauseReason>()> pauseReason;
    OverlayHost& overlayHost;
    const ApplicationCatalog* applications;
    // The window system's own tray, if it has one (the session bus is
    // watched for a StatusNotifierItem host either way).
    SystemTrayPresence* systemTray;
    StartKind start;
    std::optional<StartAtLoginSwitch> startAtLogin;
    GlobalShortcutSupport globalShortcut = GlobalShortcutSupport::available;
    FrontmostApplicationSupport frontmostApplication = FrontmostApplicationSupport::followed;
    // An item the desktop's shell draws for Leafshade (GNOME's top bar), if
    // the back end has one; while it shows it stands in for the tray item.
    ShellStatusItem* shellItem = nullptr;
    // Where the two abilities above can change while Leafshade runs (a
    // shell extension comes or goes): asked again, with the back end's
    // notes, whenever `onAbilitiesChange` fires; the panel is rebuilt with
    // them the next time it opens.
    std::function<void(PanelContext&)> abilities = {};
    std::function<Subscription(std::function<void()>)> onAbilitiesChange = {};
    // Ends Leafshade the orderly way (the menu's and the panel's Quit).
    std::function<void()> quit = {};
    // Called once a new user's first panel has been shown at the item, to
    // remember that it was.
    std::function<void()> firstPanelShown = {};
};

// The program's face: the status-area item and the panel it opens.
//
// The item appears once the desktop has a status area, however late that
// is. Until then, and on desktops without one, the panel opens as an
// ordinary window at start and whenever `leafshade` is run again. A new
// user gets the panel opened once next to the item, to see where Leafshade
// lives and how to turn it on (the overlay starts off).
class StatusArea {
public:
    explicit StatusArea(StatusAreaContext context);
    ~StatusArea();
    StatusArea(const StatusArea&) = delete;
    StatusArea& operator=(const StatusArea&) = delete;

    // Another `leafshade` asked for the panel.
    void openPanel();

private:
    void createItem();
    void itemActivated(int reason);
    void togglePanel();
    bool wasJustDismissedByPressOnItem() const;
    enum class Opening {
        // A click on the item: the pointer is on it.
        click,
        // Asked for otherwise (the first start, another `leafshade`, the
        // item's menu).
        request,
    };
    void showHanging(Opening opening);
    void showOrdinary(PanelWindow::Activation activation);
    void openNextToItemOnceShown(int attemptsLeft);
    void openAtShellItemOnceLaidOut(int attemptsLeft);
    void showFirstPanel();
    void toggleOverlay();
    void quit();
    void redraw();
    PanelWindow& window();
    PanelContext panelContext();
    // What the desktop offers changed: the panel shows it, open or not.
    void abilitiesChanged();
    void releaseClosedWindow();
    bool isShellItemShown() const;
    void shellItemActivated(const ShellStatusItem::Geometry& item);

    StatusAreaContext m_context;
    TrayWatcher m_trayWatcher;
    Subscription m_trayObservation;
    Subscription m_stateChanges;
    Subscription m_availabilityChanges;
    QTimer m_graceTimer;
    QTimer m_releaseTimer;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_toggleAction{};
    // The state the item's icon shows ("on", "off", "paused"), none yet.
    std::string_view m_shownState;
    QColor m_shownColor;
    std::unique_ptr<QObject> m_paletteWatcher;
    std::unique_ptr<QSystemTrayIcon> m_item;
    QRect m_unplacedItemGeometry;
    // Where the item was last clicked: where it is, for a host that never
    // tells its geometry.
    std::optional<QPoint> m_lastClick;
    std::optional<QRect> m_shellItemGeometry;
    Subscription m_shellItemShown;
    Subscription m_shellItemActivation;
    Subscription m_abilitiesObservation;
    std::unique_ptr<PanelWindow> m_window;
    // Where a Wayland host says its item was clicked: the toolkit's pointer
    // position means nothing outside its own windows there.
    std::unique_ptr<StatusNotifierActivations> m_activations;
};

} // namespace leafshade

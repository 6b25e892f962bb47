#pragma once

#include "UI/PanelWidget.h"
#include "Wayland/SwayPlacement.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;

namespace leafshade {

// The window the panel lives in. It has two styles:
//  - hanging: a frameless tool window next to the status-area item that
//    closes on Escape and when it loses the focus, as a popup does, but
//    stays up while the panel's own menu, picker list or application
//    chooser is open. A real popup window would not do: an Escape in the
//    panel's pull-down menu would close the whole panel with it.
//  - ordinary: a normal, decorated window for desktops without a status
//    area, where the panel is the only way in.
// Its height follows the panel's content (the schedule section opens and
// closes); when the screen is too short the panel scrolls.
class PanelWindow final : public QWidget {
public:
    enum class Style {
        hanging,
        ordinary,
    };

    explicit PanelWindow(PanelContext context);
    ~PanelWindow() override;

    PanelWidget& panel() { return *m_panel; }
    Style style() const { return m_style; }

    // Opens (or moves) the panel hanging from the item. Its place comes from
    // the item's geometry when the tray tells it, else from `clickPoint` (a
    // StatusNotifierItem host tells only that the item was clicked, so the
    // pointer is on it); with neither, the panel opens in the middle of the
    // primary screen.
    void showHanging(std::optional<QRect> itemGeometry, std::optional<QPoint> clickPoint);
    enum class Activation {
        activate,
        // Opened on its own, not at the user's request: whatever the user is
        // working in keeps the focus.
        leaveFocus,
    };
    void showOrdinary(Activation activation);
    // Where the pointer was when the panel closed itself on losing the focus,
    // if that was a moment ago. The click on the item that took the focus
    // away must not open it again; a click elsewhere followed at once by one
    // on the item must.
    std::optional<QPoint> justDismissedAt() const;
    // Shows a panel built anew from `context` in place of the one shown: what
    // the desktop offers (a shortcut service, the window list) changed.
    void replacePanel(PanelContext context);
    // Called whenever the panel has been closed, however that happened.
    void onHidden(std::function<void()> handler) { m_onHidden = std::move(handler); }

    void setVisible(bool visible) override;

private:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void setStyle(Style style);
    void fitToContent();
    void dismiss();
    void adopt(PanelWidget* panel);
    void applyPendingPanel();
    void placeOnCompositor(QPoint topLeft);
    void placeOnSway();

    QScrollArea* m_scrollArea;
    PanelWidget* m_panel;
    Style m_style{Style::ordinary};
    bool m_hasStyle{false};
    std::optional<QRect> m_itemGeometry;
    std::optional<QPoint> m_clickPoint;
    QElapsedTimer m_dismissed;
    QPoint m_dismissedAt;
    std::function<void()> m_onHidden;
    std::optional<SwayPlacement> m_sway;
    std::optional<PanelContext> m_pendingContext;
    QPoint m_swayTarget;
    int m_swayAttemptsLeft{};
};

} // namespace leafshade

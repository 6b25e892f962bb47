#include "UI/PanelWindow.h"

#include "KDE/PlasmaShellPlacement.h"
#include "UI/DockReservations.h"
#include "UI/PanelPlacement.h"
#include "UI/WindowHints.h"
#include "Wayland/SwayPlacement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace leafshade {

namespace {

// A click on the item within this time after the panel closed itself is
// the click that closed it.
constexpr qint64 dismissalGraceMilliseconds = 400;
// How long sway is given to map a shown panel before it is moved: a second.
constexpr int swayPlacementAttempts = 50;
constexpr int swayPlacementIntervalMilliseconds = 20;

// The screens with the part of each that docks leave free. On X11 with
// more than one monitor the toolkit reports each monitor whole (the
// desktop's one work area cannot be split between monitors), so the docks'
// own reservations are read instead.
std::vector<ScreenArea> screenAreas(std::optional<SwayPlacement> const& sway) {
    auto const docks = readDockReservations();
    // On sway each output's free part comes from sway itself.
    auto const swayAreas = sway ? sway->freeAreas() : std::vector<QRect>{};
    std::vector<ScreenArea> areas;
    for (QScreen* screen : QGuiApplication::screens()) {
        QRect const geometry = screen->geometry();
        if (!swayAreas.empty()) {
            auto const free = std::ranges::find_if(
                swayAreas, [&](QRect const& area) { return geometry.contains(area.center()); });
            areas.push_back({geometry, free != swayAreas.end() ? free->intersected(geometry)
                                                               : screen->availableGeometry()});
            continue;
        }
        if (!docks) {
            areas.push_back({geometry, screen->availableGeometry()});
            continue;
        }
        double const ratio = screen->devicePixelRatio();
        QRect const device(geometry.topLeft(),
                           QSize(static_cast<int>(std::lround(geometry.width() * ratio)),
                                 static_cast<int>(std::lround(geometry.height() * ratio))));
        QRect const free = monitorWorkArea(device, docks->screen, docks->reservations);
        areas.push_back({geometry, logicalRect(free, geometry, ratio)});
    }
    return areas;
}

size_t primaryIndex() {
    auto const screens = QGuiApplication::screens();
    auto const index = screens.indexOf(QGuiApplication::primaryScreen());
    return index < 0 ? 0 : static_cast<size_t>(index);
}

} // namespace

PanelWindow::PanelWindow(PanelContext context)
    : QWidget(nullptr)
    , m_scrollArea(new QScrollArea(this))
    , m_panel(new PanelWidget(std::move(context)))
    , m_sway(QGuiApplication::platformName() == QLatin1String("wayland") ? SwayPlacement::forSession()
                                                                         : std::nullopt) {
    setWindowTitle(QStringLiteral("Leafshade"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel draws on the window's own background, not a viewport's.
    m_scrollArea->viewport()->setAutoFillBackground(false);
    adopt(m_panel);
    setStyle(Style::hanging);
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::adopt(PanelWidget* panel) {
    m_panel = panel;
    // Deletes the panel it held before.
    m_scrollArea->setWidget(m_panel);
    m_panel->setAutoFillBackground(false);
    m_panel->installEventFilter(this);
    // A closed menu or chooser gives the focus back to the panel, so it goes
    // on closing when the user clicks elsewhere.
    connect(m_panel, &PanelWidget::popupClosed, this, [this] {
        if (m_style == Style::hanging && isVisible() && !isActiveWindow())
            activateWindow();
        // What the desktop offers changed while the popup was open.
        if (m_pendingContext)
            QTimer::singleShot(0, this, [this] { applyPendingPanel(); });
    });
}

void PanelWindow::replacePanel(PanelContext context) {
    m_pendingContext.reset();
    m_pendingContext.emplace(std::move(context));
    // Later, from the loop: the change may come from inside one of the
    // shown panel's own controls.
    QTimer::singleShot(0, this, [this] { applyPendingPanel(); });
}

void PanelWindow::applyPendingPanel() {
    // Not under an open menu or chooser: it belongs to the panel shown, and
    // its closing brings this back.
    if (!m_pendingContext || m_panel->hasOpenPopup())
        return;
    PanelContext context = std::move(*m_pendingContext);
    m_pendingContext.reset();
    bool const hadFocus = isActiveWindow();
    adopt(new PanelWidget(std::move(context)));
    fitToContent();
    // Clicks elsewhere still close it.
    if (hadFocus)
        m_panel->setFocus(Qt::OtherFocusReason);
}

void PanelWindow::setStyle(Style style) {
    if (m_hasStyle && style == m_style)
        return;
    m_hasStyle = true;
    m_style = style;
    bool wasVisible = isVisible();
    if (style == Style::hanging) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // Without the window manager's frame the panel draws its own edge.
        m_scrollArea->setFrameShape(QFrame::StyledPanel);
    } else {
        setWindowFlags(Qt::Window);
        m_scrollArea->setFrameShape(QFrame::NoFrame);
    }
    if (wasVisible)
        show();
}

void PanelWindow::showHanging(std::optional<QRect> itemGeometry, std::optional<QPoint> clickPoint) {
    if (m_style != Style::hanging && isVisible())
        hide();
    setStyle(Style::hanging);
    m_itemGeometry = itemGeometry && itemGeometry->isValid() ? itemGeometry : std::nullopt;
    m_clickPoint = clickPoint;
    fitToContent();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (!isVisible())
        markAsTrayPopup(*this);
    show();
    placeOnCompositor(geometry().topLeft());
    raise();
    activateWindow();
}

// On Wayland the window's own position is the compositor's to choose:
// KWin takes the one chosen here through its shell, sway through its IPC
// socket once it has mapped the window (a moment after it was shown).
void PanelWindow::placeOnCompositor(QPoint topLeft) {
    if (QGuiApplication::platformName() != QLatin1String("wayland") || !windowHandle())
        return;
    if (auto* shell = PlasmaShellPlacement::shared()) {
        shell->place(*windowHandle(), topLeft);
        return;
    }
    if (!m_sway)
        return;
    m_swayTarget = topLeft;
    m_swayAttemptsLeft = swayPlacementAttempts;
    placeOnSway();
}

void PanelWindow::placeOnSway() {
    if (!isVisible() || !m_sway || m_swayAttemptsLeft <= 0)
        return;
    if (m_sway->place(windowTitle().toStdString(), m_swayTarget))
        return;
    --m_swayAttemptsLeft;
    QTimer::singleShot(swayPlacementIntervalMilliseconds, this, [this] { placeOnSway(); });
}

void PanelWindow::setVisible(bool visible) {
    if (!visible) {
        if (auto* shell = PlasmaShellPlacement::shared())
            shell->release();
    }
    QWidget::setVisible(visible);
}

void PanelWindow::showOrdinary(Activation activation) {
    if (m_style != Style::ordinary && isVisible())
        hide();
    setStyle(Style::ordinary);
    fitToContent();
    setAttribute(Qt::WA_ShowWithoutActivating, activation == Activation::leaveFocus);
    show();
    if (activation == Activation::activate) {
        raise();
        activateWindow();
    }
}

std::optional<QPoint> PanelWindow::justDismissedAt() const {
    if (!m_dismissed.isValid() || m_dismissed.elapsed() >= dismissalGraceMilliseconds)
        return std::nullopt;
    return m_dismissedAt;
}

void PanelWindow::dismiss() {
    m_dismissed.start();
    m_dismissedAt = QCursor::pos();
    hide();
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    // A key press, not a shortcut: Escape in an open drop-down, menu or time
    // field belongs to it (a window shortcut would be matched first and
    // close the whole panel); only an Escape nothing inside took gets here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        // Hiding the active window deactivates it on the way, which reads as
        // a dismissal by a click elsewhere; it was not, so the next click on
        // the item, however quick, opens the panel again.
        m_dismissed.invalidate();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PanelWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && m_style == Style::hanging && isVisible() &&
        !m_panel->hasOpenPopup())
        dismiss();
    return QWidget::event(event);
}

void PanelWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_onHidden)
        m_onHidden();
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event) {
    // The panel's content changed size (the schedule section opening, an
    // error line appearing): follow it once the layout has settled.
    if (watched == m_panel && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { fitToContent(); });
    return QWidget::eventFilter(watched, event);
}

void PanelWindow::fitToContent() {
    int frame = 2 * m_scrollArea->frameWidth();
    // The panel's layout asks for the width its wrapped notes would take on
    // one line; the panel itself is of a fixed width, and the window is too.
    QSize content = m_panel->sizeHint()
                        .expandedTo(m_panel->minimumSizeHint())
                        .expandedTo(m_panel->minimumSize())
                        .boundedTo(m_panel->maximumSize());
    QSize wanted(content.width() + frame, content.height() + frame);
    QSize scrolling(wanted.width() + m_scrollArea->verticalScrollBar()->sizeHint().width(), wanted.height());

    QRect frameRect;
    if (m_style == Style::hanging) {
        auto const screens = screenAreas(m_sway);
        auto place = [&](QSize size) {
            if (m_itemGeometry || m_clickPoint)
                return placePanel(size, m_itemGeometry, m_clickPoint.value_or(QPoint()), screens);
            // Nothing was clicked yet (a new user's first panel): at the
            // end of the bar where trays sit, or else in the middle.
            if (auto const tray = trayEndOfBar(screens, primaryIndex()))
                return placePanel(size, std::nullopt, *tray, screens);
            return centrePanel(size, screens, primaryIndex());
        };
        auto placement = place(wanted);
        if (placement && placement->frame.height() < wanted.height())
            placement = place(scrolling);
        if (!placement)
            return;
        frameRect = placement->frame;
    } else {
        QRect available = screen() ? screen()->availableGeometry() : QRect(QPoint(), wanted);
        // The monitor's own free part, as for the hanging panel.
        for (auto const& area : screenAreas(m_sway)) {
            if (screen() && area.geometry == screen()->geometry())
                available = area.availableGeometry;
        }
        QSize size = wanted.height() > available.height() ? scrolling : wanted;
        frameRect = QRect(pos(), size.boundedTo(available.size()));
    }
    setFixedSize(frameRect.size());
    // The window's own rectangle: move() would place the frame, whose size
    // the toolkit remembers from the framed, ordinary style.
    if (m_style == Style::hanging) {
        setGeometry(frameRect);
        // The schedule section opening on a panel above a bottom bar moves
        // its top edge.
        if (isVisible())
            placeOnCompositor(frameRect.topLeft());
    }
}

} // namespace leafshade

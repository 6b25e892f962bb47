#include "UI/PanelWindow.h"

#include "UI/PanelPlacement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

namespace leafshade {

namespace {

// A click on the item within this time after the panel closed itself is
// the click that closed it.
constexpr qint64 dismissalGraceMilliseconds = 400;

std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas.push_back({screen->geometry(), screen->availableGeometry()});
    return areas;
}

} // namespace

PanelWindow::PanelWindow(PanelContext context)
    : QWidget(nullptr)
    , m_scrollArea(new QScrollArea(this))
    , m_panel(new PanelWidget(std::move(context))) {
    setWindowTitle(QStringLiteral("Leafshade"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);
    m_scrollArea->setWidget(m_panel);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel draws on the window's own background, not a viewport's.
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_panel->setAutoFillBackground(false);
    m_panel->installEventFilter(this);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        hide();
        // Hiding the active window deactivates it on the way, which reads as
        // a dismissal by a click elsewhere; it was not, so the next click on
        // the item, however quick, opens the panel again.
        m_dismissed.invalidate();
    });

    // A closed menu or chooser gives the focus back to the panel, so it goes
    // on closing when the user clicks elsewhere.
    connect(m_panel, &PanelWidget::popupClosed, this, [this] {
        if (m_style == Style::hanging && isVisible() && !isActiveWindow())
            activateWindow();
    });
    setStyle(Style::hanging);
}

PanelWindow::~PanelWindow() = default;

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

void PanelWindow::showHanging(std::optional<QRect> itemGeometry) {
    if (m_style != Style::hanging && isVisible())
        hide();
    setStyle(Style::hanging);
    m_itemGeometry = itemGeometry;
    m_pointer = QCursor::pos();
    fitToContent();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    show();
    raise();
    activateWindow();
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

bool PanelWindow::wasJustDismissed() const {
    return m_dismissed.isValid() && m_dismissed.elapsed() < dismissalGraceMilliseconds;
}

void PanelWindow::dismiss() {
    m_dismissed.start();
    hide();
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
    QSize content =
        m_panel->sizeHint().expandedTo(m_panel->minimumSizeHint()).expandedTo(m_panel->minimumSize());
    QSize wanted(content.width() + frame, content.height() + frame);
    QSize scrolling(wanted.width() + m_scrollArea->verticalScrollBar()->sizeHint().width(), wanted.height());

    QRect frameRect;
    if (m_style == Style::hanging) {
        auto screens = screenAreas();
        auto placement = placePanel(wanted, m_itemGeometry, m_pointer, screens);
        if (placement && placement->frame.height() < wanted.height())
            placement = placePanel(scrolling, m_itemGeometry, m_pointer, screens);
        if (!placement)
            return;
        frameRect = placement->frame;
    } else {
        QRect available = screen() ? screen()->availableGeometry() : QRect(QPoint(), wanted);
        QSize size = wanted.height() > available.height() ? scrolling : wanted;
        frameRect = QRect(pos(), size.boundedTo(available.size()));
    }
    setFixedSize(frameRect.size());
    // The window's own rectangle: move() would place the frame, whose size
    // the toolkit remembers from the framed, ordinary style.
    if (m_style == Style::hanging)
        setGeometry(frameRect);
}

} // namespace leafshade

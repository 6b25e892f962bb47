#include "UI/ExclusionsSection.h"

#include "State/AppState.h"
#include "Support/AppLog.h"
#include "UI/ApplicationChooser.h"
#include "UI/PanelWidget.h"
#include "UI/SwitchControl.h"

#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QVBoxLayout>

namespace leafshade {

namespace {

// Menu titles treat "&" as a mnemonic marker; an application's name is shown
// as it is.
QString menuText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The excluded applications as one row across the panel: the title at the
// leading edge, what the list holds dimmed at the trailing edge, the whole
// row opening the menu. Still a push button with a menu underneath, so
// screen readers and the keyboard treat it as one.
class MenuRowButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

    void setSummary(const QString& summary) {
        m_summary = summary;
        setAccessibleDescription(summary);
        update();
    }

    QSize sizeHint() const override {
        auto const metrics = fontMetrics();
        return {metrics.horizontalAdvance(text()) + 24, std::max(metrics.height(), 16) + 8};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
        if (isDown() || underMouse() || (menu() && menu()->isVisible())) {
            QColor shade = palette().color(QPalette::WindowText);
            shade.setAlpha(isDown() ? 40 : 18);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        auto const metrics = fontMetrics();
        QRect const area = rect().adjusted(2, 0, -20, 0);
        int const titleWidth = metrics.horizontalAdvance(text());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
        QRect const summaryArea = area.adjusted(titleWidth + 12, 0, 0, 0);
        painter.setPen(PanelStyle::color(PanelStyle::Tone::secondary, palette()));
        painter.drawText(summaryArea, Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(m_summary, Qt::ElideRight, summaryArea.width()));
        qreal const side = std::max<qreal>(10, metrics.height() * 0.8);
        painter.translate(QPointF(width() - 2 - side / 2, height() / 2.0));
        painter.rotate(90);
        PanelStyle::paintSymbol(painter, PanelStyle::Symbol::chevronRight,
                                QRectF(-side / 2, -side / 2, side, side),
                                PanelStyle::color(PanelStyle::Tone::secondary, palette()));
    }

private:
    QString m_summary;
};

// What the closed row says of the list.
QString summaryOf(const std::vector<ExcludedApplication>& applications) {
    if (applications.empty())
        return QObject::tr("None");
    if (applications.size() == 1)
        return QString::fromStdString(applications.front().displayName);
    if (applications.size() == 2)
        return QString::fromStdString(applications[0].displayName + ", " + applications[1].displayName);
    return QObject::tr("%1 applications").arg(applications.size());
}

} // namespace

ExclusionsSection::ExclusionsSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    m_button = new MenuRowButton(tr("Excluded Applications"), this);
    m_button->setAttribute(Qt::WA_Hover);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setAccessibleName(m_button->text());
    m_menu = new QMenu(m_button);
    m_button->setMenu(m_menu);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_menu, &QMenu::aboutToHide, this, &ExclusionsSection::notifyPopupClosedLater);
    column().addWidget(m_button);
    // The list stays editable (it is kept for sessions that can follow the
    // application in front), but it must not look as if it worked here.
    if (m_context.frontmostApplication == FrontmostApplicationSupport::notFollowed) {
        addNote(m_context.frontmostUnavailableNote
                    ? QString::fromStdString(*m_context.frontmostUnavailableNote)
                    : tr("This desktop does not tell which application is in front, so "
                         "excluded applications do not pause the overlay here."),
                QStringLiteral("exclusionsUnavailable"));
    }
    keep(m_state.excludedApplications().subscribe([this](const auto&) { rebuildMenu(); }));
}

void ExclusionsSection::rebuildMenu() {
    // The entry being chosen may be the one whose removal caused this
    // rebuild: retire the old entries once control is back in the event loop.
    for (auto* action : m_menu->actions()) {
        m_menu->removeAction(action);
        if (action->parent() == m_menu)
            action->deleteLater();
    }
    auto const& applications = m_state.excludedApplications().get();
    static_cast<MenuRowButton*>(m_button)->setSummary(summaryOf(applications));
    if (applications.empty()) {
        auto* none = m_menu->addAction(tr("No excluded applications"));
        none->setEnabled(false);
    } else {
        for (auto const& application : applications) {
            auto* entry =
                m_menu->addAction(tr("Remove ") + menuText(QString::fromStdString(application.displayName)));
            connect(entry, &QAction::triggered, this,
                    [this, id = application.desktopEntryId] { m_state.removeExcludedApplication(id); });
        }
        m_menu->addSeparator();
    }
    bool const isFull = applications.size() >= AppState::maximumExcludedApplications;
    auto* add =
        m_menu->addAction(isFull ? tr("Add Application (the list is full)") : tr("Add Application\u2026"));
    add->setEnabled(m_context.applications != nullptr && !isFull);
    connect(add, &QAction::triggered, this, &ExclusionsSection::addApplication, Qt::QueuedConnection);
}

void ExclusionsSection::addApplication() {
    if (!m_context.applications || m_isChooserOpen)
        return;
    m_isChooserOpen = true;
    auto const application = ApplicationChooser::choose(*m_context.applications, window());
    m_isChooserOpen = false;
    if (application) {
        if (auto refusal = m_state.addExcludedApplication(*application))
            AppLog::lifecycle().error("Did not exclude " + application->desktopEntryId + ": " +
                                      describe(*refusal));
    }
    notifyPopupClosedLater();
}

bool ExclusionsSection::hasOpenPopup() const {
    return m_isChooserOpen || m_menu->isVisible();
}

void ExclusionsSection::notifyPopupClosedLater() {
    // A menu entry may open the chooser right after the menu closes; the
    // panel reports once nothing is open any more.
    QTimer::singleShot(0, this, [this] { Q_EMIT popupClosed(); });
}

FullScreenSection::FullScreenSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    m_switch = new SwitchControl(tr("Pause for Full-Screen Windows"), this);
    m_switch->setObjectName(QStringLiteral("pauseForFullScreen"));
    m_switch->setAccessibleName(m_switch->text());
    m_switch->setAccessibleDescription(
        tr("Hides the texture on a display while a full-screen window there is in front"));
    connect(m_switch, &QCheckBox::toggled, this,
            [this](bool checked) { m_state.setPausesForFullScreen(checked); });
    column().addWidget(m_switch);
    if (m_context.fullScreenUnavailableNote)
        addNote(QString::fromStdString(*m_context.fullScreenUnavailableNote),
                QStringLiteral("fullScreenUnavailable"));
    keep(m_state.pausesForFullScreen().subscribe([this](bool pauses) {
        QSignalBlocker const blocker(m_switch);
        m_switch->setChecked(pauses);
    }));
}

} // namespace leafshade

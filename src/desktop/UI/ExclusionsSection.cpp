#include "UI/ExclusionsSection.h"

#include "State/AppState.h"
#include "Support/AppLog.h"
#include "UI/ApplicationChooser.h"
#include "UI/PanelWidget.h"
#include "UI/SwitchControl.h"

#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace leafshade {

namespace {

// Menu titles treat "&" as a mnemonic marker; an application's name is shown
// as it is.
QString menuText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

ExclusionsSection::ExclusionsSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    m_button = new QPushButton(tr("Excluded Applications"), this);
    m_button->setAccessibleName(m_button->text());
    m_menu = new QMenu(m_button);
    m_button->setMenu(m_menu);
    m_button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_menu, &QMenu::aboutToHide, this, &ExclusionsSection::notifyPopupClosedLater);
    column().addWidget(m_button, 0, Qt::AlignLeft);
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

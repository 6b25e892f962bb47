/*
 * Shows whether the overlay is on or why it is paused, beside the switch that turns it on and off.
 * The app state leads: the switch only asks it to toggle, and the subscriptions then bring
 * redraw() round to write the text and the switch's position from the state. Failed saves are not
 * announced here, so a timer started by each change looks for them afterwards. contentChanged goes
 * out where the lines below the switch may have changed the section's height.
 */
#include "UI/StatusSection.h"

#include "State/AppState.h"
#include "State/PauseReason.h"
#include "Support/AppLog.h"
#include "UI/PanelWidget.h"
#include "UI/SwitchControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace leafshade {

StatusSection::StatusSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    column().setSpacing(2);
    auto* row = new QHBoxLayout();
    row->setSpacing(PanelStyle::intensityItemSpacing);
    m_status = makeLabel({}, PanelStyle::TextStyle::headline);
    m_status->setWordWrap(true);
    row->addWidget(m_status, 1);
    m_switch = new SwitchControl({}, this);
    m_switch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_switch->setAccessibleName(tr("Paper texture"));
    m_switch->setAccessibleDescription(tr("Turns the paper texture on all displays on or off"));
    // Toggled, not clicked: a screen reader's toggle action changes the box
    // without a click. The section's own updates block the signal.
    connect(m_switch, &QCheckBox::toggled, this, [this] {
        m_state.toggleOverlay();
        AppLog::statusChanged(m_state.statusText());
    });
    row->addWidget(m_switch);
    column().addLayout(row);
    auto* toggleKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    // Goes through the switch instead of toggling the state directly, so the key takes the same
    // path as a click, log entry included.
    connect(toggleKey, &QShortcut::activated, m_switch, [this] { m_switch->animateClick(); });

    m_pauseReason = makeLabel({}, PanelStyle::TextStyle::caption);
    m_pauseReason->setWordWrap(true);
    column().addWidget(m_pauseReason);
    m_unsavedSettings = makeLabel({}, PanelStyle::TextStyle::caption);
    m_unsavedSettings->setWordWrap(true);
    column().addWidget(m_unsavedSettings);
    m_unsavedCheck = new QTimer(this);
    m_unsavedCheck->setSingleShot(true);
    // Each start() begins the interval again, so a run of changes costs one look: changes at 0,
    // 200 and 400 ms are checked at 900 ms.
    m_unsavedCheck->setInterval(500);
    connect(m_unsavedCheck, &QTimer::timeout, this, [this] { showUnsavedSettings(); });
    // Both captions must exist by now, as their pointers are dereferenced.
    applyTones();

    // What the status line says is derived from these.
    keep(m_state.userEnabled().subscribe([this](bool) { redraw(); }));
    keep(m_state.isExcludedAppActive().subscribe([this](bool) { redraw(); }));
    keep(m_state.isScheduleActive().subscribe([this](bool) { redraw(); }));
    keep(m_state.fullScreenHold().subscribe([this](const auto&) { redraw(); }));
    // Any change may be one the store fails to write: look again after it.
    keep(m_state.onChange([this] { m_unsavedCheck->start(); }));
    showUnsavedSettings();
}

void StatusSection::refresh() {
    redraw();
    showUnsavedSettings();
}

void StatusSection::redraw() {
    // What the overlay does, and when paused why, in one line; what to do
    // about it under it.
    auto const pause = pauseReasonOf(m_state, m_context.pauseReason ? m_context.pauseReason() : std::nullopt);
    auto const status = QString::fromStdString(statusLine(*m_state.userEnabled(), pause));
    m_status->setText(status);
    {
        // Without the blocker, showing a state changed elsewhere would emit toggled, whose handler
        // would call toggleOverlay() and undo that very change.
        QSignalBlocker const blocker(m_switch);
        m_switch->setChecked(*m_state.userEnabled());
    }
    // isHidden() is the label's own flag. isVisible() would also be false whenever the panel is
    // closed, and the comparison below would then see a change where there is none.
    bool const wasShown = !m_pauseReason->isHidden();
    m_pauseReason->setVisible(pause.has_value());
    if (pause) {
        m_pauseReason->setText(QString::fromStdString(pause->remedy()));
        m_pauseReason->setAccessibleName(m_pauseReason->text());
    }
    m_status->setAccessibleName(QStringLiteral("Overlay status: ") + status +
                                (pause ? QStringLiteral(" ") + m_pauseReason->text() : QString()));
    // While paused the signal goes out on every redraw, since another remedy may wrap to a
    // different number of lines. With no pause before or after, the height stays and nothing is
    // sent.
    if (wasShown != pause.has_value() || pause)
        Q_EMIT contentChanged();
}

// Asks the state afresh on each call, so the line also disappears by itself once the state no
// longer gives a reason.
void StatusSection::showUnsavedSettings() {
    auto const reason = m_state.unsavedSettingsReason();
    bool const wasShown = !m_unsavedSettings->isHidden();
    m_unsavedSettings->setVisible(reason.has_value());
    if (reason) {
        m_unsavedSettings->setText(tr("Settings are not saved (%1); changes last until Leafshade quits.")
                                       .arg(QString::fromStdString(*reason)));
        m_unsavedSettings->setAccessibleName(m_unsavedSettings->text());
    }
    if (wasShown != reason.has_value())
        Q_EMIT contentChanged();
}

void StatusSection::applyTones() {
    PanelStyle::applyTone(*m_pauseReason, PanelStyle::Tone::secondary, palette());
    PanelStyle::applyTone(*m_unsavedSettings, PanelStyle::Tone::error, palette());
}

} // namespace leafshade

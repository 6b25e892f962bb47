#include "UI/StartAtLoginSection.h"

#include "Support/AppLog.h"
#include "UI/PanelWidget.h"
#include "UI/SwitchControl.h"

#include <QLabel>
#include <QVBoxLayout>

namespace leafshade {

StartAtLoginSection::StartAtLoginSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    column().setSpacing(2);
    m_switch = new SwitchControl(tr("Start at Login"), this);
    m_switch->setAccessibleName(m_switch->text());
    m_switch->setAccessibleDescription(tr("Starts Leafshade when you log in"));
    // Toggled, not clicked: a screen reader's toggle action changes the box
    // without a click. The section's own updates block the signal.
    connect(m_switch, &QCheckBox::toggled, this, &StartAtLoginSection::setEnabled);
    column().addWidget(m_switch);

    m_error = makeLabel({}, PanelStyle::TextStyle::caption);
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    column().addWidget(m_error);
    applyTones();
    refresh();
}

void StartAtLoginSection::setEnabled(bool enabled) {
    auto const changed = m_context.startAtLogin->setEnabled(enabled);
    // The switch shows what the file says now, whether or not the change
    // went through.
    {
        QSignalBlocker const blocker(m_switch);
        m_switch->setChecked(m_context.startAtLogin->isEnabled());
    }
    m_error->setVisible(changed.isError());
    if (changed.isError()) {
        auto const problem = changed.error().message();
        m_error->setText(QString::fromStdString(problem));
        m_error->setAccessibleName(QStringLiteral("Start at login error: ") + m_error->text());
        AppLog::lifecycle().error("Start at login not changed: " + problem);
    }
    Q_EMIT contentChanged();
}

void StartAtLoginSection::refresh() {
    {
        QSignalBlocker const blocker(m_switch);
        m_switch->setChecked(m_context.startAtLogin->isEnabled());
    }
    // An old failure says nothing about the file as it is now.
    if (!m_error->isHidden()) {
        m_error->setVisible(false);
        Q_EMIT contentChanged();
    }
}

void StartAtLoginSection::applyTones() {
    PanelStyle::applyTone(*m_error, PanelStyle::Tone::error, palette());
}

} // namespace leafshade

#include "UI/MonitorsSection.h"

#include "UI/PanelStyle.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace leafshade {

MonitorsSection::MonitorsSection(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state) {
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(PanelStyle::elementSpacing / 2);
    m_heading = new QLabel(QStringLiteral("Monitors"), this);
    m_heading->setFont(PanelStyle::font(PanelStyle::TextStyle::body, font()));
    m_rows->addWidget(m_heading);
    m_displayChanges = m_state.connectedDisplays().subscribe(
        [this](const std::vector<DisplayState>& displays) { redraw(displays); });
}

void MonitorsSection::redraw(const std::vector<DisplayState>& displays) {
    std::vector<DisplayIdentity> identities;
    for (auto const& display : displays)
        identities.push_back(display.identity);
    // New rows only when the monitors themselves changed; a switch flipped
    // keeps the focus where it is.
    bool const isNewList = identities != m_shown;
    bool const wasShown = !isHidden();
    if (isNewList) {
        for (auto* row : m_switches) {
            m_rows->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        m_switches.clear();
        for (auto const& identity : identities) {
            auto const title = QString::fromStdString(displayTitle(identity));
            auto* row = new QCheckBox(title, this);
            row->setAccessibleName(QStringLiteral("Overlay on ") + title);
            row->setAccessibleDescription(QStringLiteral("Shows the texture on this monitor"));
            connect(row, &QCheckBox::toggled, this,
                    [this, identity](bool checked) { m_state.setDisplayEnabled(identity, checked); });
            m_rows->addWidget(row);
            // Shown now, not in a later turn, so the height is right at once.
            row->setVisible(true);
            m_switches.push_back(row);
        }
        m_shown = std::move(identities);
    }
    for (size_t i = 0; i < displays.size(); ++i) {
        QSignalBlocker const blocker(m_switches[i]);
        m_switches[i]->setChecked(displays[i].isEnabled);
    }
    // One monitor leaves nothing to choose: the main switch is its switch.
    setVisible(displays.size() >= 2);
    if (isNewList || wasShown != !isHidden())
        Q_EMIT rowsChanged();
}

} // namespace leafshade

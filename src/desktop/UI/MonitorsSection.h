#pragma once

#include "State/AppState.h"
#include "Support/Subscription.h"

#include <QWidget>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace leafshade {

// The panel's list of connected monitors, by the names the desktop shows
// (connector and model), each with a switch for the overlay on it. It
// follows the monitors as they come and go.
class MonitorsSection : public QWidget {
    Q_OBJECT
public:
    explicit MonitorsSection(AppState& state, QWidget* parent = nullptr);

Q_SIGNALS:
    // Monitors came or went: the section's height changed.
    void rowsChanged();

private:
    void redraw(const std::vector<DisplayState>& displays);

    AppState& m_state;
    QVBoxLayout* m_rows{};
    QLabel* m_heading{};
    std::vector<DisplayIdentity> m_shown;
    std::vector<QCheckBox*> m_switches;
    Subscription m_displayChanges;
};

} // namespace leafshade

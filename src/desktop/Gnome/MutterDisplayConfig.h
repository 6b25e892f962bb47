#pragma once

#include "Gnome/MutterMonitors.h"

#include <QObject>

namespace leafshade {

// Mutter's monitors as its display configuration on the session bus tells
// them, read again whenever it says they changed. Nothing while Mutter is
// not there (another desktop, no session bus).
class MutterDisplayConfig final : public QObject, public MutterMonitorSource {
    Q_OBJECT
public:
    MutterDisplayConfig();
    ~MutterDisplayConfig() override;

    std::vector<MutterMonitor> monitors() const override { return m_monitors; }
    Subscription onMonitorsChange(std::function<void()> handler) override {
        return m_changed.connect(std::move(handler));
    }

private Q_SLOTS:
    void monitorsChanged();

private:
    void read();

    std::vector<MutterMonitor> m_monitors;
    Signal<> m_changed;
};

} // namespace leafshade

#pragma once

#include "Platform/ApplicationCatalog.h"
#include "Support/Subscription.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace leafshade {

class AppState;

// What the panel needs from the program around it.
struct PanelContext {
    AppState& state;
    std::function<std::optional<std::string>()> pauseReason;
    const ApplicationCatalog* applications;
    std::function<void()> quit;
};

// A stand-in for the full panel: the status and the on/off switch.
class PanelWidget final : public QWidget {
    Q_OBJECT
public:
    explicit PanelWidget(PanelContext context, QWidget* parent = nullptr);
    ~PanelWidget() override;

    bool hasOpenPopup() const { return false; }
    void redraw();

Q_SIGNALS:
    void popupClosed();

private:
    PanelContext m_context;
    QLabel* m_status{};
    QPushButton* m_toggle{};
    Subscription m_stateChanges;
};

} // namespace leafshade

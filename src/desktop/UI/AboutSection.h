#pragma once

#include "UI/PanelSection.h"

class QLabel;

namespace leafshade {

// The version, what Leafshade does with the user's data, and Quit.
class AboutSection final : public PanelSection {
    Q_OBJECT
public:
    AboutSection(const PanelContext& context, QWidget* parent);

private:
    void applyTones() override;

    QLabel* m_version{};
    QLabel* m_privacyNote{};
    QLabel* m_captureNote{};
};

} // namespace leafshade

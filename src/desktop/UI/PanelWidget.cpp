#include "UI/PanelWidget.h"

#include "State/AppState.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace leafshade {

PanelWidget::PanelWidget(PanelContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context)) {
    setFixedWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    m_status = new QLabel(this);
    layout->addWidget(m_status);
    m_toggle = new QPushButton(this);
    connect(m_toggle, &QPushButton::clicked, this, [this] { m_context.state.toggleOverlay(); });
    layout->addWidget(m_toggle);
    auto* quit = new QPushButton(QStringLiteral("Quit Leafshade"), this);
    connect(quit, &QPushButton::clicked, this, [this] { m_context.quit(); });
    layout->addWidget(quit);
    m_stateChanges = m_context.state.onChange([this] { redraw(); });
    redraw();
}

PanelWidget::~PanelWidget() = default;

void PanelWidget::redraw() {
    m_status->setText(QString::fromStdString(m_context.state.statusText()));
    m_toggle->setText(*m_context.state.userEnabled() ? QStringLiteral("Turn Overlay Off")
                                                     : QStringLiteral("Turn Overlay On"));
}

} // namespace leafshade

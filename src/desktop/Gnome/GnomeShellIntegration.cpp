/*
 * Builds the workspace and shortcut services on one shared link to the extension, and hands on the
 * link's indicator clicks and position as the status item's Geometry.
 */
#include "Gnome/GnomeShellIntegration.h"

namespace leafshade {

// Members are built in the order of their declaration, so m_link has to be declared before the two
// services that take it.
GnomeShellIntegration::GnomeShellIntegration()
    : m_workspace(m_link)
    , m_hotKeys(m_link) {}

GnomeShellIntegration::~GnomeShellIntegration() = default;

Subscription GnomeShellIntegration::onActivated(std::function<void(const Geometry&)> handler) {
    return m_link.onIndicatorActivated([handler = std::move(handler)](const GnomeShellLink::Rect& rect) {
        handler(Geometry{rect.x, rect.y, rect.width, rect.height});
    });
}

std::optional<ShellStatusItem::Geometry> GnomeShellIntegration::geometry() const {
    auto rect = m_link.indicatorGeometry();
    if (!rect)
        return std::nullopt;
    return Geometry{rect->x, rect->y, rect->width, rect->height};
}

std::optional<PauseReason> GnomeShellIntegration::overlayHiddenReason() const {
    // The shell's own layers lie over the overview too.
    if (m_link.isOverviewActive() && !m_link.drawsOverlay())
        return PauseReason{.cause = PauseReason::Cause::shellOverview};
    return std::nullopt;
}

} // namespace leafshade

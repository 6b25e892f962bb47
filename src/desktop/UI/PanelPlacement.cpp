#include "UI/PanelPlacement.h"

#include <algorithm>
#include <limits>

namespace leafshade {

namespace {

// How far a point lies outside a rectangle (0 inside), squared.
long long distanceSquared(QRect const& rect, QPoint point) {
    long long dx = 0, dy = 0;
    if (point.x() < rect.left())
        dx = rect.left() - point.x();
    else if (point.x() > rect.right())
        dx = point.x() - rect.right();
    if (point.y() < rect.top())
        dy = rect.top() - point.y();
    else if (point.y() > rect.bottom())
        dy = point.y() - rect.bottom();
    return dx * dx + dy * dy;
}

// The screen containing the point, else the one closest to it (an item on
// a panel that hangs just past a screen's border still belongs to it).
ScreenArea const* screenAt(std::span<const ScreenArea> screens, QPoint point) {
    ScreenArea const* nearest = nullptr;
    long long nearestDistance = std::numeric_limits<long long>::max();
    for (auto const& screen : screens) {
        long long distance = distanceSquared(screen.geometry, point);
        if (distance < nearestDistance) {
            nearest = &screen;
            nearestDistance = distance;
        }
    }
    return nearest;
}

ScreenEdge nearestEdge(QRect const& screen, QPoint point) {
    struct Candidate {
        ScreenEdge edge;
        int distance;
    };
    Candidate const candidates[] = {
        {ScreenEdge::top, point.y() - screen.top()},
        {ScreenEdge::bottom, screen.bottom() - point.y()},
        {ScreenEdge::left, point.x() - screen.left()},
        {ScreenEdge::right, screen.right() - point.x()},
    };
    // On a tie the earlier edge wins: trays sit at the top or bottom far
    // more often than at the sides.
    return std::ranges::min(candidates, {}, &Candidate::distance).edge;
}

// `start` moved so [start, start + length) lies within [low, high); a span
// longer than the range starts at `low`.
int clampSpan(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

} // namespace

std::optional<PanelPlacement> placePanel(QSize panelSize, std::optional<QRect> itemGeometry, QPoint pointer,
                                         std::span<const ScreenArea> screens) {
    QRect anchor = itemGeometry && itemGeometry->isValid() ? *itemGeometry : QRect(pointer, QSize(1, 1));
    QPoint centre = anchor.center();
    ScreenArea const* screen = screenAt(screens, centre);
    if (!screen)
        return std::nullopt;
    // A screen whose available area is empty (a broken strut) is used whole.
    QRect area = screen->availableGeometry.isValid() ? screen->availableGeometry : screen->geometry;
    QSize size(std::min(panelSize.width(), area.width()), std::min(panelSize.height(), area.height()));

    ScreenEdge edge = nearestEdge(screen->geometry, centre);
    // Along the edge: centred on the anchor. Across it: just inside the
    // available area, and clear of the item itself when the tray reserves no
    // space, so the panel never covers what was clicked.
    int x = centre.x() - size.width() / 2;
    int y = centre.y() - size.height() / 2;
    switch (edge) {
    case ScreenEdge::top:
        y = std::max(area.top(), anchor.bottom() + 1);
        break;
    case ScreenEdge::bottom:
        y = std::min(area.bottom() + 1, anchor.top()) - size.height();
        break;
    case ScreenEdge::left:
        x = std::max(area.left(), anchor.right() + 1);
        break;
    case ScreenEdge::right:
        x = std::min(area.right() + 1, anchor.left()) - size.width();
        break;
    }
    x = clampSpan(x, size.width(), area.left(), area.right() + 1);
    y = clampSpan(y, size.height(), area.top(), area.bottom() + 1);
    return PanelPlacement{.frame = QRect(QPoint(x, y), size), .edge = edge};
}

} // namespace leafshade

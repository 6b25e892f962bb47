#include "UI/PanelPlacement.h"

#include <algorithm>
#include <cmath>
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

std::optional<PanelPlacement> centrePanel(QSize panelSize, std::span<const ScreenArea> screens,
                                          size_t primary) {
    if (screens.empty())
        return std::nullopt;
    auto const& screen = screens[primary < screens.size() ? primary : 0];
    QRect area = screen.availableGeometry.isValid() ? screen.availableGeometry : screen.geometry;
    QSize size(std::min(panelSize.width(), area.width()), std::min(panelSize.height(), area.height()));
    QPoint topLeft(area.left() + (area.width() - size.width()) / 2,
                   area.top() + (area.height() - size.height()) / 2);
    return PanelPlacement{.frame = QRect(topLeft, size), .edge = ScreenEdge::top};
}

namespace {

std::optional<QPoint> trayEndOfBarOn(ScreenArea const& screen) {
    QRect const whole = screen.geometry;
    QRect const free = screen.availableGeometry;
    if (!free.isValid() || !whole.contains(free) || free == whole)
        return std::nullopt;
    struct Strip {
        int thickness;
        QPoint end;
    };
    // A pixel inside the strip, a few in from the far end.
    constexpr int inset = 4;
    Strip const strips[] = {
        {free.top() - whole.top(), QPoint(whole.right() - inset, (whole.top() + free.top()) / 2)},
        {whole.bottom() - free.bottom(),
         QPoint(whole.right() - inset, (free.bottom() + 1 + whole.bottom()) / 2)},
        {free.left() - whole.left(), QPoint((whole.left() + free.left()) / 2, whole.bottom() - inset)},
        {whole.right() - free.right(),
         QPoint((free.right() + 1 + whole.right()) / 2, whole.bottom() - inset)},
    };
    auto const& deepest = std::ranges::max(strips, {}, &Strip::thickness);
    if (deepest.thickness <= 0)
        return std::nullopt;
    return deepest.end;
}

} // namespace

std::optional<QPoint> trayEndOfBar(std::span<const ScreenArea> screens, size_t primary) {
    if (screens.empty())
        return std::nullopt;
    if (auto end = trayEndOfBarOn(screens[primary < screens.size() ? primary : 0]))
        return end;
    for (auto const& screen : screens) {
        if (auto end = trayEndOfBarOn(screen))
            return end;
    }
    return std::nullopt;
}

QRect monitorWorkArea(QRect monitor, QSize screen, std::span<const EdgeReservation> reservations) {
    QRect area = monitor;
    auto claim = [&](QRect claimed, ScreenEdge edge) {
        QRect overlap = claimed.intersected(monitor);
        if (overlap.isEmpty())
            return;
        switch (edge) {
        case ScreenEdge::top:
            if (overlap.height() < monitor.height())
                area.setTop(std::max(area.top(), overlap.bottom() + 1));
            break;
        case ScreenEdge::bottom:
            if (overlap.height() < monitor.height())
                area.setBottom(std::min(area.bottom(), overlap.top() - 1));
            break;
        case ScreenEdge::left:
            if (overlap.width() < monitor.width())
                area.setLeft(std::max(area.left(), overlap.right() + 1));
            break;
        case ScreenEdge::right:
            if (overlap.width() < monitor.width())
                area.setRight(std::min(area.right(), overlap.left() - 1));
            break;
        }
    };
    for (auto const& r : reservations) {
        if (r.top > 0)
            claim(QRect(QPoint(r.topStartX, 0), QPoint(r.topEndX, r.top - 1)), ScreenEdge::top);
        if (r.bottom > 0)
            claim(QRect(QPoint(r.bottomStartX, screen.height() - r.bottom),
                        QPoint(r.bottomEndX, screen.height() - 1)),
                  ScreenEdge::bottom);
        if (r.left > 0)
            claim(QRect(QPoint(0, r.leftStartY), QPoint(r.left - 1, r.leftEndY)), ScreenEdge::left);
        if (r.right > 0)
            claim(QRect(QPoint(screen.width() - r.right, r.rightStartY),
                        QPoint(screen.width() - 1, r.rightEndY)),
                  ScreenEdge::right);
    }
    // Claims from opposite edges that meet leave nothing: keep the monitor.
    return area.isValid() ? area : monitor;
}

QRect logicalRect(QRect device, QRect logicalMonitor, double devicePixelRatio) {
    if (devicePixelRatio <= 0)
        devicePixelRatio = 1;
    // The monitor's origin is the same in both; only distances from it scale.
    QPoint origin = logicalMonitor.topLeft();
    auto scaled = [&](int distance) { return static_cast<int>(std::lround(distance / devicePixelRatio)); };
    QPoint topLeft(origin.x() + scaled(device.left() - origin.x()),
                   origin.y() + scaled(device.top() - origin.y()));
    QPoint end(origin.x() + scaled(device.right() + 1 - origin.x()),
               origin.y() + scaled(device.bottom() + 1 - origin.y()));
    return QRect(topLeft, end - QPoint(1, 1)).intersected(logicalMonitor);
}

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

    // The anchor in a strip a dock reserves (a click anywhere on the bar)
    // names that bar's edge; an anchor in the free area (a tray that
    // reserves nothing) or off the screen (a stale position) goes by the
    // nearest edge.
    ScreenEdge edge = nearestEdge(screen->geometry, centre);
    bool const isOnBar = screen->geometry.contains(centre) && !area.contains(centre);
    if (isOnBar) {
        if (centre.y() < area.top())
            edge = ScreenEdge::top;
        else if (centre.y() > area.bottom())
            edge = ScreenEdge::bottom;
        else if (centre.x() < area.left())
            edge = ScreenEdge::left;
        else
            edge = ScreenEdge::right;
    }

    // An anchor in the free area (a point a Wayland host gives, where the
    // toolkit knows of no reservations) leaves the panel only the room
    // between it and the far side: what lies beyond it, towards the edge, is
    // the bar the item sits on. A point far from the edge says nothing about
    // a bar and keeps the whole area.
    if (!isOnBar && screen->geometry.contains(centre)) {
        int room = 0;
        switch (edge) {
        case ScreenEdge::top:
            room = area.bottom() - anchor.bottom();
            break;
        case ScreenEdge::bottom:
            room = anchor.top() - area.top();
            break;
        case ScreenEdge::left:
            room = area.right() - anchor.right();
            break;
        case ScreenEdge::right:
            room = anchor.left() - area.left();
            break;
        }
        bool const isVertical = edge == ScreenEdge::top || edge == ScreenEdge::bottom;
        int const across = isVertical ? area.height() : area.width();
        if (room > 0 && room >= across * 3 / 4) {
            if (isVertical)
                size.setHeight(std::min(size.height(), room));
            else
                size.setWidth(std::min(size.width(), room));
        }
    }

    // Along the edge: centred on the anchor. Across it: against the bar the
    // item sits on (the item ends where its bar does, whatever size the
    // toolkit reports for an embedded icon on a scaled monitor), or, when
    // the tray reserves no space, just clear of the item, so the panel never
    // covers what was clicked.
    int x = centre.x() - size.width() / 2;
    int y = centre.y() - size.height() / 2;
    switch (edge) {
    case ScreenEdge::top:
        y = isOnBar ? area.top() : std::max(area.top(), anchor.bottom() + 1);
        break;
    case ScreenEdge::bottom:
        y = (isOnBar ? area.bottom() + 1 : std::min(area.bottom() + 1, anchor.top())) - size.height();
        break;
    case ScreenEdge::left:
        x = isOnBar ? area.left() : std::max(area.left(), anchor.right() + 1);
        break;
    case ScreenEdge::right:
        x = (isOnBar ? area.right() + 1 : std::min(area.right() + 1, anchor.left())) - size.width();
        break;
    }
    x = clampSpan(x, size.width(), area.left(), area.right() + 1);
    y = clampSpan(y, size.height(), area.top(), area.bottom() + 1);
    return PanelPlacement{.frame = QRect(QPoint(x, y), size), .edge = edge};
}

} // namespace leafshade

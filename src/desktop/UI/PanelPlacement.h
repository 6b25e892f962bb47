#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <span>

namespace leafshade {

// One screen as the toolkit reports it, in logical (device-independent)
// coordinates: its whole rectangle and the part left free by docks and
// panels that reserve space.
struct ScreenArea {
    QRect geometry;
    QRect availableGeometry;
};

enum class ScreenEdge {
    top,
    bottom,
    left,
    right,
};

struct PanelPlacement {
    // Where the panel window goes. Its size is the panel's, cut down to the
    // screen's available area when the panel is larger.
    QRect frame;
    ScreenEdge edge;
};

// Where a panel hanging from the status-area item goes.
//
// The anchor is the item's rectangle when the host reports one, else the
// pointer (the user just clicked the item). The panel goes on the screen
// under the anchor, against the screen edge nearest to the anchor (the edge
// the tray sits on), just inside the available area there and centred on
// the anchor along that edge; it is then pushed back inside the available
// area so it is never cut off by the screen's border or a neighbouring
// screen. None when there are no screens at all.
// Where the panel goes when nothing tells where the item is (a
// StatusNotifierItem host that never clicked it, or no item at all): the
// middle of the primary screen's available area. None without screens.
std::optional<PanelPlacement> centrePanel(QSize panelSize, std::span<const ScreenArea> screens,
                                          size_t primary = 0);

// Where a tray most likely is when nothing says where the item is: the far
// end (the right, or the bottom of a bar at the side) of the bar that
// reserves the most of the primary screen's edge, in the middle of its
// thickness, which is where desktops put their trays by default; without
// one there, that of the first screen with a bar. None when no bar reserves
// any of any screen.
std::optional<QPoint> trayEndOfBar(std::span<const ScreenArea> screens, size_t primary = 0);

// One dock's claim on the edges of the whole X screen, as
// _NET_WM_STRUT_PARTIAL states it in device pixels: how deep it reaches in
// from each edge, and along which stretch of that edge (inclusive ends).
// A plain _NET_WM_STRUT claims the whole length of each edge.
struct EdgeReservation {
    int left{}, right{}, top{}, bottom{};
    int leftStartY{}, leftEndY{}, rightStartY{}, rightEndY{};
    int topStartX{}, topEndX{}, bottomStartX{}, bottomEndX{};
};

// The part of one monitor (device pixels, in the X screen's coordinates)
// that no dock reserves. The desktop's own _NET_WORKAREA cannot say this:
// it is one rectangle for all monitors together, so a bar on one monitor
// either counts on none or on all. A reservation that swallows a monitor
// whole belongs to a neighbour stacked beside it and is not counted.
QRect monitorWorkArea(QRect monitor, QSize screen, std::span<const EdgeReservation> reservations);

// A rectangle of device pixels on one monitor in the toolkit's logical
// coordinates, where a monitor keeps its origin and its size is divided by
// its device pixel ratio.
QRect logicalRect(QRect device, QRect logicalMonitor, double devicePixelRatio);

std::optional<PanelPlacement> placePanel(QSize panelSize, std::optional<QRect> itemGeometry, QPoint pointer,
                                         std::span<const ScreenArea> screens);

} // namespace leafshade

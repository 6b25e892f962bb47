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
std::optional<PanelPlacement> placePanel(QSize panelSize, std::optional<QRect> itemGeometry, QPoint pointer,
                                         std::span<const ScreenArea> screens);

} // namespace leafshade

#pragma once

#include "UI/PanelPlacement.h"

#include <QSize>
#include <optional>
#include <vector>

namespace leafshade {

// What the docks of an X desktop (its panels and bars) reserve along the
// screen's edges, read from the _NET_WM_STRUT_PARTIAL (or _NET_WM_STRUT) of
// every managed window, with the size of the whole X screen they refer to.
struct DockReservations {
    QSize screen;
    std::vector<EdgeReservation> reservations;
};

// None when the toolkit does not run on X11, or the window manager keeps no
// client list: the toolkit's own available areas serve then.
std::optional<DockReservations> readDockReservations();

} // namespace leafshade

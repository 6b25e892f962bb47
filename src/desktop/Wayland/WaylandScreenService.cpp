#include "Wayland/WaylandScreenService.h"

#include <cmath>
#include <utility>
#include <wayland-client-protocol.h>

namespace leafshade {

namespace {

// Until a surface on the output hears the scale the compositor prefers, the
// ratio of its pixels to its logical size is the best guess (the two agree
// on the compositors that offer both), rounded to the protocol's 120ths.
// The guess saves drawing everything twice on the usual start.
double fractionalScale(const WaylandOutput& output, double pixelWidth) {
    if (output.preferredScale120 > 0)
        return output.preferredScale120 / 120.0;
    if (output.hasLogicalGeometry && output.logicalWidth > 0) {
        double scale120 = std::round(pixelWidth * 120.0 / output.logicalWidth);
        if (scale120 >= 120.0)
            return scale120 / 120.0;
    }
    return output.scale;
}

} // namespace

std::optional<Screen> WaylandScreenService::screenOf(const WaylandOutput& output, OutputScaling scaling) {
    if (output.modeWidth <= 0 || output.modeHeight <= 0)
        return std::nullopt;
    double pixelWidth = output.modeWidth;
    double pixelHeight = output.modeHeight;
    // A rotated output shows its mode on its side.
    if (output.transform & WL_OUTPUT_TRANSFORM_90)
        std::swap(pixelWidth, pixelHeight);
    double scale = scaling == OutputScaling::Fractional ? fractionalScale(output, pixelWidth) : output.scale;
    Screen screen;
    screen.name = output.name;
    screen.make = output.make;
    screen.model = output.model;
    screen.scale = scale;
    if (output.hasLogicalGeometry && output.logicalWidth > 0 && output.logicalHeight > 0) {
        screen.frame = {static_cast<double>(output.logicalX), static_cast<double>(output.logicalY),
                        static_cast<double>(output.logicalWidth), static_cast<double>(output.logicalHeight)};
    } else {
        screen.frame = {0, 0, pixelWidth / scale, pixelHeight / scale};
    }
    // Wayland has no global pixel space; this is where the output would sit
    // if the layout were drawn at its scale.
    screen.pixelFrame = {screen.frame.x * scale, screen.frame.y * scale, pixelWidth, pixelHeight};
    return screen;
}

// Compositors repeat themselves: KWin, for one, tells a new surface to draw
// at scale 1 before it is on its output, then at the output's scale. Only
// a burst of output events that leaves the screens changed is a change.
WaylandScreenService::WaylandScreenService(WaylandConnection& connection)
    : m_connection(connection)
    , m_announced(snapshot())
    , m_outputsWatch(connection.onOutputsChange([this] {
        auto now = snapshot();
        if (now == m_announced)
            return;
        m_announced = std::move(now);
        m_changed.emit();
    })) {}

WaylandScreenService::Snapshot WaylandScreenService::snapshot() const {
    auto scaling = m_connection.offersFractionalScale() ? OutputScaling::Fractional : OutputScaling::Integer;
    Snapshot result;
    for (auto const* output : m_connection.outputs()) {
        if (auto screen = screenOf(*output, scaling))
            result.emplace_back(output->globalName, std::move(*screen));
    }
    return result;
}

std::vector<Screen> WaylandScreenService::screens() const {
    std::vector<Screen> result;
    for (auto& [output, screen] : snapshot())
        result.push_back(std::move(screen));
    return result;
}

} // namespace leafshade

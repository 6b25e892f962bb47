#include "Wayland/WaylandScreenService.h"

#include <utility>
#include <wayland-client-protocol.h>

namespace leafshade {

std::optional<Screen> WaylandScreenService::screenOf(const WaylandOutput& output) {
    if (output.modeWidth <= 0 || output.modeHeight <= 0)
        return std::nullopt;
    double pixelWidth = output.modeWidth;
    double pixelHeight = output.modeHeight;
    // A rotated output shows its mode on its side.
    if (output.transform & WL_OUTPUT_TRANSFORM_90)
        std::swap(pixelWidth, pixelHeight);
    double scale = output.scale;
    Screen screen;
    screen.name = output.name;
    screen.backingScaleFactor = scale;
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

std::vector<Screen> WaylandScreenService::screens() const {
    std::vector<Screen> result;
    for (auto const* output : m_connection.outputs()) {
        if (auto screen = screenOf(*output))
            result.push_back(std::move(*screen));
    }
    return result;
}

} // namespace leafshade

#pragma once

#include "Platform/OverlayPlatform.h"
#include "Wayland/WaylandConnection.h"

namespace leafshade {

// The compositor's outputs, at their integer wl_output scale. Their names
// and logical layout come from xdg-output where the compositor offers it.
class WaylandScreenService final : public ScreenService {
public:
    explicit WaylandScreenService(WaylandConnection& connection)
        : m_connection(connection) {}

    std::vector<Screen> screens() const override;
    Subscription onScreenParametersChange(std::function<void()> handler) override {
        return m_connection.onOutputsChange(std::move(handler));
    }

    // The screen an output describes; none before its first mode is known.
    static std::optional<Screen> screenOf(const WaylandOutput& output);

private:
    WaylandConnection& m_connection;
};

} // namespace leafshade

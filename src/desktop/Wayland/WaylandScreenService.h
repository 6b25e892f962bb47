#pragma once

#include "Platform/OverlayPlatform.h"
#include "Wayland/WaylandConnection.h"

#include <utility>
#include <vector>

namespace leafshade {

// The compositor's outputs. Their names and logical layout come from
// xdg-output where the compositor offers it. Their scale is the integer
// wl_output scale, unless the compositor takes surfaces drawn at fractional
// scales: then it is the scale it prefers for the output's surfaces.
enum class OutputScaling {
    Integer,
    Fractional,
};

class WaylandScreenService final : public ScreenService {
public:
    explicit WaylandScreenService(WaylandConnection& connection);

    std::vector<Screen> screens() const override;
    // Fires when the screens are no longer what they were when it last
    // fired: each change rebuilds the overlay.
    Subscription onScreenParametersChange(std::function<void()> handler) override {
        return m_changed.connect(std::move(handler));
    }

    // The screen an output describes; none before its first mode is known.
    static std::optional<Screen> screenOf(const WaylandOutput& output, OutputScaling);

private:
    // The screens with the output each is on: an output unplugged and
    // plugged back in is the same screen on a new output.
    using Snapshot = std::vector<std::pair<uint32_t, Screen>>;
    Snapshot snapshot() const;

    WaylandConnection& m_connection;
    Snapshot m_announced;
    Signal<> m_changed;
    Subscription m_outputsWatch;
};

} // namespace leafshade

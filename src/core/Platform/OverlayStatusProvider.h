#pragma once

#include "State/PauseReason.h"

#include <cstdint>
#include <optional>

namespace leafshade {

// What the overlay layer knows that the state does not: how many overlay
// windows are up, and why the overlay is held back when it should show but
// cannot (for example, no compositor to make it translucent).
struct OverlayStatus {
    int64_t windowCount = 0;
    std::optional<PauseReason> heldBackReason;

    bool operator==(const OverlayStatus&) const = default;
};

class OverlayStatusProvider {
public:
    virtual ~OverlayStatusProvider() = default;
    virtual OverlayStatus overlayStatus() const = 0;
};

} // namespace leafshade

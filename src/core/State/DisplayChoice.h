#pragma once

#include "Platform/PreferencesStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// A monitor as the desktop names it: the connector it hangs from and what
// the monitor says of itself (its EDID on X11, wl_output's make and model on
// Wayland). Empty where the desktop gives nothing.
struct DisplayIdentity {
    // "DP-1", "HDMI-A-1", "eDP-1".
    std::string connector;
    std::string make{};
    std::string model{};
    std::string serial{};

    bool operator==(const DisplayIdentity&) const = default;
};

// The name people know a monitor by: the connector, then the model the
// monitor reports ("DP-1 (Dell U2720Q)"); the connector alone without one.
std::string displayTitle(const DisplayIdentity& display);

// Whether a stored monitor is this connected one. A monitor that reports a
// serial number is itself on any connector; one that reports a model but no
// serial is recognised on another connector only while no other connected
// monitor has that model (a projector moved to another port); one that
// reports nothing is its connector.
bool isSameDisplay(const DisplayIdentity& stored, const DisplayIdentity& connected,
                   const std::vector<DisplayIdentity>& allConnected);

// A connected monitor and whether the overlay covers it.
struct DisplayState {
    DisplayIdentity identity;
    bool isEnabled = true;

    bool operator==(const DisplayState&) const = default;
};

// The connected monitor a person names: by its connector or its title, in
// any letter case ("dp-1", "DP-1 (Dell U2720Q)"); none when no monitor or
// more than one has the name.
std::optional<DisplayIdentity> displayNamed(const std::vector<DisplayState>& connected,
                                            std::string_view name);

namespace DisplayChoiceCodec {

// The monitors switched off, as the JSON array stored under
// "disabledDisplays": objects with "connector" and, where known, "make",
// "model" and "serial". Decoding is all or nothing, as for the other lists.
std::optional<Bytes> encode(const std::vector<DisplayIdentity>& displays);
std::optional<std::vector<DisplayIdentity>> decode(const Bytes& data);

} // namespace DisplayChoiceCodec

} // namespace leafshade

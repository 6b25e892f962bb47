#pragma once

#include "Automation/URLCommand.h"
#include "Instance/InstanceProtocol.h"

#include <string_view>
#include <variant>

namespace leafshade {

// The named requests that switch the overlay and set its intensity: what
// `leafshade on|off|toggle|intensity` sends, and what a ririvazuvire:// URL
// becomes where it enters (the command line, or an openURLs request at the
// instance). The instance's command table carries them out.
namespace OverlayRequests {
inline constexpr std::string_view on = "overlay.on";
inline constexpr std::string_view off = "overlay.off";
inline constexpr std::string_view toggle = "overlay.toggle";
// [VALUE]: in the units of the stored intensity, finite, clamped by the
// state.
inline constexpr std::string_view intensity = "overlay.intensity";

InstanceRequest switched(URLCommand::Kind kind);
InstanceRequest setIntensity(float value);
} // namespace OverlayRequests

// The request a URL carries, or why it carries none.
std::variant<InstanceRequest, URLCommandError> requestFromURL(std::string_view url);

} // namespace leafshade

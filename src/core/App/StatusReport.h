#pragma once

#include "Platform/OverlayStatusProvider.h"
#include "State/HotKeyBinding.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

class AppState;

// A snapshot of what the running instance holds, for `leafshade status`.
struct StatusReport {
    bool userEnabled = false;
    bool effectiveVisible = false;
    std::string statusText;
    std::string presetID;
    float intensity = 0;
    bool isExcludedAppActive = false;
    bool isScheduleActive = true;
    HotKeyBinding hotKeyBinding = HotKeyBinding::controlOptionP;
    std::optional<std::string> hotKeyError;
    // Absent when no overlay layer reported (a headless instance).
    std::optional<OverlayStatus> overlay;
    // The desktop-file ID of the application in front, if it has one.
    std::optional<std::string> frontmostApplication;
    struct Application {
        std::string id;
        std::string name;
        bool operator==(const Application&) const = default;
    };
    std::vector<Application> excludedApplications;

    static StatusReport capture(const AppState& state, const OverlayStatusProvider* overlay);

    nlohmann::json toJson() const;
    // Empty when a field is missing or of the wrong kind.
    static std::optional<StatusReport> fromJson(const nlohmann::json& json);

    // Lines of "name: value" for people.
    std::string toText() const;

    bool operator==(const StatusReport&) const = default;
};

} // namespace leafshade

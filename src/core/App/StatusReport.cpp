#include "App/StatusReport.h"

#include "State/AppState.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace leafshade {

StatusReport StatusReport::capture(const AppState& state, const OverlayStatusProvider* overlay) {
    StatusReport report;
    report.userEnabled = *state.userEnabled();
    report.effectiveVisible = state.effectiveVisible();
    report.statusText = state.statusText();
    report.presetID = state.selectedPreset()->id;
    report.intensity = state.configuration()->intensity;
    report.isExcludedAppActive = *state.isExcludedAppActive();
    report.isScheduleActive = *state.isScheduleActive();
    report.hotKeyBinding = *state.hotKeyBinding();
    report.hotKeyError = *state.hotKeyError();
    if (overlay)
        report.overlay = overlay->overlayStatus();
    report.frontmostApplication = state.frontmostBundleIdentifier();
    for (auto const& application : *state.excludedApplications())
        report.excludedApplications.push_back({application.bundleIdentifier, application.displayName});
    return report;
}

nlohmann::json StatusReport::toJson() const {
    nlohmann::json json = {
        {"userEnabled", userEnabled},
        {"effectiveVisible", effectiveVisible},
        {"statusText", statusText},
        {"presetID", presetID},
        {"intensity", static_cast<double>(intensity)},
        {"isExcludedAppActive", isExcludedAppActive},
        {"isScheduleActive", isScheduleActive},
        {"hotKeyBinding", std::string(storedValue(hotKeyBinding))},
        {"hotKeyError", hotKeyError ? nlohmann::json(*hotKeyError) : nlohmann::json(nullptr)},
        {"overlayWindowCount", overlay ? nlohmann::json(overlay->windowCount) : nlohmann::json(nullptr)},
        {"overlayHeldBackReason", overlay && overlay->heldBackReason
                                      ? nlohmann::json(*overlay->heldBackReason)
                                      : nlohmann::json(nullptr)},
        {"frontmostApplication",
         frontmostApplication ? nlohmann::json(*frontmostApplication) : nlohmann::json(nullptr)},
        {"excludedApplications", nlohmann::json::array()},
    };
    for (auto const& application : excludedApplications)
        json["excludedApplications"].push_back({{"id", application.id}, {"name", application.name}});
    return json;
}

std::optional<StatusReport> StatusReport::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        return std::nullopt;
    auto boolean = [&](const char* key, bool& out) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_boolean())
            return false;
        out = it->get<bool>();
        return true;
    };
    auto text = [&](const char* key, std::string& out) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };
    auto optionalText = [&](const char* key, std::optional<std::string>& out) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) {
            out.reset();
            return true;
        }
        if (!it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };

    StatusReport report;
    std::string binding;
    if (!boolean("userEnabled", report.userEnabled) ||
        !boolean("effectiveVisible", report.effectiveVisible) || !text("statusText", report.statusText) ||
        !text("presetID", report.presetID) || !boolean("isExcludedAppActive", report.isExcludedAppActive) ||
        !boolean("isScheduleActive", report.isScheduleActive) || !text("hotKeyBinding", binding) ||
        !optionalText("hotKeyError", report.hotKeyError))
        return std::nullopt;
    auto bindingValue = hotKeyBindingFromStoredValue(binding);
    if (!bindingValue)
        return std::nullopt;
    report.hotKeyBinding = *bindingValue;
    auto intensity = json.find("intensity");
    if (intensity == json.end() || !intensity->is_number())
        return std::nullopt;
    report.intensity = static_cast<float>(intensity->get<double>());
    auto windows = json.find("overlayWindowCount");
    if (windows != json.end() && windows->is_number_integer()) {
        OverlayStatus overlay;
        overlay.windowCount = windows->get<int64_t>();
        if (!optionalText("overlayHeldBackReason", overlay.heldBackReason))
            return std::nullopt;
        report.overlay = overlay;
    } else if (windows != json.end() && !windows->is_null()) {
        return std::nullopt;
    }
    if (!optionalText("frontmostApplication", report.frontmostApplication))
        return std::nullopt;
    // An instance from before exclusions were reported sends neither.
    if (auto list = json.find("excludedApplications"); list != json.end()) {
        if (!list->is_array())
            return std::nullopt;
        for (auto const& item : *list) {
            auto id = item.is_object() ? item.find("id") : item.end();
            auto name = item.is_object() ? item.find("name") : item.end();
            if (!item.is_object() || id == item.end() || !id->is_string() || name == item.end() ||
                !name->is_string())
                return std::nullopt;
            report.excludedApplications.push_back({id->get<std::string>(), name->get<std::string>()});
        }
    }
    return report;
}

std::string StatusReport::toText() const {
    auto yesNo = [](bool value) { return value ? std::string("true") : std::string("false"); };
    char intensityText[32];
    std::snprintf(intensityText, sizeof intensityText, "%.4g (%.0f%%)", static_cast<double>(intensity),
                  static_cast<double>(intensity / AppState::maximumIntensity * 100));
    std::string out;
    auto line = [&](std::string_view name, const std::string& value) {
        out.append(name).append(": ").append(value).append("\n");
    };
    line("statusText", statusText);
    line("userEnabled", yesNo(userEnabled));
    line("effectiveVisible", yesNo(effectiveVisible));
    line("preset", presetID);
    line("intensity", intensityText);
    line("isExcludedAppActive", yesNo(isExcludedAppActive));
    line("isScheduleActive", yesNo(isScheduleActive));
    line("hotKeyBinding", std::string(storedValue(hotKeyBinding)));
    line("hotKeyError", hotKeyError.value_or("none"));
    line("overlayWindows", overlay ? std::to_string(overlay->windowCount) : std::string("unknown"));
    line("overlayHeldBack", overlay ? overlay->heldBackReason.value_or("no") : std::string("unknown"));
    line("frontmostApplication", frontmostApplication.value_or("none"));
    if (excludedApplications.empty())
        line("excludedApplications", "none");
    for (auto const& application : excludedApplications)
        line("excludedApplication", application.id + "\t" + application.name);
    return out;
}

} // namespace leafshade

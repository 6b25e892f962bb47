/*
 * Fills the command table with the overlay's on, off, toggle and intensity requests. Each entry
 * checks its arguments before it touches the state, changes the core's AppState and replies with
 * the status read after the change. The entries keep a reference to the core, so none may run once
 * it is gone.
 */
#include "App/AppCore.h"
#include "Instance/InstanceCommands.h"
#include "Instance/RequestVocabulary.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace leafshade {

namespace {

// Missing arguments and an empty array count alike; [1] or an empty object is refused.
bool hasNoArguments(const nlohmann::json& arguments) {
    return arguments.is_null() || (arguments.is_array() && arguments.empty());
}

} // namespace

void addOverlayInstanceCommands(InstanceCommandTable& table, AppCore& core,
                                std::function<nlohmann::json()> status) {
    // Each reply carries the status the change left, so that `leafshade on`
    // can say why the overlay still does not show without asking again.
    auto replyWithStatus = [status] {
        return InstanceCommandResult::success(status ? nlohmann::json{{"status", status()}}
                                                     : nlohmann::json::object());
    };
    auto switchTo = [&core, replyWithStatus](std::string_view name, auto change) {
        // The name is copied into a string because the entry outlives this call.
        return [&core, replyWithStatus, name = std::string(name), change](const nlohmann::json& arguments) {
            if (!hasNoArguments(arguments))
                return InstanceCommandResult::badInput(name + " takes no arguments");
            change(core.appState());
            return replyWithStatus();
        };
    };
    table[std::string(OverlayRequests::on)] =
        switchTo(OverlayRequests::on, [](AppState& state) { state.setUserEnabled(true); });
    table[std::string(OverlayRequests::off)] =
        switchTo(OverlayRequests::off, [](AppState& state) { state.setUserEnabled(false); });
    table[std::string(OverlayRequests::toggle)] =
        switchTo(OverlayRequests::toggle, [](AppState& state) { state.toggleOverlay(); });
    table[std::string(OverlayRequests::intensity)] = [&core,
                                                      replyWithStatus](const nlohmann::json& arguments) {
        // Takes [0.5] but not 0.5 alone, [] or ["0.5"]. The 0 used otherwise is never applied.
        bool const isNumber = arguments.is_array() && arguments.size() == 1 && arguments[0].is_number();
        // The state clamps what is in range of a float; anything else is
        // not an intensity.
        double const value = isNumber ? arguments[0].get<double>() : 0;
        // Checked after narrowing: 1e39 is finite as a double but lies beyond a float's range.
        if (!isNumber || !std::isfinite(static_cast<float>(value)))
            return InstanceCommandResult::badInput(std::string(OverlayRequests::intensity) +
                                                   " takes one finite number");
        core.appState().setIntensity(static_cast<float>(value));
        return replyWithStatus();
    };
}

} // namespace leafshade

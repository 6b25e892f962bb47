/*
 * Lets the command line switch the overlay on or off for one monitor: the handler checks the JSON
 * arguments, finds the name among the connected displays, changes the state and replies with that
 * monitor's title.
 */
#include "App/AppCore.h"
#include "Instance/InstanceCommands.h"

#include <nlohmann/json.hpp>

namespace leafshade {

void addDisplayInstanceCommands(InstanceCommandTable& table, AppCore& core) {
    // ["DP-1", false]: the monitor by its connector or title, and whether the
    // overlay covers it.
    table["display.enable"] = [&core](const nlohmann::json& arguments) {
        if (!arguments.is_array() || arguments.size() != 2 || !arguments[0].is_string() ||
            !arguments[1].is_boolean())
            return InstanceCommandResult::badInput("display.enable takes a monitor's name and true or false");
        auto& state = core.appState();
        auto const name = arguments[0].get<std::string>();
        // A monitor that is not connected right now is not found, so its setting stays as it was
        // and the caller gets an error.
        auto display = displayNamed(*state.connectedDisplays(), name);
        if (!display)
            return InstanceCommandResult::badInput("no connected monitor is called \"" + name +
                                                   "\" (`leafshade displays` lists them)");
        state.setDisplayEnabled(*display, arguments[1].get<bool>());
        return InstanceCommandResult::success({{"title", displayTitle(*display)}});
    };
}

} // namespace leafshade

#include "App/AppCore.h"
#include "Automation/HotKeyController.h"
#include "Instance/InstanceCommands.h"

#include <nlohmann/json.hpp>

namespace leafshade {

void addShortcutInstanceCommands(InstanceCommandTable& table, AppCore& core) {
    table["shortcut.set"] = [&core](const nlohmann::json& arguments) {
        auto binding = arguments.is_array() && arguments.size() == 1 && arguments[0].is_string()
                           ? hotKeyBindingFromWords(arguments[0].get<std::string>())
                           : std::nullopt;
        if (!binding)
            return InstanceCommandResult::badInput(
                "shortcut.set takes a chord (ctrl+alt+p, ctrl+shift+f12) or none");
        auto& state = core.appState();
        // Answered during the assignment: the controller registers the chord
        // (or gives the old one back) before this returns.
        HotKeyController::request(state, *binding);
        // A desktop that asks the user answers later: the command line
        // then waits for the verdict in the status.
        nlohmann::json fields = {{"hotKeyBinding", keys(*state.hotKeyBinding())},
                                 {"awaitingDesktop", core.isGlobalShortcutAwaitingDesktop()}};
        if (auto const& error = *state.hotKeyError())
            return InstanceCommandResult::refused(*error);
        return InstanceCommandResult::success(std::move(fields));
    };
}

} // namespace leafshade

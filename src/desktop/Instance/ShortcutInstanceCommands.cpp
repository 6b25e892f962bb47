#include "App/AppCore.h"
#include "Automation/HotKeyController.h"
#include "Instance/InstanceCommands.h"

#include <nlohmann/json.hpp>

namespace leafshade {

void addShortcutInstanceCommands(InstanceCommandTable& table, AppCore& core) {
    table["shortcut"] = [&core](const nlohmann::json& arguments) {
        // The stored forms: one of the offered choices, or "custom" and
        // the chord.
        std::optional<HotKeyBinding> binding;
        if (arguments.is_array() && arguments.size() == 1 && arguments[0].is_string())
            binding = hotKeyBindingFromStoredValue(arguments[0].get<std::string>());
        else if (arguments.is_array() && arguments.size() == 2 && arguments[0].is_string() &&
                 arguments[1].is_string())
            binding = hotKeyBindingFromStored(arguments[0].get<std::string>(), arguments[1].get<std::string>());
        if (!binding)
            return InstanceCommandResult::badInput(
                "shortcut takes control-option-p, command-shift-p, disabled, or custom and a chord");
        auto& state = core.appState();
        // Answered during the assignment: the controller registers the chord
        // (or gives the old one back) before this returns.
        HotKeyController::request(state, *binding);
        // A desktop that asks the user answers later: the command line
        // then waits for the verdict in the status.
        auto const inForce = *state.hotKeyBinding();
        nlohmann::json fields = {{"hotKeyBinding", std::string(storedValue(inForce))},
                                 {"hotKeyChord", inForce.isCustom() ? nlohmann::json(storedChord(*inForce.chord()))
                                                                    : nlohmann::json(nullptr)},
                                 {"awaitingDesktop", core.isGlobalShortcutAwaitingDesktop()}};
        if (auto const& error = *state.hotKeyError())
            return InstanceCommandResult::refused(*error);
        return InstanceCommandResult::success(std::move(fields));
    };
}

} // namespace leafshade
